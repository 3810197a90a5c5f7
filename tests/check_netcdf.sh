#!/usr/bin/env bash
# The netCDF files of quorvex -n, for the sample reports and the generated
# cases of `mkreport cases`: every value read back with netCDF4-python and
# compared with the reports as decoded (check_netcdf.py), opened by xarray
# and by ncdump -h; the same bytes run after run with SOURCE_DATE_EPOCH; a
# report without levels gets no file, one line on standard error and no
# change of the exit status; the CF checker finds no error where it is
# there, and no warning; without -n no file is written.
#   check_netcdf.sh BUILD_DIR SOURCE_DIR
# Exit status 77 when netCDF4-python, xarray or ncdump is missing.
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$source/tests/script_helpers.sh"

need_python "netCDF4, xarray" "python3-netcdf4 python3-xarray"
if ! command -v ncdump >/dev/null 2>&1; then
    echo "check_netcdf: ncdump is missing (Debian: netcdf-bin)"
    exit 77
fi

scratch_dir work

# 2026-01-01T00:00:00Z
epoch=1767225600

# convert DIR [ENV...]: the samples and the cases in DIR, each with -b -n
# (real-time files with -r too); standard error to DIR/err.
convert() {
    local dir=$1
    shift
    mkdir -p "$dir/samples" "$dir/cases"
    cp "$source"/samples/* "$dir/samples/"
    "$build/mkreport" cases "$dir/cases" || fail "mkreport cases"
    (
        cd "$dir/samples" &&
            env "$@" "$build/quorvex" -b -n -d . >/dev/null 2>>"$dir/err" &&
            env "$@" "$build/quorvex" -r -b -n -d . >/dev/null 2>>"$dir/err"
    ) || fail "converting the samples ended with status $?"
    (cd "$dir/cases" && env "$@" "$build/quorvex" -b -n -d . >/dev/null 2>>"$dir/err") ||
        fail "converting the cases ended with status $?"
}

convert "$work/a" SOURCE_DATE_EPOCH=$epoch
convert "$work/b" SOURCE_DATE_EPOCH=$epoch

# A report without levels: one line naming the input and the reason.
if ! grep -q '^quorvex: ./v2-full-nocoefficients.bin: no netCDF file: instrument 830 has no fall-rate coefficients' "$work/a/err"; then
    fail "no line for the report without levels"
    cat "$work/a/err"
fi
if grep -q 'cannot\|failed, [1-9]' "$work/a/err"; then
    fail "a conversion failed:"
    cat "$work/a/err"
fi

# Every value against the reports as decoded.
(
    cd "$work/a/samples" && "$build/reportdump" *.bin && "$build/reportdump" -r *.in
) >"$work/samples.jsonl" || fail "reportdump of the samples"
(cd "$work/a/cases" && "$build/reportdump" *.bin) >"$work/cases.jsonl" || fail "reportdump of the cases"
"$python" "$source/tests/check_netcdf.py" "$work/a/samples" "$work/samples.jsonl" $epoch "$work/a/err" || fail "the samples' netCDF files"
"$python" "$source/tests/check_netcdf.py" "$work/a/cases" "$work/cases.jsonl" $epoch "$work/a/err" || fail "the cases' netCDF files"

# ncdump reads each header; the same bytes the second time.
count=0
for f in "$work"/a/*/*.nc; do
    count=$((count + 1))
    ncdump -h "$f" >/dev/null || fail "ncdump -h cannot read $(basename "$f")"
    other="$work/b/${f#"$work/a/"}"
    cmp -s "$f" "$other" || fail "$(basename "$f") differs between two runs with the same SOURCE_DATE_EPOCH"
done
[ "$count" -ge 20 ] || fail "only $count netCDF files written"

# The CF checker, where it is there (../shared/tools/cf-checker beside the
# source tree, or CFCHECKS): no error in any file.
cfchecks=${CFCHECKS:-$source/../shared/tools/cf-checker/cfchecks}
if [ -x "$cfchecks" ]; then
    for f in "$work"/a/*/*.nc; do
        report=$("$cfchecks" -v auto "$f" 2>&1)
        if ! grep -q '^ERRORS detected: 0$' <<<"$report" || ! grep -q '^WARNINGS given: 0$' <<<"$report"; then
            fail "the CF checker finds errors or warnings in $(basename "$f")"
            grep -E '^(ERROR|WARN|Traceback)' <<<"$report"
        fi
    done
else
    echo "check_netcdf: no CF checker at $cfchecks; the files are not checked with it"
fi

# Without SOURCE_DATE_EPOCH the file is dated with the time of the run; a
# value that is no number of seconds is named and not used.
mkdir -p "$work/c" "$work/d"
cp "$source"/samples/*.bin "$work/c/"
before=$(date -u +%s)
(unset SOURCE_DATE_EPOCH; "$build/quorvex" -n -d "$work/c" >/dev/null 2>&1) || fail "converting without SOURCE_DATE_EPOCH"
after=$(date -u +%s)
"$python" - "$work/c/ZZ99_ZZ99-v1-full.nc" "$before" "$after" <<'EOF' || fail "date_created is not the time of the run"
import calendar, sys, time, netCDF4
created = netCDF4.Dataset(sys.argv[1]).getncattr("date_created")
seconds = calendar.timegm(time.strptime(created, "%Y-%m-%dT%H:%M:%SZ"))
sys.exit(0 if int(sys.argv[2]) <= seconds <= int(sys.argv[3]) else 1)
EOF
SOURCE_DATE_EPOCH=yesterday "$build/quorvex" -n -d "$work/c" >/dev/null 2>"$work/c.err" || fail "converting with a bad SOURCE_DATE_EPOCH"
grep -q '^quorvex: SOURCE_DATE_EPOCH yesterday: ' "$work/c.err" || fail "no line for a bad SOURCE_DATE_EPOCH"

# Without -n nothing; with -o into that directory.
cp "$source"/samples/*.bin "$work/d/"
"$build/quorvex" -b -p -d "$work/d" >/dev/null 2>&1
[ -z "$(find "$work/d" -name '*.nc')" ] || fail "netCDF files written without -n"
mkdir "$work/d/out"
"$build/quorvex" -n -o "$work/d/out" -d "$work/d" >/dev/null 2>&1
[ -s "$work/d/out/ZZ99_ZZ99-v1-twometre.nc" ] || fail "no netCDF file in the -o directory"

[ $status -eq 0 ] && echo "check_netcdf: $count netCDF files read back and written alike twice"
exit $status
