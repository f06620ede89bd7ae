#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the examples against
# the installed tree, as a user would: with pkg-config (shared and static)
# and with find_package(oxv) (oxv::oxv and oxv::oxv_static). Each program
# must then list and extract examples/sample.oxv and report refused entries
# (check_list_and_extract.sh), and the installed version header must agree
# with the installed library.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]
#        (FLAGS: the sanitizer options the build was made with)
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
cxx=$4
flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
examples=$source/examples
check() { bash "$source/tests/api/check_list_and_extract.sh" "$1" "$examples" "$build/tests/write_refused_archive"; }

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/oxvex"
test -x "$prefix/bin/oxvpack"
test -f "$prefix/share/man/man1/oxvex.1"
test -f "$prefix/share/man/man1/oxvpack.1"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir oxv)
read -r -a shared <<<"$(pkg-config --cflags --libs oxv)"
# The static library chosen over the shared one, with what it needs besides.
read -r -a static <<<"$(pkg-config --cflags --static --libs oxv | sed 's/-loxv/-Wl,-Bstatic -loxv -Wl,-Bdynamic/')"
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $flags "$examples/list_and_extract.c" "${shared[@]}" \
    -Wl,-rpath,"$libdir" -o "$work/pkg_shared"
# shellcheck disable=SC2086
"$cc" -std=c11 $flags "$examples/list_and_extract.c" "${static[@]}" -o "$work/pkg_static"
if ldd "$work/pkg_static" | grep -q liboxv; then echo "pkg_static uses the shared library"; exit 1; fi
check "$work/pkg_shared"
check "$work/pkg_static"

# The installed oxv/version.h agrees with the installed library.
cat >"$work/version.c" <<'END'
#include <oxv/oxv.h>
int main(void) { return oxv_version_number() == OXV_VERSION_NUMBER && OXV_VERSION_MAJOR >= 1 ? 0 : 1; }
END
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $flags "$work/version.c" "${shared[@]}" -Wl,-rpath,"$libdir" \
    -o "$work/version"
"$work/version"

mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES C CXX)
find_package(oxv 1 REQUIRED CONFIG)
add_executable(c_shared $examples/list_and_extract.c)
target_link_libraries(c_shared PRIVATE oxv::oxv)
add_executable(c_static $examples/list_and_extract.c)
target_link_libraries(c_static PRIVATE oxv::oxv_static)
add_executable(cpp_shared $examples/list_and_extract.cpp)
set_target_properties(cpp_shared PROPERTIES CXX_STANDARD 20)
target_link_libraries(cpp_shared PRIVATE oxv::oxv)
END
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    >/dev/null
cmake --build "$work/consumer/build" -j2 >/dev/null
for program in c_shared c_static cpp_shared; do check "$work/consumer/build/$program"; done
echo "installed tree serves pkg-config and find_package"
