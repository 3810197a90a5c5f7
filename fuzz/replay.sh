#!/usr/bin/env bash
# Replays the saved reproducers: every file of regressions/HARNESS/ runs once
# through the harness of that name in BINDIR; a crash or a sanitizer report
# fails the replay.
#
#   fuzz/replay.sh BINDIR [REGRESSIONS_DIR]
set -euo pipefail
bindir=$1
dir=${2:-$(dirname "$0")/regressions}
status=0
replayed=0
for sub in "$dir"/*/; do
    [ -d "$sub" ] || continue
    harness=$(basename "$sub")
    files=("$sub"*)
    [ -e "${files[0]}" ] || continue
    if [ ! -x "$bindir/$harness" ]; then
        echo "replay: no harness $bindir/$harness" >&2
        status=1
        continue
    fi
    echo "replay: ${#files[@]} input(s) through $harness"
    replayed=$((replayed + ${#files[@]}))
    "$bindir/$harness" -runs=1 "${files[@]}" >/dev/null 2>"$bindir/replay-$harness.log" || {
        echo "replay: $harness fails, see $bindir/replay-$harness.log" >&2
        status=1
    }
done
[ "$replayed" -gt 0 ] || echo "replay: no saved reproducers in $dir (see its README.md)"
exit $status
