#!/usr/bin/env bash
# netCDF-C for the Windows program: Debian's own source package "netcdf",
# cross-compiled with MinGW-w64 into a static library without HDF5, DAP,
# byte-range access, NCZarr and plugins (zlib from libz-mingw-w64-dev), and
# installed under WORK/install. A second run finds it there and does nothing.
#   build-netcdf-mingw.sh WORK [JOBS]
#
# The source comes through apt with a private state under WORK/apt: a
# deb-src entry made from each entry of the system's own Debian source list
# (the same archive, suites and components, with the type deb-src), then
# `apt-get source netcdf`. Needs apt-get, dpkg-source (dpkg-dev), cmake and
# the MinGW-w64 compilers.
set -euo pipefail
work=$(realpath -m "$1")
jobs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
prefix="$work/install"

if [ -f "$prefix/lib/libnetcdf.a" ] && [ -f "$prefix/include/netcdf_mem.h" ]; then
    exit 0
fi
for tool in apt-get dpkg-source cmake x86_64-w64-mingw32-gcc-posix; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-netcdf-mingw: $tool is missing (Debian: apt-get, dpkg-dev, cmake, g++-mingw-w64-x86-64-posix)" >&2
        exit 1
    fi
done
if [ ! -f /usr/x86_64-w64-mingw32/include/zlib.h ]; then
    echo "build-netcdf-mingw: zlib for MinGW-w64 is missing (Debian: libz-mingw-w64-dev)" >&2
    exit 1
fi

# The source entries: the system's own entries, each as a deb-src entry.
apt="$work/apt"
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
: >"$apt/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$apt/sources.list"
done
options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
         -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
# As root, apt would hand the downloads to its own user, who cannot write here.
[ "$(id -u)" -ne 0 ] || options+=(-o "APT::Sandbox::User=root")
echo "build-netcdf-mingw: fetching Debian's source package netcdf"
apt-get "${options[@]}" -qq update
rm -rf "$work/source"
mkdir -p "$work/source"
(cd "$work/source" && apt-get "${options[@]}" -qq source netcdf)
src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'netcdf-*' | head -1)
if [ -z "$src" ]; then
    echo "build-netcdf-mingw: apt-get source netcdf gave no source tree" >&2
    exit 1
fi

echo "build-netcdf-mingw: building $(basename "$src") with MinGW-w64 (static)"
rm -rf "$work/build"
cmake -S "$src" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_NETCDF_4=ON -DENABLE_HDF5=OFF -DENABLE_DAP=OFF -DENABLE_BYTERANGE=OFF -DENABLE_NCZARR=OFF \
    -DENABLE_PLUGINS=OFF -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_TESTS=OFF -DBUILD_UTILITIES=OFF \
    >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log"; exit 1; }
echo "build-netcdf-mingw: installed under $prefix"
