#!/usr/bin/env bash
# Line coverage of the whole test suite: builds the "coverage" preset (gcc --coverage,
# build/coverage), runs every test with ctest and prints gcovr's table of the project's
# sources with its summary; build/coverage/coverage.html has the same per line. gcovr comes
# from Debian and is installed when missing. It reports and judges nothing: no threshold.
#   tools/coverage.sh [ctest arguments...]     e.g. tools/coverage.sh -R Eml
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v gcovr >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq gcovr >/dev/null
fi
jobs="${LODRIX_JOBS:-$(nproc)}"
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs"
# Counts of an earlier run would add up with this one's.
find build/coverage -name '*.gcda' -delete
# The coverage test preset leaves out the one test that runs lodrix under a file-size
# limit: it would cut lodrix's own counts file short and spoil the counts of later runs.
ctest --preset coverage -j "$jobs" "$@" || echo "coverage: some tests failed; the report covers the run as it went"
# The product's sources only: tests, fuzz targets, benchmarks and generated files are left out.
gcovr --root . --object-directory build/coverage -j "$jobs" \
  --filter 'platform/' --filter 'codepage/' --filter 'kxmsg/' --filter 'server/' \
  --filter 'cli/' --filter 'demo/' --filter 'python/' \
  --exclude-directories 'build/coverage/CMakeFiles' --exclude-unreachable-branches --print-summary \
  --html-details build/coverage/coverage.html --txt -
