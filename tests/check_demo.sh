#!/usr/bin/env bash
# `make demo` in a build directory of its own: it builds the program and the
# tools the demo uses but not the test suite or the benchmarks, converts the
# samples and says where the page of all six sample drops is.
#
#   check_demo.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source=$(cd "$2" && pwd)
. "$source/tests/script_helpers.sh"
scratch_dir scratch /tmp/quorvex-demo-XXXXXX

if ! make -C "$source" --no-print-directory demo BUILD="$scratch/build" JOBS="$(nproc)" >"$scratch/demo.log" 2>&1; then
    cat "$scratch/demo.log" >&2
    echo "check_demo: make demo failed" >&2
    exit 1
fi
problems=0
problem() { echo "check_demo: $*" >&2; problems=$((problems + 1)); }
for built in quorvex_tests bench_convert bench_e2e; do
    [ ! -e "$scratch/build/$built" ] && [ ! -e "$scratch/build/tests/$built" ] || problem "make demo built $built"
done
[ -x "$scratch/build/quorvex" ] || problem "make demo built no program"
page=$scratch/build/demo/quorvex-drops.html
[ -f "$page" ] || problem "no page of the drops"
grep -q "The page of all sample drops: .*quorvex-drops.html" "$scratch/demo.log" || problem "the demo does not say where the page is"
grep -q "Its table for spreadsheets and scripts: .*quorvex-drops.csv" "$scratch/demo.log" || problem "the demo does not name the page's table"
[ -f "$scratch/build/demo/quorvex-drops.csv" ] || problem "no table of the drops"
samples=$(ls "$source"/samples/*.bin "$source"/samples/*.in | wc -l)
rows=$(grep -o '<tr' "$page" | wc -l)
[ "$rows" -eq $((samples + 1)) ] || problem "the page has $((rows - 1)) drops, the samples are $samples"
lines=$(wc -l <"$scratch/demo.log")
[ "$lines" -le 80 ] || problem "the demo prints $lines lines"
[ "$problems" -eq 0 ] || exit 1
echo "make demo: program and tools only, $samples drops on one page, $lines lines"
