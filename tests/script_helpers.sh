# What the check scripts share, read with
#   . "$(dirname "$0")/script_helpers.sh"
# a scratch directory removed when the script ends, `fail`, which marks the
# check failed and lets it go on, and python3 with the modules a check needs.

check_name=$(basename "$0" .sh)

# scratch_dir NAME [TEMPLATE]: a new directory (mktemp's TEMPLATE, or its
# default) in the variable NAME, removed with all in it when the script
# exits.
scratch_dir() {
    local dir
    dir=$(mktemp -d ${2:+"$2"}) || exit 1
    printf -v "$1" '%s' "$dir"
    trap "rm -rf '$dir'" EXIT
}

# fail MESSAGE: names what is wrong and sets $status to 1; the script ends
# with `exit $status`.
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# need_python MODULES PACKAGES: sets $python to the system's python3 (the
# Debian packages go with it), or else the one on the PATH, when it imports
# MODULES ("netCDF4, xarray"); ends the script as skipped (77) naming the
# Debian PACKAGES when neither does.
need_python() {
    local p
    for p in /usr/bin/python3 python3; do
        if command -v "$p" >/dev/null 2>&1 && "$p" -c "import $1" 2>/dev/null; then
            python=$p
            return 0
        fi
    done
    echo "$check_name: python3 with $1 is missing (Debian: $2)"
    exit 77
}
