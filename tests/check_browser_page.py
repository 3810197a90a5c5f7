"""Checks the page of drops as a browser lays it out in a window 1,366
pixels wide, from what tests/check_browser_probe.js measured there (the
page dumped with the probe's JSON) and a screenshot at the same size.

    check_browser_page.py DUMP.html SCREENSHOT.png [SHIP]

- the table fits the window: its scroll width is not above its client
  width, and neither it nor the page is wider than the window;
- the map is as wide as the page's content (1,000 pixels at least) and
  keeps its aspect;
- no line of a track is longer than half the map's frame; SHIP, when
  given, has a track in two pieces or more, each through drops of its own;
- the box "needs a look" shows, every row shows until it is ticked, then
  exactly the rows of cut and rejected drops, then every row again;
- each dot that no other dot covers shows its ship's colour at its centre,
  whatever verdict's mark is drawn around it.
Exits 1 with a line per failure.
"""
import html
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_browser_png import read_png  # noqa: E402


def main(argv):
    dump, png = argv[1], argv[2]
    ship = argv[3] if len(argv) > 3 else None
    text = open(dump, encoding="utf-8").read()
    # The last one: the probe's own text names the element too.
    found = re.findall(r'<pre id="probe">(\{.*?)</pre>', text, re.S)
    if not found:
        print("%s: the probe wrote nothing" % dump)
        return 1
    r = json.loads(html.unescape(found[-1]))
    failures = []
    seen = 0  # dots whose colour was looked at

    def fail(message):
        failures.append("%s: %s" % (dump, message))

    t = r["table"]
    if t["scrollWidth"] > t["clientWidth"]:
        fail("the table scrolls sideways: scroll width %d, client width %d" % (t["scrollWidth"], t["clientWidth"]))
    if t["right"] > r["innerWidth"] + 0.5 or r["pageWidth"] > r["innerWidth"]:
        fail("wider than the window of %d: the table to %.1f, the page %d" % (r["innerWidth"], t["right"], r["pageWidth"]))

    if "map" in r:
        mp = r["map"]
        if mp["width"] < 1000:
            fail("the map is %.1f pixels wide, less than 1,000" % mp["width"])
        if abs(mp["width"] / mp["height"] - mp["viewWidth"] / mp["viewHeight"]) > 0.01 * mp["viewWidth"] / mp["viewHeight"]:
            fail("the map is drawn %.1fx%.1f, not in the aspect of its %gx%g" % (mp["width"], mp["height"], mp["viewWidth"], mp["viewHeight"]))
        half = mp["frameWidth"] / 2
        for track in r["tracks"]:
            pts = track["points"]
            for a, b in zip(pts, pts[1:]):
                if math.hypot(b[0] - a[0], b[1] - a[1]) > half:
                    fail("a line of %s's track from %s to %s is longer than half the map (%g)" % (track["ship"], a, b, half))
        if ship:
            dots = set((round(d["cx"], 1), round(d["cy"], 1)) for d in r["dots"] if d["title"].split(": ")[1].startswith(ship + ","))
            pieces = [set((round(p[0], 1), round(p[1], 1)) for p in t["points"]) for t in r["tracks"] if t["ship"] == ship]
            through = [len(piece & dots) for piece in pieces]
            if len(pieces) < 2 or min(through) == 0:
                fail("%s's track is in %d pieces, through %s of its drops each" % (ship, len(pieces), through))
            elif len(set().union(*pieces) & dots) != len(dots):
                fail("%s's track passes through %d of its %d drops" % (ship, len(set().union(*pieces) & dots), len(dots)))
        width, height, channels, rows = read_png(png)
        # Each dot that no later dot covers.
        for n, d in enumerate(r["dots"]):
            if any(math.hypot(e["x"] - d["x"], e["y"] - d["y"]) < e["r"] + d["r"] for e in r["dots"][n + 1:]):
                continue
            x, y = int(d["x"]), int(d["y"])
            want = tuple(int(d["fill"][k:k + 2], 16) for k in (1, 3, 5))
            if not (0 <= x < width and 0 <= y < height):
                fail("the dot of %s lies outside the screenshot" % d["title"])
                continue
            got = tuple(rows[y][x * channels + k] for k in range(3))
            seen += 1
            if max(abs(a - b) for a, b in zip(got, want)) > 24:
                fail("the dot of %s (%s) shows #%02x%02x%02x at its centre, not its colour %s" % (d["title"], d["verdict"], got[0], got[1], got[2], d["fill"]))

    if not r["boxShown"]:
        fail("the box \"needs a look\" is hidden")
    look = [c in ("verdict-cut", "verdict-rejected") for c in r["rows"]]
    if not all(r["shownUnticked"]) or not all(r["shownAgain"]):
        fail("not every row shows while the box is unticked")
    if r["shownTicked"] != look:
        fail("ticked, the box shows rows %s; the cut and rejected ones are %s" % (
            [i + 1 for i, s in enumerate(r["shownTicked"]) if s], [i + 1 for i, s in enumerate(look) if s]))

    for f in failures:
        print(f)
    if not failures:
        print("%s: table %d of %d, map %s, %d rows, %d need a look, %d dots in their ships' colours" % (
            dump, t["scrollWidth"], t["clientWidth"], "%.0fx%.0f" % (r["map"]["width"], r["map"]["height"]) if "map" in r else "none",
            len(r["rows"]), sum(look), seen))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
