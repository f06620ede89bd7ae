#!/usr/bin/env bash
# Tests the browser page: builds it (web/build.sh), packs the archives of
# web/tests/make_fixtures.sh with the native build's oxvpack, and runs the
# JavaScript module's tests under Node and the page's in headless Chromium,
# both against the native build's oxvex. Screenshots of the filled page are
# left in build-web/artifacts.
#
#   bash web/test.sh [NATIVE_BUILD]   (default build/, where run_tests.sh web
#                                      builds oxvex and oxvpack)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
bash web/build.sh
fixtures=build-web/fixtures
bash web/tests/make_fixtures.sh "$native/tools/oxvpack" "$fixtures"
OXV_WEB_PAGE=build-web/page OXV_WEB_FIXTURES=$fixtures OXVEX=$native/oxvex \
    node web/tests/node_test.mjs

bash tools/install_deps.sh chromium chromium-driver python3-selenium unzip
/usr/bin/python3 web/tests/browser_test.py build-web/page "$fixtures" "$native/oxvex" build-web/artifacts
