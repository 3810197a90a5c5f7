#!/usr/bin/env bash
# The Debian package of a build: made with CPack in a scratch directory,
# unpacked into a scratch root with dpkg-deb, and the program in it run on a
# copy of the sample reports.
#
#   check_package.sh BUILD_DIR SOURCE_DIR
#
# lintian, where installed, must find no error in it; a Release build is
# packaged a second time from a fresh build of the same sources, and the two
# packages must be the same bytes.
#
# Exit status 0: the package is right; 77: dpkg-deb or cpack is missing;
# anything else: a problem, named on standard error.
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
. "$source/tests/script_helpers.sh"

for tool in dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

scratch_dir scratch /tmp/quorvex-package-XXXXXX

problems=0
problem() {
    echo "check_package: $*" >&2
    problems=$((problems + 1))
}

[ -f "$build/CPackConfig.cmake" ] || { echo "check_package: no CPackConfig.cmake in $build" >&2; exit 1; }
[ -x "$build/quorvex" ] || { echo "check_package: $build/quorvex is not built" >&2; exit 1; }

# Package times from the last commit, as `make package` takes them.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 1797292800)}

package() {  # package BUILD_DIR OUT_DIR: the one .deb of the build, its path on standard output
    if ! cpack --config "$1/CPackConfig.cmake" -G DEB -B "$2" >"$2.log" 2>&1; then
        cat "$2.log" >&2
        echo "check_package: cpack failed" >&2
        exit 1
    fi
    local made=("$2"/*.deb)
    [ "${#made[@]}" -eq 1 ] && [ -f "${made[0]}" ] || { echo "check_package: cpack made no single .deb" >&2; exit 1; }
    echo "${made[0]}"
}
deb=$(package "$build" "$scratch/out")
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
[ "$(field Package)" = quorvex ] || problem "Package is '$(field Package)'"
[ "$(field Section)" = science ] || problem "Section is '$(field Section)'"
[ "$(field Maintainer)" = "$(cached QUORVEX_MAINTAINER)" ] ||
    problem "Maintainer is '$(field Maintainer)', the build names '$(cached QUORVEX_MAINTAINER)'"
[ "$(field Homepage)" = "$(cached QUORVEX_HOMEPAGE)" ] ||
    problem "Homepage is '$(field Homepage)', the build names '$(cached QUORVEX_HOMEPAGE)'"
depends=$(field Depends)
for lib in libc6 libstdc++6; do
    case ", $depends" in
        *", $lib"[\ ,]* | *", $lib") ;;
        *) problem "Depends '$depends' does not name $lib" ;;
    esac
done
[[ $(basename "$deb") == quorvex_"$version"_*.deb ]] || problem "file name $(basename "$deb")"

# Contents, all under /usr.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||' >"$scratch/contents"
for path in usr/bin/quorvex usr/share/man/man1/quorvex.1.gz usr/share/doc/quorvex/copyright \
    usr/share/doc/quorvex/changelog.gz usr/share/doc/quorvex/README.md usr/share/doc/quorvex/LICENSE; do
    grep -qx "$path" "$scratch/contents" || problem "the package lacks /$path"
done
for guide in "$source"/docs/*.md; do
    grep -qx "usr/share/doc/quorvex/$(basename "$guide")" "$scratch/contents" ||
        problem "the package lacks the guide $(basename "$guide")"
done
if grep -v '^usr/' "$scratch/contents" | grep -qv '^$'; then
    problem "files outside /usr: $(grep -v '^usr/' "$scratch/contents" | grep -v '^$' | tr '\n' ' ')"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/quorvex
[ -x "$program" ] || { echo "check_package: /usr/bin/quorvex is not executable" >&2; exit 1; }
docdir=$root/usr/share/doc/quorvex
cmp -s "$docdir/LICENSE" "$source/LICENSE" || problem "/usr/share/doc/quorvex/LICENSE differs from the source"
for guide in "$source"/docs/*.md; do
    cmp -s "$docdir/$(basename "$guide")" "$guide" || problem "the installed $(basename "$guide") differs from the source"
done
gzip -dc "$root/usr/share/man/man1/quorvex.1.gz" | cmp -s - "$source/docs/quorvex.1" ||
    problem "the manual page differs from docs/quorvex.1"
# The installed README is the source's with its links to docs/ made local,
# and every file it links stands beside it.
sed 's|](docs/|](|g' "$source/README.md" | cmp -s - "$docdir/README.md" ||
    problem "the installed README.md is not the source's with local links"
for link in $(grep -o '](\([^)#:]*\))' "$docdir/README.md" | sed 's/^](//; s/)$//' | sort -u); do
    [ -e "$docdir/$link" ] || problem "the installed README.md links $link, which is not installed"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$docdir/copyright" ||
    problem "the copyright file is not machine-readable"
gzip -dc "$docdir/changelog.gz" | head -1 | grep -q "^quorvex ($version)" ||
    problem "the changelog does not start with version $version"

# The installed program: its version is the package's.
got=$("$program" --version) || problem "--version ends with status $?"
[ "$got" = "quorvex $version" ] || problem "--version prints '$got', the package is $version"

# It converts a copy of the samples, binary reports and real-time files,
# into exactly the files the program of the build writes.
convert() {  # convert PROGRAM DIR: both modes, standard output kept
    local status=0
    "$1" -d "$2" >"$2.out" 2>"$2.err" || status=$?
    [ "$status" -eq 0 ] || problem "$1 -d: status $status: $(cat "$2.err")"
    status=0
    "$1" -r -d "$2" >>"$2.out" 2>>"$2.err" || status=$?
    [ "$status" -eq 0 ] || problem "$1 -r -d: status $status: $(cat "$2.err")"
}
mkdir "$scratch/installed" "$scratch/built"
cp -R "$source/samples/." "$scratch/installed/"
cp -R "$source/samples/." "$scratch/built/"
convert "$program" "$scratch/installed"
convert "$build/quorvex" "$scratch/built"

reports=$(find "$scratch/installed" -maxdepth 1 -type f \( -name '*.bin*' -o -name '*.in*' \) | wc -l)
written=$(find "$scratch/installed" -maxdepth 1 -type f -name '*.ndc*' | wc -l)
[ "$reports" -gt 0 ] || problem "no sample reports in $source/samples"
[ "$written" -gt 0 ] || problem "the $reports sample reports gave no NODC file"
sed "s|$scratch/installed|DIR|g" "$scratch/installed.out" >"$scratch/installed.lines"
sed "s|$scratch/built|DIR|g" "$scratch/built.out" >"$scratch/built.lines"
cmp -s "$scratch/installed.lines" "$scratch/built.lines" || problem "standard output differs from the build's program"
diff -r "$scratch/installed" "$scratch/built" >/dev/null || problem "the installed program writes other files than the build's"

# The manual page is found by man in the unpacked root.
if command -v man >/dev/null 2>&1; then
    MANPATH=$root/usr/share/man MANWIDTH=80 man quorvex 2>/dev/null | grep -q 'quorvex' ||
        problem "man does not show the installed manual page"
fi

# lintian's errors (it runs as any user; root only makes it warn).
if command -v lintian >/dev/null 2>&1; then
    lintian --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$scratch/lintian.log"; then
        problem "lintian: $(grep '^E: ' "$scratch/lintian.log" | tr '\n' ' ')"
    fi
    grep '^W: ' "$scratch/lintian.log" >&2 || true
else
    echo "lintian is not installed: the package was not linted"
fi

# Two builds of the same sources give the same package. Only a plain
# Release build is built again: a sanitizer build carries its paths.
if [ "$(cached CMAKE_BUILD_TYPE)" = Release ] && [ "$(cached QUORVEX_SANITIZE)" != ON ] &&
    [ "$(cached QUORVEX_TSAN)" != ON ]; then
    again=$scratch/again
    cmake -S "$source" -B "$again" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" >"$scratch/again.log" 2>&1 &&
        cmake --build "$again" --target quorvex -j "$(nproc)" >>"$scratch/again.log" 2>&1 ||
        { cat "$scratch/again.log" >&2; echo "check_package: the second build failed" >&2; exit 1; }
    second=$(package "$again" "$scratch/out-again")
    cmp -s "$deb" "$second" || problem "two builds of the same sources give different packages"
else
    echo "not a plain Release build: the package was not built twice"
fi

if [ "$problems" -gt 0 ]; then
    echo "check_package: $problems problems with $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): control fields, contents, lintian, --version, the samples and a second build are right"
