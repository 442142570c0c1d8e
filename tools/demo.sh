#!/usr/bin/env bash
# Installs what is missing, builds Lodrix and shows the bundled sample messages.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target lodrix
build/default/cli/lodrix show samples/*
