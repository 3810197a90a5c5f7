#!/usr/bin/env bash
# Renders the page of drops and one profile plot of the samples in a real
# browser (headless Chromium) and checks that the pictures are not blank:
# ink in the plot area and on the map, the profile line's colour in the
# plot, the drops' and the track's colours on the map.
#   check_browser.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when Chromium is missing. The screenshots stay in
# BUILD_DIR/check_browser for a person to look at.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")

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
profile_dir=$(mktemp -d)
trap 'rm -rf "$profile_dir"' EXIT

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

status=0
check() { /usr/bin/python3 "$source/tests/check_browser_png.py" "$@" || status=1; }
# The plot's frame (84..728 x 128..836): the profile line #d62728, the
# inflection markers #1f3b73, the light samples #9cc3ea.
check "$out/profile.png" 84 128 729 837 0.01 '#d62728:300' '#1f3b73:40'
# The title above the frame.
check "$out/profile.png" 0 0 760 100 0.005
# The map at the top of the page: its drops #d62728 and the track #1f77b4;
# the table below it.
check "$out/page.png" 0 60 800 640 0.002 '#d62728:100' '#1f77b4:100'
check "$out/page.png" 0 600 1200 1000 0.01
exit $status
