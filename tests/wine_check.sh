#!/usr/bin/env bash
# Runs the Windows build under Wine on a copy of the sample reports and checks
# that it writes the same files, byte for byte, as the Linux build, and that
# its listing skips a subdirectory whose name matches.
#   wine_check.sh WINDOWS_EXE LINUX_EXE SAMPLES_DIR
set -euo pipefail
exe=$(realpath "$1")
native=$(realpath "$2")
samples=$(realpath "$3")
wine=$(command -v wine64 || command -v wine)
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in linux windows; do
    mkdir -p "$work/$side"
    cp -r "$samples/." "$work/$side/"
    mkdir "$work/$side/old.bin"
done

(cd "$work/linux" && "$native" -d . >/dev/null && "$native" -r -d . >/dev/null)
(cd "$work/windows" && "$wine" "$exe" -d . && "$wine" "$exe" -r -d .) >"$work/windows.out"

status=0
if ! diff -r "$work/linux" "$work/windows"; then
    echo "FAIL: the Windows build wrote other files than the Linux build"
    status=1
fi
if grep -q 'old\.bin' "$work/windows.out"; then
    echo "FAIL: the Windows listing took the directory old.bin"
    status=1
fi
if ! grep -q '^\.\\ZZ99-v1-full\.bin' "$work/windows.out"; then
    echo "FAIL: the Windows listing does not join with a backslash"
    status=1
fi
count=$(find "$work/windows" -name '*.ndc' | wc -l)
if [ "$count" -lt 6 ]; then
    echo "FAIL: only $count NODC files written"
    status=1
fi
[ $status -eq 0 ] && echo "Windows build under Wine: $count files identical to the Linux build"
exit $status
