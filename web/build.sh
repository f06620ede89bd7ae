#!/usr/bin/env bash
# Builds the browser page into build-web/page: the WebAssembly module of
# liboxv (emscripten), the JavaScript module over it, the page and the zip
# library it bundles from web/node_modules (pinned in web/package-lock.json).
# Serve the folder with any static server, e.g.
#   python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web/page
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh cmake make emscripten nodejs
command -v npm >/dev/null || bash tools/install_deps.sh npm

# The wasm preset builds the decode core with emscripten in build-wasm/;
# its linker loads its JavaScript tools from Debian's node modules.
cmake --preset wasm >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build --preset wasm -j2 --target oxv_module

(cd web && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)

page=build-web/page
rm -rf "$page"
mkdir -p "$page"
cp web/page/* web/lib/*.mjs build-wasm/web/oxv_module.mjs build-wasm/web/oxv_module.wasm build-wasm/web/oxv_errors.mjs \
    "$page"/
cp web/node_modules/fflate/esm/browser.js "$page"/fflate.mjs
cp web/node_modules/fflate/LICENSE "$page"/fflate.LICENSE
echo "page: $page/index.html"
