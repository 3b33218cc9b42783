#!/usr/bin/env bash
# Rebuilds the generated embedded data (factory presets, cabinet impulse responses, pictures)
# into resources/embedded. Usage: tools/generate-resources.sh [presets|cabinets|pictures|all]
# The pictures depend on the installed DejaVu fonts: commit the bytes it writes.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-generator -DCMAKE_BUILD_TYPE=Release -DQUELLAR_RESOURCE_GENERATOR=ON >/dev/null
cmake --build build-generator --target QuellarResourceGenerator -j"$(nproc)"
build-generator/tools/resource-generator/QuellarResourceGenerator_artefacts/Release/QuellarResourceGenerator \
    resources/embedded "${1:-all}"
