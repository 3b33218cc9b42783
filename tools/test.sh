#!/usr/bin/env bash
# Installs what is missing, builds the test configuration and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs="$(nproc)"
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLAR_TESTS=ON
cmake --build build-tests -j"$jobs"
cd build-tests
ctest -j"$jobs" --output-on-failure
