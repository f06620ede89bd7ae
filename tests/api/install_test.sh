#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the examples against
# the installed tree, as a user would: with pkg-config (oxv for the shared
# library, oxv-static for the static one) and with find_package(oxv)
# (oxv::oxv and oxv::oxv_static). Each program must then list and extract
# examples/sample.oxv and report refused entries (check_list_and_extract.sh),
# the shared library must carry its ABI version in its name, the installed
# version header must agree with the installed library, and the headers must
# hold one definition of OXV_API and name C++17 to an older standard.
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
test -f "$prefix/share/man/man3/liboxv.3"
test -f "$prefix/share/bash-completion/completions/oxvex"
# Every C function the library exports is told in liboxv(3) and has a page
# of its name that leads there.
functions=$(nm -D --defined-only "$prefix/lib/liboxv.so" | awk '$2 == "T" && $3 ~ /^oxv_/ {print $3}')
[ -n "$functions" ]
for function in $functions; do
    grep -qw -- "$function" "$prefix/share/man/man3/liboxv.3" || { echo "liboxv(3) does not tell $function"; exit 1; }
    grep -qxF '.so man3/liboxv.3' "$prefix/share/man/man3/$function.3" || { echo "no page $function(3)"; exit 1; }
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pkg-config --atleast-version=2 oxv
test "$(pkg-config --modversion oxv)" = "$("$prefix/bin/oxvex" --version | sed -n 's/^oxvex \([0-9.]*\) .*/\1/p')"
libdir=$(pkg-config --variable=libdir oxv)
read -r -a shared <<<"$(pkg-config --cflags --libs oxv)"
# The static library's own file names the archive, with what it needs
# besides, where oxv's -loxv would pick the shared library.
test "$(pkg-config --modversion oxv-static)" = "$(pkg-config --modversion oxv)"
read -r -a static <<<"$(pkg-config --cflags --libs oxv-static)"
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $flags "$examples/list_and_extract.c" "${shared[@]}" \
    -Wl,-rpath,"$libdir" -o "$work/pkg_shared"
# shellcheck disable=SC2086
"$cc" -std=c11 $flags "$examples/list_and_extract.c" "${static[@]}" -o "$work/pkg_static"
if ldd "$work/pkg_static" | grep -q liboxv; then echo "pkg_static uses the shared library"; exit 1; fi
check "$work/pkg_shared"
check "$work/pkg_static"
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $flags "$examples/read_from_pipe.c" "${shared[@]}" \
    -Wl,-rpath,"$libdir" -o "$work/pipe_shared"
bash "$source/tests/api/check_read_from_pipe.sh" "$work/pipe_shared" "$examples"

# The library's own ABI version, liboxv 2, names the installed file and its
# soname, and a program linked with it asks for that file.
test -f "$libdir/liboxv.so.2"
readelf -d "$libdir/liboxv.so.2" | grep -qF 'Library soname: [liboxv.so.2]'
readelf -d "$work/pkg_shared" | grep -qF 'Shared library: [liboxv.so.2]'

# The installed oxv/version.h agrees with the installed library.
cat >"$work/version.c" <<'END'
#include <oxv/oxv.h>
int main(void) {
    return oxv_version_number() == OXV_VERSION_NUMBER && OXV_VERSION_MAJOR >= 2 && OXV_SOVERSION == OXV_VERSION_MAJOR ? 0 : 1;
}
END
# shellcheck disable=SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $flags "$work/version.c" "${shared[@]}" -Wl,-rpath,"$libdir" \
    -o "$work/version"
"$work/version"

# OXV_API has one definition, which both interfaces share: a program
# includes them in either order, or defines it first itself, without a
# warning.
read -r -a include_flags <<<"$(pkg-config --cflags oxv)"
printf '#include <oxv/oxv.h>\n#include <oxv/oxv.hpp>\n' >"$work/c_first.cpp"
printf '#include <oxv/oxv.hpp>\n#include <oxv/oxv.h>\n' >"$work/cpp_first.cpp"
for unit in c_first cpp_first; do
    for defined in "" -DOXV_API=; do
        # shellcheck disable=SC2086
        "$cxx" -std=c++17 -Wall -Wextra -Werror $defined "${include_flags[@]}" -fsyntax-only "$work/$unit.cpp"
    done
done

# Under an older standard than C++17 the C++ interface says what it needs
# before anything else fails.
printf '#include <oxv/oxv.hpp>\nint main() { return 0; }\n' >"$work/cxx14.cpp"
if "$cxx" -std=c++14 "${include_flags[@]}" -fsyntax-only "$work/cxx14.cpp" 2>"$work/cxx14.errors"; then
    echo "oxv.hpp compiled under C++14"
    exit 1
fi
first_error=$(grep -m1 'error' "$work/cxx14.errors")
grep -q 'oxv/oxv.hpp needs C++17' <<<"$first_error" || { echo "first error under C++14: $first_error"; exit 1; }

mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES C CXX)
find_package(oxv 2 REQUIRED CONFIG)
add_executable(c_shared $examples/list_and_extract.c)
target_link_libraries(c_shared PRIVATE oxv::oxv)
add_executable(c_static $examples/list_and_extract.c)
target_link_libraries(c_static PRIVATE oxv::oxv_static)
# The C++ program sets no standard: the library's targets carry the one its
# headers need.
get_target_property(features oxv::oxv INTERFACE_COMPILE_FEATURES)
if(NOT "cxx_std_17" IN_LIST features)
  message(FATAL_ERROR "oxv::oxv does not carry C++17: \${features}")
endif()
add_executable(cpp_shared $examples/list_and_extract.cpp)
target_link_libraries(cpp_shared PRIVATE oxv::oxv)
END
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    >/dev/null
cmake --build "$work/consumer/build" -j2 >/dev/null
for program in c_shared c_static cpp_shared; do check "$work/consumer/build/$program"; done
echo "installed tree serves pkg-config and find_package"
