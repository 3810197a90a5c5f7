#!/usr/bin/env bash
# Renders the page of drops and one profile plot of the samples in a real
# browser (headless Chromium) and checks that the pictures are not blank:
# ink in the plot area and on the map, the colours of the profile line and
# of the samples in the plot, the land's, the tracks' and the drops'
# colours on the map, each colour read from the file it is drawn from.
# Then the pages of the samples, of the generated cases and of generated
# cruises (four ships, one from 150 E to 150 W across the date line, a few
# drops with faults), measured in a window 1,366 pixels wide by
# check_browser_probe.js and judged by check_browser_page.py: the table
# fits the window, the map is as wide as the page, no track crosses it the
# long way and the date line's track is there in both pieces, the box
# "needs a look" shows exactly the cut and rejected drops, and every dot
# keeps its ship's colour.
#   check_browser.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when Chromium is missing. The screenshots stay in
# BUILD_DIR/check_browser for a person to look at.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$source/tests/script_helpers.sh"

browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
    echo "check_browser: chromium is missing: skipped"
    exit 77
fi

out="$build/check_browser"
rm -rf "$out"
mkdir -p "$out/drops"
cp -r "$source/samples/." "$out/drops/"
"$build/quorvex" -p -d "$out/drops" >"$out/quorvex.log" 2>&1

profile="$out/drops/ZZ99_ZZ99-v1-full.svg"
page="$out/drops/quorvex-drops.html"
for f in "$profile" "$page"; do
    if [ ! -s "$f" ]; then
        echo "check_browser: $f was not written"
        cat "$out/quorvex.log"
        exit 1
    fi
done

# A private profile, thrown away afterwards.
scratch_dir profile_dir

# shot FILE.png WIDTHxHEIGHT URL
shot() {
    local png=$1 size=$2 url=$3
    rm -f "$png"
    timeout 180 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --force-device-scale-factor=1 --user-data-dir="$profile_dir" \
        --window-size="${size/x/,}" --screenshot="$png" "$url" >>"$out/chromium.log" 2>&1 || true
    if [ ! -s "$png" ]; then
        echo "check_browser: chromium wrote no screenshot $png"
        tail -20 "$out/chromium.log"
        exit 1
    fi
}

shot "$out/profile.png" 760x920 "file://$profile"
shot "$out/page.png" 1200x1000 "file://$page"

# The colours the pictures are drawn in, read from the files themselves:
# colour_of FILE CLASS ATTRIBUTE... prints the first colour given by one of
# the attributes of the first element of that class.
colour_of() {
    /usr/bin/python3 - "$@" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
cls, attrs = sys.argv[2], sys.argv[3:]
for m in re.finditer(r'<[a-zA-Z]+\b[^>]*\bclass="([^"]*)"[^>]*>', text):
    if cls not in m.group(1).split():
        continue
    for a in attrs:
        v = re.search(r'\b' + a + r'="(#[0-9a-fA-F]{6})"', m.group(0))
        if v:
            # A see-through mark shows as its colour over the white page.
            o = re.search(r'\b' + a + r'-opacity="([0-9.]+)"', m.group(0))
            alpha = float(o.group(1)) if o else 1.0
            rgb = [int(v.group(1)[i:i + 2], 16) for i in (1, 3, 5)]
            print("#%02x%02x%02x" % tuple(round(c * alpha + 255 * (1 - alpha)) for c in rgb))
            sys.exit(0)
sys.exit(1)
PY
}
# all_colours FILE CLASS ATTRIBUTE: the distinct colours of that attribute
# over every element of that class.
all_colours() {
    /usr/bin/python3 - "$@" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
seen = []
for m in re.finditer(r'<[a-zA-Z]+\b[^>]*\bclass="([^"]*)"[^>]*>', text):
    if sys.argv[2] in m.group(1).split():
        v = re.search(r'\b' + sys.argv[3] + r'="(#[0-9a-fA-F]{6})"', m.group(0))
        if v and v.group(1).lower() not in seen:
            seen.append(v.group(1).lower())
print(" ".join(seen))
PY
}
profile_colour=$(colour_of "$profile" profile stroke)
samples_colour=$(colour_of "$profile" samples stroke fill)
land_colour=$(colour_of "$page" land fill)
track_colours=$(all_colours "$page" track stroke)
drop_colours=$(all_colours "$page" drop fill)
for c in profile_colour samples_colour land_colour track_colours drop_colours; do
    if [ -z "${!c}" ]; then
        echo "check_browser: no $c found in the SVG"
        exit 1
    fi
done

status=0
check() { /usr/bin/python3 "$source/tests/check_browser_png.py" "$@" || status=1; }
# The plot's frame (84..728 x 128..836): the profile line and the decoded
# samples in the colours the plot gives them.
check "$out/profile.png" 84 128 729 837 0.01 "$profile_colour:300" "$samples_colour:40"
# The title above the frame.
check "$out/profile.png" 0 0 760 100 0.005
# The map at the top of the page, as wide as the page: the land, each
# ship's track and the drops; the table below it.
wanted=("$land_colour:2000")
for c in $track_colours; do wanted+=("$c:30"); done
for c in $drop_colours; do wanted+=("$c:20"); done
check "$out/page.png" 0 60 1200 700 0.002 "${wanted[@]}"
check "$out/page.png" 0 720 1200 1000 0.01

# measure DIR [SHIP]: the page of DIR laid out in a window 1,366 pixels
# wide, measured by the probe in a copy of it, and photographed.
measure() {
    local dir=$1
    local probe="$dir/quorvex-drops-probe.html"
    /usr/bin/python3 - "$dir/quorvex-drops.html" "$source/tests/check_browser_probe.js" "$probe" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
script = open(sys.argv[2], encoding="utf-8").read()
open(sys.argv[3], "w", encoding="utf-8").write(page.replace("</body>", "<script>\n" + script + "</script>\n</body>"))
PY
    timeout 180 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --force-device-scale-factor=1 --user-data-dir="$profile_dir" \
        --window-size=1366,1000 --dump-dom "file://$probe" >"$dir/probed.html" 2>>"$out/chromium.log" || true
    shot "$dir/page-1366.png" 1366x1000 "file://$dir/quorvex-drops.html"
    /usr/bin/python3 "$source/tests/check_browser_page.py" "$dir/probed.html" "$dir/page-1366.png" "${@:2}" || status=1
}
mkdir -p "$out/cases" "$out/cruises"
"$build/mkreport" cases "$out/cases"
"$build/mkreport" cruises "$out/cruises"
"$build/quorvex" -p -d "$out/cases" >>"$out/quorvex.log" 2>&1 || true
"$build/quorvex" -p -d "$out/cruises" >>"$out/quorvex.log" 2>&1 || true
measure "$out/drops"
measure "$out/cases"
measure "$out/cruises" ZZP3
exit $status
