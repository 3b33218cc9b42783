#!/usr/bin/env bash
# Cross-builds Quellar for 64-bit Windows with MinGW-w64, from the same CMakeLists.txt as Linux:
#   build-windows/Quellar_artefacts/Release/VST3/Quellar.vst3      (the VST3 bundle)
#   build-windows/Quellar_artefacts/Release/Standalone/Quellar.exe (the standalone application)
# Runtime and codecs are linked in: both need nothing but Windows itself.
#
# Usage: tools/build-windows.sh [--check]
#   --check  also builds the Windows host check and runs the Windows checks under Wine
#            (tests/windows), comparing the module's output with the Linux test build in
#            build-tests/, which tools/test.sh builds first.
#
# Run tools/install-deps.sh --tests once before. The codec libraries are built here rather than by the
# install script: they need no root and belong to the build tree (build-windows/codecs, built
# once, then reused).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

jobs="${JOBS:-$(nproc)}"
build="$PWD/build-windows"
linux_build="$PWD/build-tests"

timed() {
  local started=$SECONDS
  "$@"
  echo "--- $(( SECONDS - started )) s: $*"
}

timed tools/windows/build-codecs.sh "$build/codecs"

configure=(
  -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/windows/mingw-w64-x86_64.cmake"
  -DQUELLAR_CODECS_PREFIX="$build/codecs"
  -DCMAKE_BUILD_TYPE=Release
  -DQUELLAR_TESTS=ON
)
if [ "$check" -eq 1 ]; then
  if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    echo "The Windows checks compare with the Linux test build: build $linux_build first (tools/test.sh)." >&2
    exit 1
  fi
  configure+=(-DQUELLAR_LINUX_BUILD_DIR="$linux_build")
fi
cmake -S . -B "$build" "${configure[@]}" > /dev/null

if [ "$check" -eq 1 ]; then
  timed cmake --build "$build" -j"$jobs"
  cd "$build"
  timed ctest -j"$jobs" --output-on-failure
else
  timed cmake --build "$build" -j"$jobs" --target Quellar_VST3 Quellar_Standalone
  echo "Built $build/Quellar_artefacts/Release/VST3/Quellar.vst3"
  echo "  and $build/Quellar_artefacts/Release/Standalone/Quellar.exe"
fi
