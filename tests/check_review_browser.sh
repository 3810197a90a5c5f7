#!/usr/bin/env bash
# The review panel of the page in a real browser (headless Chromium),
# driven by check_review_browser.js as a person would: the panel of the
# first cut drop of generated cruises fills in its first cut, SPA is added
# over it, WBR added on another drop and removed, and the decisions saved.
# The saved file has the decisions file's columns in their order and
# exactly the SPA decision; quorvex -R on it makes that drop good, reviewed.
#   check_review_browser.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when Chromium is missing.
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$source/tests/script_helpers.sh"

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
    echo "$check_name: chromium is missing: skipped"
    exit 77
fi
need_python json python3
scratch_dir work
mkdir -p "$work/cruises" "$work/profile"
"$build/mkreport" cruises "$work/cruises" >/dev/null
"$build/quorvex" -p -d "$work/cruises" >/dev/null 2>&1
"$python" - "$work/cruises/quorvex-drops.html" "$source/tests/check_review_browser.js" "$work/cruises/probe.html" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
script = open(sys.argv[2], encoding="utf-8").read()
open(sys.argv[3], "w", encoding="utf-8").write(page.replace("</body>", "<script>\n" + script + "</script>\n</body>"))
PY
timeout 180 "$browser" --headless --no-sandbox --disable-gpu --user-data-dir="$work/profile" \
    --dump-dom "file://$work/cruises/probe.html" >"$work/probed.html" 2>/dev/null
"$python" - "$work/probed.html" "$work/decisions.csv" <<'PY' || status=1
import csv, html, io, json, re, sys
m = re.search(r'<pre id="probe">(.*?)</pre>', open(sys.argv[1], encoding="utf-8").read(), re.S)
if not m:
    sys.exit("FAIL: the probe wrote nothing")
r = json.loads(html.unescape(m.group(1)))
bad = []
if "error" in r: bad.append("script error " + r["error"])
if not r.get("shown"): bad.append("the panel did not open")
if not r.get("from") or float(r["to"]) < float(r["from"]): bad.append("no range filled in: %r" % ((r.get("from"), r.get("to")),))
if "decided" not in r.get("marked", ""): bad.append("the row is not marked decided")
if r.get("operatorKept") != "A. Tester": bad.append("the operator was not remembered")
if "decided" not in r.get("otherMarked", "") or "decided" in r.get("otherAfter", ""): bad.append("WBR was not added and removed")
rows = list(csv.reader(io.StringIO(r.get("csv") or "", newline="")))
if not rows or rows[0] != ["drop", "code", "depth_m", "depth_to_m", "operator", "time", "comment"]:
    bad.append("the saved header is %r" % (rows[:1],))
elif [x[:5] + x[6:] for x in rows[1:]] != [[r["uuid"], "SPA", r["from"], r["to"], "A. Tester", "a spike, real"]]:
    bad.append("the saved decisions are %r" % rows[1:])
for b in bad: print("FAIL:", b)
open(sys.argv[2], "w", encoding="utf-8", newline="").write(r.get("csv") or "")
print(r["uuid"])
sys.exit(1 if bad else 0)
PY
uuid=$(grep -o '^[0-9a-f-]\{36\}' "$work/decisions.csv" | tail -1)
"$build/quorvex" -p -d "$work/cruises" -R "$work/decisions.csv" >/dev/null 2>&1 || fail "quorvex -R on the saved file"
grep -q "^[0-9]*,$uuid,.*,\"\?good to [0-9]* m, reviewed" "$work/cruises/quorvex-drops.csv" \
    || fail "the reviewed drop $uuid is not good, reviewed: $(grep "$uuid" "$work/cruises/quorvex-drops.csv")"
exit $status
