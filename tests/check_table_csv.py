"""Reads the CSV beside a page of drops back with pandas and checks it
against the page's table, row for row in the page's order, and against the
NODC files it names.

    check_table_csv.py DIR...

For each DIR holding quorvex-drops.html and quorvex-drops.csv: the bytes are
UTF-8 with CRLF line ends; pandas reads the header and one row per drop of
the table; each row's number, UUID, call sign, time, position, probe,
depths, inflection points, verdict (its kind, and its words with the usable
depth, first cut and checks), checks that fired, levels flagged 3 and 4,
GTS CRC and file names say what the page's row says; its ship name, unique
tag and probe are those of the NODC file; its files exist. The UUIDs are
distinct; no text starts as a formula would; read without `dtype=str`,
pandas takes the columns of numbers for numbers. Exits 1 with a line per
failure.
"""
import html.parser
import os
import re
import sys
import urllib.parse

import pandas

COLUMNS = ["number", "uuid", "call_sign", "ship_name", "time", "latitude", "longitude", "probe_code", "probe_name",
           "tail_depth_m", "deepest_m", "inflection_points", "verdict", "verdict_text", "usable_depth_m", "cut_depth_m",
           "cut_checks", "checks_fired", "levels_flagged_3", "levels_flagged_4", "gts_crc", "unique_tag", "nodc_file",
           "bufr_file", "plot_file", "netcdf_file"]
NUMBERS = ["number", "latitude", "longitude", "probe_code", "tail_depth_m", "deepest_m", "inflection_points",
           "usable_depth_m", "cut_depth_m", "levels_flagged_3", "levels_flagged_4"]
TEXTS = ["call_sign", "ship_name", "probe_name", "nodc_file", "bufr_file", "plot_file", "netcdf_file"]
KINDS = ["good", "cut", "rejected", "not checked"]
DASH = "\u2013"


class Table(html.parser.HTMLParser):
    """The table of the page: for each row, each cell's text, the texts of
    its spans by class, the targets of its links and the row's class."""

    def __init__(self):
        super().__init__()
        self.heads, self.rows = [], []
        self.cell = self.span = None
        self.row_class = ""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tr" and self.heads:
            self.rows.append([])
            self.row_class = a.get("class", "")
        elif tag in ("th", "td"):
            self.cell = {"text": "", "spans": {}, "links": [], "class": a.get("class", ""), "row_class": self.row_class}
        elif tag == "span" and self.cell is not None:
            self.span = a.get("class", "")
            self.cell["spans"][self.span] = ""
        elif tag == "a" and self.cell is not None:
            self.cell["links"].append(urllib.parse.unquote(a["href"]))

    def handle_endtag(self, tag):
        if tag == "span":
            self.span = None
        elif tag == "th":
            self.heads.append(self.cell["text"])
            self.cell = None
        elif tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell["text"] += data
            if self.span:
                self.cell["spans"][self.span] += data


def page_rows(path):
    t = Table()
    t.feed(open(path, encoding="utf-8").read())
    return [dict(zip(t.heads, r)) for r in t.rows]


def degrees(text):
    """'12.3456° S, 45.6789° E' as ('-12.3456', '45.6789')."""
    m = re.fullmatch(r"([\d.]+)\u00b0 ([NS]), ([\d.]+)\u00b0 ([EW])", text)
    if not m:
        return None
    lat = ("-" if m.group(2) == "S" and float(m.group(1)) else "") + m.group(1)
    lon = ("-" if m.group(4) == "W" and float(m.group(3)) else "") + m.group(3)
    return lat, lon


def detail(row):
    """The page's detail beside the verdict, made from the CSV's fields."""
    names = row["checks_fired"]
    n3, n4 = int(row["levels_flagged_3"]), int(row["levels_flagged_4"])
    counts = []
    if n3:
        counts.append("%d level%s flagged 3" % (n3, "" if n3 == 1 else "s"))
    if n4:
        counts.append(("%d" % n4 if n3 else "%d level%s" % (n4, "" if n4 == 1 else "s")) + " flagged 4")
    return names + ("; " if names and counts else "") + ", ".join(counts)


def verdict_depths(text):
    """The usable depth, the depth of the first cut and its checks in a
    verdict's words, as far as they give them."""
    m = re.fullmatch(r"good to (\d+) m", text)
    if m:
        return m.group(1), None, None
    m = re.fullmatch(r"cut at (\d+) m: (.*) \(usable to (\d+) m\)", text)
    if m:
        return m.group(3), m.group(1), m.group(2)
    if text.startswith("rejected: ") or text == "not checked":
        return "", None, None
    return None


def nodc_fields(path):
    fields = {}
    for line in open(path, encoding="latin-1", newline="").read().split("\r\n"):
        if ":" in line:
            k, v = line.split(":", 1)
            fields.setdefault(k.strip(), v.strip())
    return fields


