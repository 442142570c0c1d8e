#!/usr/bin/env bash
# Installs what building and testing need (tools/install-test-deps.sh, which covers
# tools/install-deps.sh), builds Lodrix and runs every test.
#   tools/test.sh          the default build (release with debug info), with the interop
#                          test: the .msg files we write, read by python3-olefile,
#                          msgconvert and Apache POI
#   tools/test.sh asan     the AddressSanitizer + UndefinedBehaviorSanitizer build (no
#                          interop test)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
tools/install-test-deps.sh
extra=()
[ "${LODRIX_WERROR:-OFF}" = "ON" ] && extra+=(-DLODRIX_WERROR=ON)
# In the default build the interop test must run: missing readers stop the configure step.
[ "$preset" = "default" ] && extra+=(-DLODRIX_INTEROP=ON)
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
