#!/usr/bin/env bash
# Builds Lodrix (release with debug info) and runs every test.
#   tools/test.sh          the default build
#   tools/test.sh asan     the AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
tools/install-deps.sh
extra=()
[ "${LODRIX_WERROR:-OFF}" = "ON" ] && extra+=(-DLODRIX_WERROR=ON)
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
