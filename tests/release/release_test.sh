#!/usr/bin/env bash
# Tests a release directory (scripts/release.sh builds one) as its users
# meet it:
# - every artifact carries the project's version, and so does what each
#   installs; the release command refuses a version its changelogs do not
#   name;
# - the Debian packages install with apt-get on this machine; the programs,
#   their manual pages and oxvex's completion, a C program built with
#   pkg-config, one built with the CMake package, and the Python module work
#   from their installed paths; apt-get purge leaves no file behind;
# - the wheel installs alone into a clean venv, where the package's own tests
#   pass against it (with the packages' oxvex and oxvpack as their tools);
# - the npm package installs offline into a scratch project, reads and
#   extracts an archive under Node, tests one in a page without a bundler
#   in headless Chromium, and a TypeScript program type-checks against its
#   declarations.
# It installs and purges system packages: run it on a machine of its own
# (CI's), where no oxvex package is installed.
#
#   bash tests/release/release_test.sh DIST
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "$1")
version=$(/usr/bin/python3 python/oxv_build.py version)
packages=(oxvex oxvmount liboxv2 liboxv-dev python3-oxv)
sample=$PWD/examples/sample.oxv
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
apt() { $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" >/dev/null; }
bash tools/install_deps.sh gcc cmake pkg-config man-db python3-venv python3-pytest python3-dask python3-distributed \
    python3-mypy node-typescript chromium chromium-driver python3-selenium unzip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_equal() {  # what, actual, expected
    [ "$2" = "$3" ] || fail "$1 is '$2', expected '$3'"
}

check_artifact_versions() {
    local deb
    for package in "${packages[@]}"; do
        deb=$dist/${package}_${version}_$(dpkg --print-architecture).deb
        [ -f "$deb" ] || fail "no $deb"
        expect_equal "$package's version" "$(dpkg-deb -f "$deb" Version)" "$version"
    done
    compgen -G "$dist/oxv-$version-*.whl" >/dev/null || fail "no wheel of $version"
    expect_equal "the sdist's version" "$(tar -xzOf "$dist/oxv-$version.tar.gz" "oxv-$version/PKG-INFO" |
        sed -n 's/^Version: //p')" "$version"
    expect_equal "the npm package's version" "$(tar -xzOf "$dist/oxv-$version.tgz" package/package.json |
        node -e 'console.log(JSON.parse(require("fs").readFileSync(0)).version)')" "$version"
    for zip in "$dist"/*.zip; do
        [ -e "$zip" ] || continue
        [[ $(basename "$zip") == *"$version"* ]] || fail "$zip does not name $version"
        for program in oxvex oxvpack; do
            unzip -l "$zip" | grep -q "/bin/$program.exe$" || fail "$zip holds no bin/$program.exe"
        done
    done
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS)
    grep -q "^## $version " "$dist/CHANGES-$version.md"
}

# The paths below the system's trees, but dpkg's and apt's own state.
system_files() {
    find /usr /etc /opt /var/lib -xdev -path /var/lib/dpkg -prune -o -path /var/lib/apt -prune -o -print | sort
}

# Paths present now that were not before, less those another package owns
# (installed meanwhile by someone else on a shared machine).
left_behind() {  # the list from before
    system_files | comm -13 "$1" - | while read -r path; do
        dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
    done
}

check_installed_programs() {
    expect_equal "oxvex --version" "$(oxvex --version | awk 'NR == 1 { print $2 }')" "$version"
    (cd "$work" && oxvex t "$sample" >/dev/null)
    oxvpack "$work/packed.oxv" examples/sample >/dev/null
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && oxvex x -p "$work/packed.oxv" >/dev/null)
    diff -r examples/sample "$work/unpacked/examples/sample"
    expect_equal "oxvmount --version" "$(oxvmount --version | awk 'NR == 1 { print $2 }')" "$version"
    for page in "1 oxvex" "1 oxvpack" "1 oxvmount" "3 liboxv" "3 oxv_archive_open"; do
        # shellcheck disable=SC2086
        man -w $page >/dev/null || fail "no manual page $page"
    done
    MANPAGER=cat man 3 oxv_archive_open 2>/dev/null | grep -q liboxv ||
        fail "oxv_archive_open(3) does not lead to liboxv(3)"
    bash -c 'source /usr/share/bash-completion/completions/oxvex && complete -p oxvex' >/dev/null
}

check_installed_library() {
    expect_equal "pkg-config's oxv" "$(pkg-config --modversion oxv)" "$version"
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror examples/list_and_extract.c $(pkg-config --cflags --libs oxv) \
        -o "$work/list_pkg_config"
    readelf -d "$work/list_pkg_config" | grep -qF 'Shared library: [liboxv.so.2]'
    "$work/list_pkg_config" "$sample" >"$work/list_pkg_config.out"
    [ "$(grep -c ': OK$' "$work/list_pkg_config.out")" -eq "$(find examples/sample -type f | wc -l)" ] ||
        fail "the pkg-config program did not test every entry OK: $(cat "$work/list_pkg_config.out")"
    mkdir "$work/consumer"
    cat >"$work/consumer/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES C CXX)
find_package(oxv $version EXACT REQUIRED CONFIG)
add_executable(list_cmake $PWD/examples/list_and_extract.cpp)
target_link_libraries(list_cmake PRIVATE oxv::oxv_static)
END
    cmake -S "$work/consumer" -B "$work/consumer/build" >/dev/null
    cmake --build "$work/consumer/build" >/dev/null
    "$work/consumer/build/list_cmake" "$sample" >/dev/null
}

check_installed_python() {
    (cd "$work" && /usr/bin/python3 - "$sample" "$version" <<'END'
import importlib.metadata, sys
import oxv
assert oxv.__file__.startswith("/usr/lib/python3/dist-packages/"), oxv.__file__
assert oxv.__version__ == sys.argv[2] == importlib.metadata.version("oxv"), oxv.__version__
with oxv.open(sys.argv[1]) as archive:
    assert archive.testzip() is None and archive.namelist()
END
    )
}

# Installs the packages, checks them, keeps their programs for the wheel's
# tests in $work/tools (what conftest.py finds in a build directory), and
# purges them.
check_debian_packages() {
    local arch before
    arch=$(dpkg --print-architecture)
    for package in "${packages[@]}"; do
        ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed" ||
            fail "$package is installed already: this test installs and purges it"
    done
    before=$work/files-before
    system_files >"$before"
    local debs=("${packages[@]/%/_${version}_${arch}.deb}")
    (cd "$dist" && apt install --no-install-recommends "${debs[@]/#/./}")
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" | grep -q "install ok installed" || fail "$package did not install"
    done
    local status=0
    (set -e; check_installed_programs; check_installed_library; check_installed_python) || status=$?
    mkdir -p "$work/tools/tools"
    cp /usr/bin/oxvex "$work/tools/oxvex"
    cp /usr/bin/oxvpack "$work/tools/tools/oxvpack"
    apt purge "${packages[@]}"
    [ "$status" -eq 0 ] || fail "the installed packages failed their checks"
    left_behind "$before" >"$work/left"
    [ ! -s "$work/left" ] || fail "apt-get purge left behind: $(cat "$work/left")"
}

check_wheel() {
    local venv=$work/venv
    /usr/bin/python3 -m venv --system-site-packages "$venv"
    "$venv/bin/python" -m pip install -q --no-index "$dist"/oxv-"$version"-*.whl
    (cd "$work" && "$venv/bin/python" - "$venv" "$version" <<'END'
import importlib.metadata, sys
import oxv
assert oxv.__file__.startswith(sys.argv[1]), oxv.__file__
metadata = importlib.metadata.metadata("oxv")
assert metadata["Version"] == oxv.__version__ == sys.argv[2], metadata["Version"]
for field in ("Summary", "License", "Requires-Python", "Description-Content-Type"):
    assert metadata[field], field
assert "## Python" in metadata.get_payload(), "no description"
assert "License :: Free To Use But Restricted" in metadata.get_all("Classifier")
END
    )
    OXV_BUILD_DIR=$work/tools "$venv/bin/python" -m pytest -q -p no:cacheprovider python/tests
}

check_npm_package() {
    local project=$work/npm
    mkdir -p "$project"
    echo '{ "name": "scratch", "private": true, "type": "module" }' >"$project/package.json"
    (cd "$project" && npm install --offline --no-audit --no-fund --loglevel=error "$dist/oxv-$version.tgz")
    cat >"$project/read.mjs" <<'END'
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { bytesSource, verdictStatus } from 'oxv';
import { fileSource, loadOxvNode } from 'oxv/node';

const [archivePath, samples, version] = process.argv.slice(2);
const oxv = await loadOxvNode();
assert.equal(oxv.libraryVersion, version);
const source = fileSource(archivePath);
const tested = oxv.open(source).test();
source.close();
assert.equal(tested.failure, null);
assert.ok(tested.entries.length > 0);
for (const entry of tested.entries) assert.equal(entry.verdict.status, 'ok', entry.path);
const archive = oxv.open(bytesSource(readFileSync(archivePath)));
for (const entry of archive.list().entries) {
    const { bytes } = archive.extractOne(entry.index);
    assert.deepEqual(bytes, new Uint8Array(readFileSync(`${samples}/${entry.path}`)), entry.path);
}
assert.equal(verdictStatus(16), 'crc');
END
    node "$project/read.mjs" "$sample" "$PWD/examples/sample" "$version"
    cp "$sample" "$project/"
    /usr/bin/python3 tests/release/npm_page_check.py "$project" "$version" "$(find examples/sample -type f | wc -l)"
    cat >"$project/typed.ts" <<'END'
import { bytesSource, type Entry, errorGroup, errors, type Oxv, verdictStatus } from 'oxv';
import { fileSource, loadOxvNode } from 'oxv/node';

const oxv: Oxv = await loadOxvNode();
const source = fileSource('sample.oxv');
const entries: Entry[] = oxv.open(source, { salvage: true }).test().entries;
const statuses: string[] = entries.map((entry) => verdictStatus(entry.verdict?.code ?? 0));
const first: Uint8Array | null = oxv.open(bytesSource(new Uint8Array(0))).extractOne(0).bytes;
source.close();
console.log(statuses, first?.length, errorGroup(errors.crcMismatch));
END
    (cd "$project" && tsc --noEmit --strict --target es2022 --module nodenext --moduleResolution nodenext typed.ts)
}

# scripts/release.sh stops before building anything when a changelog's
# newest entry names a version other than the project's: each case changes
# one changelog in a copy of what the script reads first.
check_changelog_guard() {
    local case tree
    for case in CHANGELOG.md debian/changelog; do
        tree=$work/guard-${case//\//-}
        mkdir -p "$tree"
        cp --parents scripts/release.sh tools/install_deps.sh python/oxv_build.py CMakeLists.txt CHANGELOG.md \
            debian/changelog "$tree/"
        sed -i "0,/$version/s//$version.1/" "$tree/$case"
        if bash "$tree/scripts/release.sh" "$tree/out" >"$tree/log" 2>&1; then
            fail "release.sh built a release whose $case names $version.1"
        fi
        grep -q "names $version.1" "$tree/log" || fail "release.sh's refusal does not name $version.1: $(cat "$tree/log")"
        [ ! -e "$tree/out" ] || fail "release.sh refused the release but made its directory"
    done
}

check_changelog_guard
check_artifact_versions
check_debian_packages
check_wheel
check_npm_package
echo "release $version: every artifact checked"
