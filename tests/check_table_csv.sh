#!/usr/bin/env bash
# The CSV beside the page of drops, read back with pandas: the same rows
# as the page's table in the same order (check_table_csv.py), for the
# sample reports (binary and real-time, with BUFR and netCDF files), the
# generated cases and generated cruises.
#   check_table_csv.sh BUILD_DIR SOURCE_DIR
# Exit status 77 when python3 with pandas is missing.
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
. "$source/tests/script_helpers.sh"

need_python pandas python3-pandas
scratch_dir work
mkdir -p "$work/samples" "$work/realtime" "$work/cases" "$work/cruises"
cp -r "$source/samples/." "$work/samples/"
"$build/mkreport" cases "$work/cases"
"$build/mkreport" cruises "$work/cruises"
"$build/quorvex" -b -p -n -d "$work/samples" >/dev/null 2>&1
"$build/quorvex" -r -p -n -d "$work/samples" -o "$work/realtime" >/dev/null 2>&1
"$build/quorvex" -b -p -d "$work/cases" >/dev/null 2>&1
"$build/quorvex" -p -n -d "$work/cruises" >/dev/null 2>&1
"$python" "$source/tests/check_table_csv.py" "$work/samples" "$work/realtime" "$work/cases" "$work/cruises"
