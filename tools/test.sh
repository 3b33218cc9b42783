#!/usr/bin/env bash
# Installs what is missing of the build and test sets, builds the test configuration and runs the whole test suite, then
# cross-builds for Windows and runs the Windows checks under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --tests

jobs="$(nproc)"
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLAR_TESTS=ON
cmake --build build-tests -j"$jobs"
(cd build-tests && ctest -j"$jobs" --output-on-failure)

# The Windows leg, after the Linux checks: the cross-build and its checks under Wine, which
# compare the Windows module's output with the Linux build's above.
tools/build-windows.sh --check
