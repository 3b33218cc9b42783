#!/usr/bin/env bash
# Builds the libFuzzer target for saved settings (host state blocks and preset files) with clang
# and AddressSanitizer in build-fuzz/, seeds a corpus from the factory presets and runs it.
# Usage: tools/fuzz.sh [seconds, default 60] [extra libFuzzer options...]
# A crash leaves its input as build-fuzz/crash-*; replay it with
#   build-fuzz/tests/fuzz/QuellarStateFuzzer build-fuzz/crash-<id>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
jobs="${QUELLAR_JOBS:-3}"

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLAR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz --target QuellarStateFuzzer -j"$jobs"

# Seeds: every factory preset as a host block text (form 1) and as a preset file (form 2).
corpus=build-fuzz/corpus
mkdir -p "$corpus"
for preset in resources/embedded/*.vkpreset; do
    name="$(basename "$preset" .vkpreset | tr ' ' '_')"
    { printf '\001'; cat "$preset"; } > "$corpus/block-$name"
    { printf '\002'; cat "$preset"; } > "$corpus/file-$name"
done

cd build-fuzz
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    tests/fuzz/QuellarStateFuzzer -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -dict=../tests/fuzz/state.dict "$@" corpus
