#!/usr/bin/env bash
# Builds a release into one directory (dist/, or the one named): the Debian
# packages (checked by lintian), the Python sdist and the wheel built from
# it, the npm package of the JavaScript module, the Windows zip
# (scripts/windows_zip.sh), the release's entry of CHANGELOG.md, and
# SHA256SUMS over them all. Every artifact takes its version from
# project(oxvex VERSION ...) in CMakeLists.txt; the script stops before
# building anything when CHANGELOG.md's newest entry or debian/changelog's
# names another. Its intermediate files go to build-release/.
#
#   bash scripts/release.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-dist}")
python=/usr/bin/python3
work=$PWD/build-release

bash tools/install_deps.sh cmake g++ make dpkg-dev debhelper dh-python lintian fakeroot pybind11-dev python3-dev \
    libfuse3-dev pkg-config \
    python3-build

version=$("$python" python/oxv_build.py version)

# The newest entry of each changelog names the project's version.
check_changelogs() {
    local debian markdown
    debian=$(dpkg-parsechangelog -S Version)
    markdown=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' CHANGELOG.md | head -n 1)
    if [ "$debian" != "$version" ] || [ "$markdown" != "$version" ]; then
        echo "release $version: debian/changelog names $debian, CHANGELOG.md names ${markdown:-none}" >&2
        return 1
    fi
}

# Starts the output directory afresh; one that holds anything but an
# earlier release is left alone.
fresh_output() {
    if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/SHA256SUMS" ]; then
        echo "$out holds files but no SHA256SUMS: not a release directory, left alone" >&2
        return 1
    fi
    rm -rf "$out" "$work"
    mkdir -p "$out" "$work"
}

# dpkg-buildpackage writes its packages beside the source tree: the tree's
# tracked files are copied into build-release/ and built there. No debug
# symbol packages: the release ships the five packages alone.
build_debian_packages() {
    local tree=$work/debian/oxvex-$version
    mkdir -p "$tree"
    git ls-files -z | xargs -0 cp --parents -t "$tree"
    (cd "$tree" && DEB_BUILD_OPTIONS="noautodbgsym parallel=2" dpkg-buildpackage -us -uc -b >"$work/debian.log" 2>&1) ||
        { tail -n 40 "$work/debian.log" >&2; return 1; }
    lintian --fail-on error,warning "$work/debian/oxvex_${version}_"*.changes
    cp "$work/debian/"*.deb "$out/"
}

# The sdist, and the wheel that python -m build makes from it.
build_python_packages() {
    CMAKE_BUILD_PARALLEL_LEVEL=2 "$python" -m build --no-isolation --outdir "$out" python >"$work/python.log" 2>&1 ||
        { tail -n 40 "$work/python.log" >&2; return 1; }
}

# The module's files and web/lib's manifest, given the version, packed by npm.
build_npm_package() {
    bash web/build.sh >"$work/web.log" 2>&1 || { tail -n 40 "$work/web.log" >&2; return 1; }
    local package=$work/npm
    mkdir -p "$package"
    cp web/lib/package.json web/lib/README.md web/lib/oxv.mjs web/lib/oxv_node.mjs web/lib/*.d.ts LICENSE \
        build-wasm/web/oxv_module.mjs build-wasm/web/oxv_module.wasm build-wasm/web/oxv_errors.mjs "$package/"
    (cd "$package" && npm pkg set version="$version" && npm pack --silent --pack-destination "$out" >/dev/null)
}

# With OXV_WINDOWS_ZIP=if-built (run_tests.sh dist sets it) the zip is made
# only from a MinGW build already in build-windows/, which then costs links
# alone; otherwise the zip's own build comes first.
build_windows_zip() {
    if [ "${OXV_WINDOWS_ZIP:-}" = if-built ] && [ ! -f build-windows/CMakeCache.txt ]; then
        echo "Windows zip skipped: no build-windows/ (bash run_tests.sh windows makes it)"
    else
        bash scripts/windows_zip.sh "$out"
    fi
}

# The newest entry of CHANGELOG.md, the release's own.
write_release_notes() {
    awk '/^## / { entries++ } entries == 1' CHANGELOG.md >"$out/CHANGES-$version.md"
}

check_changelogs
fresh_output
echo "release $version into $out"
build_debian_packages
build_python_packages
build_npm_package
build_windows_zip
write_release_notes
(cd "$out" && sha256sum -- * >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" SHA256SUMS)
ls -l "$out"
