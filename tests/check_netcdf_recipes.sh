#!/usr/bin/env bash
# The recipes of docs/netcdf.md run as written: every fenced block of
# Python, R and bash there, each in a directory where the sample reports
# were converted with -n -N, as the guide says. A block whose language or
# package is missing is named and passed over (R: r-base-core and
# r-cran-ncdf4; bash: nco).
#   check_netcdf_recipes.sh BUILD_DIR SOURCE_DIR
# Exit status 77 when python3 with xarray and netCDF4 is missing.
set -uo pipefail
build=$(realpath "$1")
source=$(realpath "$2")

python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! "$python" -c 'import netCDF4, xarray' 2>/dev/null; then
    echo "check_netcdf_recipes: python3 with netCDF4 and xarray is missing (Debian: python3-netcdf4 python3-xarray)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/recipes"
cp "$source"/samples/* "$work/"
(cd "$work" && "$build/quorvex" -n -N -d . >/dev/null 2>&1) || { echo "FAIL: converting the samples"; exit 1; }

# Each block into recipes/NN.LANGUAGE.
"$python" - "$source/docs/netcdf.md" "$work/recipes" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for n, (language, code) in enumerate(re.findall(r"^```(python|r|bash)\n(.*?)^```$", text, re.S | re.M)):
    with open("%s/%02d.%s" % (sys.argv[2], n, language), "w", encoding="utf-8") as f:
        f.write(code)
PY

status=0 ran=0 passed_over=0
for recipe in "$work"/recipes/*; do
    language=${recipe##*.}
    case $language in
    python) run=("$python" "$recipe") ;;
    r)
        if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'library(ncdf4)' >/dev/null 2>&1; then
            echo "check_netcdf_recipes: no R with ncdf4 (Debian: r-base-core r-cran-ncdf4): $(basename "$recipe") passed over"
            passed_over=$((passed_over + 1))
            continue
        fi
        run=(Rscript "$recipe")
        ;;
    bash)
        if ! command -v ncks >/dev/null 2>&1; then
            echo "check_netcdf_recipes: no NCO (Debian: nco): $(basename "$recipe") passed over"
            passed_over=$((passed_over + 1))
            continue
        fi
        run=(bash -e "$recipe")
        ;;
    esac
    ran=$((ran + 1))
    if ! (cd "$work" && "${run[@]}" >"$recipe.out" 2>&1); then
        echo "FAIL: the recipe $(basename "$recipe") of docs/netcdf.md:"
        cat "$recipe" "$recipe.out"
        status=1
    fi
done
[ "$ran" -ge 5 ] || { echo "FAIL: only $ran recipes found in docs/netcdf.md"; status=1; }
[ $status -eq 0 ] && echo "check_netcdf_recipes: $ran recipes of docs/netcdf.md run as written, $passed_over passed over"
exit $status
