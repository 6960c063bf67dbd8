#!/usr/bin/env bash
# The test command: installs what is missing, checks that every C++ file is
# formatted as .clang-format says, builds spoolsend, and runs every
# test, first in the normal build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer; last, every fuzz target for a fixed number of
# runs with a fixed seed, about 20 seconds each, the same on every run
# (fuzz/run.sh without --fixed runs them longer, at random).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-format.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPOOLSEND_SANITIZE=OFF \
    -DSPOOLSEND_WERROR=ON -DSPOOLSEND_TESTS=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSPOOLSEND_SANITIZE=ON \
    -DSPOOLSEND_WERROR=ON -DSPOOLSEND_TESTS=ON
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ctest --output-on-failure -j "$jobs")

fuzz/run.sh --fixed all
