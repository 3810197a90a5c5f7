#!/usr/bin/env bash
# The netCDF file of all drops of a run (quorvex -N), for the sample reports
# with the generated cases and cruises, and for the real-time sample: read
# back with netCDF4-python and xarray and compared with the drops' own files
# and the page's table (check_netcdf_run.py); the same bytes from a run on
# one thread; no error from the CF checker where it is there; a peak memory
# that stops growing with the levels of the run; and the recipes of
# docs/netcdf.md run as written: every fenced block of Python, R and bash
# there, in a directory where the samples were converted with -n -N, as
# the guide says (a block whose language or package is missing is named
# and passed over: R needs r-base-core and r-cran-ncdf4, bash nco).
#   check_netcdf_run.sh BUILD_DIR SOURCE_DIR
# Exit status 77 when netCDF4-python or xarray is missing.
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$source/tests/script_helpers.sh"

need_python "netCDF4, xarray" "python3-netcdf4 python3-xarray"
scratch_dir work

# 2026-01-01T00:00:00Z
export SOURCE_DATE_EPOCH=1767225600

mkdir -p "$work/all" "$work/realtime" "$work/one"
cp "$source"/samples/*.bin "$work/all/"
"$build/mkreport" cases "$work/all" >/dev/null || fail "mkreport cases"
"$build/mkreport" cruises "$work/all" >/dev/null || fail "mkreport cruises"
cp "$work"/all/*.bin "$work/one/"
"$build/quorvex" -b -p -n -N -d "$work/all" >/dev/null 2>"$work/all.err" || fail "converting the reports ended with status $?"
cp "$source"/samples/*.in "$work/realtime/"
"$build/quorvex" -r -p -n -N -d "$work/realtime" >/dev/null 2>"$work/realtime.err" ||
    fail "converting the real-time files ended with status $?"
grep -q 'cannot\|failed, [1-9]' "$work/all.err" "$work/realtime.err" && fail "a conversion failed: $(cat "$work"/*.err)"

"$python" "$source/tests/check_netcdf_run.py" "$work/all" "$SOURCE_DATE_EPOCH" || fail "the file of all drops"
"$python" "$source/tests/check_netcdf_run.py" "$work/realtime" "$SOURCE_DATE_EPOCH" || fail "the file of the real-time drop"

# One thread, without the other products: the same bytes.
"$build/quorvex" -j 1 -N -d "$work/one" >/dev/null 2>&1 || fail "converting on one thread"
cmp -s "$work/all/quorvex-drops.nc" "$work/one/quorvex-drops.nc" || fail "another file on one thread without -b -p -n"

# The CF checker, where it is there (../shared/tools/cf-checker beside the
# source tree, or CFCHECKS).
cfchecks=${CFCHECKS:-$source/../shared/tools/cf-checker/cfchecks}
if [ -x "$cfchecks" ]; then
    for f in "$work/all/quorvex-drops.nc" "$work/realtime/quorvex-drops.nc"; do
        report=$("$cfchecks" -v auto "$f" 2>&1)
        if ! grep -q '^ERRORS detected: 0$' <<<"$report" || ! grep -q '^WARNINGS given: 0$' <<<"$report"; then
            fail "the CF checker finds errors or warnings in $f"
            grep -E '^(ERROR|WARN|Traceback)' <<<"$report"
        fi
    done
else
    echo "check_netcdf_run: no CF checker at $cfchecks; the files are not checked with it"
fi

# Memory: the levels of a run are held in memory up to a set amount (128
# MiB), and beyond it wait in a temporary file with a few hundred bytes of
# each drop staying in memory. 5,000 drops of 1,000 to 3,000 samples are
# past that amount; twice as many, some 10 million levels more, take
# hardly more memory, and their peak stays under 256 MB.
# A sanitizer build keeps freed memory aside, so its peak says nothing of
# the program's.
if grep -q '^QUORVEX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "check_netcdf_run: a sanitizer build; peak memory not measured"
elif [ -x /usr/bin/time ]; then
    peak() { # peak resident kilobytes of quorvex -N on DIR
        /usr/bin/time -f '%M' "$build/quorvex" -N -d "$1" 2>&1 >/dev/null | tail -1
    }
    mkdir -p "$work/half" "$work/many"
    "$build/mkreport" bulk "$work/half" 5000 >/dev/null
    "$build/mkreport" bulk "$work/many" 10000 >/dev/null
    half=$(peak "$work/half")
    many=$(peak "$work/many")
    rm -rf "$work/half" "$work/many"
    echo "check_netcdf_run: peak memory with -N: $half kB for 5,000 drops, $many kB for 10,000"
    [ $((many - half)) -lt 20480 ] || fail "peak memory grows with the levels: $half kB for 5,000 drops, $many kB for 10,000"
    [ "$many" -lt 256000 ] || fail "peak memory of 10,000 drops: $many kB, over 256 MB"
else
    echo "check_netcdf_run: no /usr/bin/time (Debian: time); peak memory not measured"
fi

# The guide's recipes, in a directory of the samples converted with -n -N.
mkdir -p "$work/recipes" "$work/recipes-run"
cp "$source"/samples/* "$work/recipes-run/"
(cd "$work/recipes-run" && "$build/quorvex" -n -N -d . >/dev/null 2>&1) || fail "converting the samples for the recipes"
# Each block into recipes/NN.LANGUAGE.
"$python" - "$source/docs/netcdf.md" "$work/recipes" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for n, (language, code) in enumerate(re.findall(r"^```(python|r|bash)\n(.*?)^```$", text, re.S | re.M)):
    with open("%s/%02d.%s" % (sys.argv[2], n, language), "w", encoding="utf-8") as f:
        f.write(code)
PY

ran=0 passed_over=0
for recipe in "$work"/recipes/*; do
    language=${recipe##*.}
    case $language in
    python) run=("$python" "$recipe") ;;
    r)
        if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'library(ncdf4)' >/dev/null 2>&1; then
            echo "check_netcdf_run: no R with ncdf4 (Debian: r-base-core r-cran-ncdf4): $(basename "$recipe") passed over"
            passed_over=$((passed_over + 1))
            continue
        fi
        run=(Rscript "$recipe")
        ;;
    bash)
        if ! command -v ncks >/dev/null 2>&1; then
            echo "check_netcdf_run: no NCO (Debian: nco): $(basename "$recipe") passed over"
            passed_over=$((passed_over + 1))
            continue
        fi
        run=(bash -e "$recipe")
        ;;
    esac
    ran=$((ran + 1))
    if ! (cd "$work/recipes-run" && "${run[@]}" >"$recipe.out" 2>&1); then
        fail "the recipe $(basename "$recipe") of docs/netcdf.md:"
        cat "$recipe" "$recipe.out"
    fi
done
[ "$ran" -ge 5 ] || fail "only $ran recipes found in docs/netcdf.md"
echo "check_netcdf_run: $ran recipes of docs/netcdf.md run as written, $passed_over passed over"

[ $status -eq 0 ] && echo "check_netcdf_run: the files of all drops agree with the drops' own files"
exit $status
