#!/usr/bin/env bash
# Runs the Windows build under Wine on a copy of the sample reports and checks
# that it writes the same files, byte for byte, as the Linux build (NODC
# files, BUFR messages, plots, netCDF files, the page of drops and the
# netCDF file of all drops), and that
# its listing skips a subdirectory whose name matches.
#   wine_check.sh WINDOWS_EXE LINUX_EXE SAMPLES_DIR
set -euo pipefail
exe=$(realpath "$1")
native=$(realpath "$2")
samples=$(realpath "$3")
. "$(dirname "$0")/script_helpers.sh"
wine=$(command -v wine64 || command -v wine)
export WINEDEBUG=-all

scratch_dir work
# Wine's own start-up chatter (a new prefix, missing helpers) goes to a log
# that is shown only when something fails.
export WINEPREFIX="$work/wineprefix"
"$wine" wineboot --init >"$work/wine.log" 2>&1 || true

# The generated reports of the netCDF check as well: every version and
# type of data, missing fields, 1 and 20,000 levels.
mkreport=$(dirname "$native")/mkreport
for side in linux windows; do
    mkdir -p "$work/$side"
    cp -r "$samples/." "$work/$side/"
    mkdir "$work/$side/old.bin"
    mkdir "$work/$side/cases" "$work/$side/realtime"
    "$mkreport" cases "$work/$side/cases"
done

# The netCDF files carry this creation time instead of the time of the run.
export SOURCE_DATE_EPOCH=1767225600

# Each run writes its page of drops where no other run's page replaces it:
# the real-time run into realtime/, the generated reports (which Linux and
# Windows list in different orders) into cases/.
(cd "$work/linux" && "$native" -b -p -n -N -d . >/dev/null 2>&1 &&
    "$native" -r -b -p -n -N -c 98,7 -d . -o realtime >/dev/null 2>&1 &&
    "$native" -b -p -n -N -d cases >/dev/null 2>&1)
# Four worker threads, so that threads start and end as in a run on a
# larger machine.
(cd "$work/windows" && "$wine" "$exe" -j 4 -b -p -n -N -d . &&
    "$wine" "$exe" -j 4 -r -b -p -n -N -c 98,7 -d . -o realtime &&
    "$wine" "$exe" -j 4 -b -p -n -N -d cases) \
    >"$work/windows.out" 2>>"$work/wine.log" || true

if ! diff -r "$work/linux" "$work/windows"; then
    fail "the Windows build wrote other files than the Linux build"
fi
if grep -q '^\.\\old\.bin' "$work/windows.out"; then
    fail "the Windows listing took the directory old.bin"
fi
if ! grep -q '^\.\\ZZ99-v1-full\.bin' "$work/windows.out"; then
    fail "the Windows listing does not join with a backslash"
fi
if grep -q 'Unhandled\|page fault' "$work/wine.log"; then
    fail "the Windows program crashed"
fi
if [ "$(grep -c 'converted, 0 skipped, 0 failed' "$work/wine.log")" -ne 3 ]; then
    fail "the Windows program did not end its three runs with its summary"
fi
for ext in ndc bufr svg nc; do
    count=$(find "$work/windows" -maxdepth 1 -name "*.$ext" | wc -l)
    if [ "$count" -lt 5 ]; then
        fail "only $count .$ext files written"
    fi
done
for page in quorvex-drops.html realtime/quorvex-drops.html cases/quorvex-drops.html \
    quorvex-drops.nc realtime/quorvex-drops.nc cases/quorvex-drops.nc; do
    if [ ! -s "$work/windows/$page" ]; then
        fail "no page of drops $page written"
    fi
done
if [ $status -ne 0 ]; then
    echo "--- Wine's messages:"
    cat "$work/wine.log"
else
    echo "Windows build under Wine: $(find "$work/windows" -type f | wc -l) files identical to the Linux build"
fi
exit $status
