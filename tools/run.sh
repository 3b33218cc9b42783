#!/usr/bin/env bash
# Installs what building and running needs (not the test bench), builds Quellar in Release,
# installs the VST3 in ~/.vst3 and starts the standalone application when there is a display.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quellar.vst3"
cp -r build/Quellar_artefacts/Release/VST3/Quellar.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quellar.vst3"

# The standalone is a window: without a graphical desktop (over SSH, in a container) there is
# nothing to show it on.
if [ -z "${DISPLAY:-}" ]; then
    echo "The standalone application needs a graphical desktop, and DISPLAY is not set: not starting it."
    echo "Start it from a desktop session with build/Quellar_artefacts/Release/Standalone/Quellar,"
    echo "or load $HOME/.vst3/Quellar.vst3 in a VST3 host."
    exit 1
fi

exec build/Quellar_artefacts/Release/Standalone/Quellar