def check(directory, fail):
    csv_path = os.path.join(directory, "quorvex-drops.csv")
    raw = open(csv_path, "rb").read()
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("%s: not UTF-8: %s" % (csv_path, e))
    if raw.count(b"\n") != raw.count(b"\r\n") or not raw.endswith(b"\r\n"):
        fail("%s: a line does not end in CRLF" % csv_path)
    table = pandas.read_csv(csv_path, dtype=str, keep_default_na=False, encoding="utf-8")
    if list(table.columns) != COLUMNS:
        fail("%s: columns %s" % (csv_path, list(table.columns)))
        return 0
    page = page_rows(os.path.join(directory, "quorvex-drops.html"))
    if len(table) != len(page):
        fail("%s: %d rows, the page %d" % (csv_path, len(table), len(page)))
        return 0
    if len(set(table["uuid"])) != len(table):
        fail("%s: a UUID in two rows" % csv_path)
    numbers = pandas.read_csv(csv_path, encoding="utf-8")
    for column in NUMBERS:
        if len(numbers) and numbers[column].notna().any() and not pandas.api.types.is_numeric_dtype(numbers[column]):
            fail("%s: %s read as %s, not as numbers" % (csv_path, column, numbers[column].dtype))
    for n, (row, cells) in enumerate(zip(table.to_dict("records"), page), 1):
        def same(what, csv_value, page_value, where="the page"):
            if csv_value != page_value:
                fail("%s row %d: %s %r, %s %r" % (csv_path, n, what, csv_value, where, page_value))

        def text(head):
            return cells[head]["text"]

        same("number", row["number"], text("No."))
        same("UUID", row["uuid"], text("UUID"))
        if not re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", row["uuid"]):
            fail("%s row %d: uuid %r" % (csv_path, n, row["uuid"]))
        for column in TEXTS:
            if row[column][:1] in ("=", "+", "-", "@", "\t", "\r"):
                fail("%s row %d: %s %r would run as a formula" % (csv_path, n, column, row[column]))
        same("number", row["number"], str(n))
        same("call sign", row["call_sign"] or "missing", text("Call sign"))
        t = re.fullmatch(r"(\d{4}-\d\d-\d\d)T(\d\d:\d\d)Z", row["time"])
        if t:
            same("time", "%s %s UTC" % t.groups(), text("Time (UTC)"))
        else:
            same("time", row["time"], "")
            if "missing" not in text("Time (UTC)"):
                fail("%s row %d: no time, the page %r" % (csv_path, n, text("Time (UTC)")))
        position = degrees(text("Position"))
        same("position", (row["latitude"], row["longitude"]), position or ("", ""))
        probe = "%s (%s)" % (row["probe_name"], row["probe_code"]) if row["probe_name"] else (
            "code " + row["probe_code"] if row["probe_code"] else "missing")
        same("probe", probe, text("Probe"))
        same("tail depth", row["tail_depth_m"] or DASH, text("Tail depth (m)"))
        same("deepest sample", row["deepest_m"] or DASH, text("Deepest sample (m)"))
        same("inflection points", row["inflection_points"], text("Inflection points"))
        spans = cells["Verdict"]["spans"]
        same("verdict", row["verdict_text"], spans.get("verdict"))
        same("quality control", detail(row), spans.get("qc", ""))
        if row["verdict"] not in KINDS or not row["verdict_text"].startswith(row["verdict"]):
            fail("%s row %d: verdict %r, its words %r" % (csv_path, n, row["verdict"], row["verdict_text"]))
        same("kind of verdict", "verdict-" + row["verdict"].replace(" ", "-"), cells["No."]["row_class"])
        depths = verdict_depths(row["verdict_text"])
        if depths is None:
            fail("%s row %d: a verdict of no known words, %r" % (csv_path, n, row["verdict_text"]))
        else:
            usable, cut, checks = depths
            same("usable depth", row["usable_depth_m"], usable)
            if cut is not None:
                same("depth of the first cut", row["cut_depth_m"], cut)
                same("checks at the first cut", row["cut_checks"], checks)
        same("GTS CRC", row["gts_crc"] or "none", text("GTS CRC"))
        for column, head in (("plot_file", "Plot"), ("bufr_file", "BUFR"), ("nodc_file", "NODC file")):
            links = cells[head]["links"] if head in cells else []
            same(head, row[column], links[0] if links else "")
        for column in ("nodc_file", "bufr_file", "plot_file", "netcdf_file"):
            if row[column] and not os.path.isfile(os.path.join(directory, row[column])):
                fail("%s row %d: %s %s does not exist" % (csv_path, n, column, row[column]))
        for column in ("gts_crc", "unique_tag"):
            if row[column] and not re.fullmatch(r"[0-9A-F]{8}", row[column]):
                fail("%s row %d: %s %r" % (csv_path, n, column, row[column]))
        nodc = nodc_fields(os.path.join(directory, row["nodc_file"]))
        same("unique tag", row["unique_tag"], nodc.get("TULM ID", ""), "the NODC file")
        if row["ship_name"]:
            same("ship name", row["ship_name"], nodc.get("Ship Name"), "the NODC file")
        if row["probe_code"]:
            same("probe code", row["probe_code"], nodc.get("Probe Code"), "the NODC file")
    return len(table)


def main(argv):
    failures = []
    counts = [check(d, failures.append) for d in argv[1:]]
    for f in failures:
        print(f)
    if not failures:
        print("the CSV reads back as the page's table: %s rows" % " + ".join(str(c) for c in counts))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
