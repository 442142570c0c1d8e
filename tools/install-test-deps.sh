#!/usr/bin/env bash
# Installs what the tests need on Debian 12 beside what building needs (both, skipping
# what is there): GoogleTest and Google Benchmark; clang for the fuzz targets; Python (with
# its headers and pybind11, for the Python module) and
# tnef for the corpus oracles; valgrind; and the programs that read the .msg files we
# write in the interop test: python3-olefile, msgconvert (libemail-outlook-message-perl)
# (with Email::Address, which the msgconvert command itself needs) and Apache POI with a
# headless JDK; html5lib and Chromium for the HTML reports.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" \
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev \
  python3 python3-dev pybind11-dev python3-pybind11 tnef valgrind \
  python3-olefile libemail-outlook-message-perl libemail-address-perl libapache-poi-java \
  default-jdk-headless python3-html5lib chromium
