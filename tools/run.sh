#!/usr/bin/env bash
# Installs what building and running needs (not the test bench), builds Quellar in Release,
# installs the VST3 in ~/.vst3 and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quellar.vst3"
cp -r build/Quellar_artefacts/Release/VST3/Quellar.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quellar.vst3"

exec build/Quellar_artefacts/Release/Standalone/Quellar
