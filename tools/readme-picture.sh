#!/usr/bin/env bash
# Takes the README's picture of the editor: starts the standalone application, as a new user
# first meets it (a fresh home, no settings), on a virtual display with a light window manager,
# and writes a screenshot of its window, scaled down, to docs/editor.png. Commit the bytes it
# writes: fonts differ between machines.
# Usage: tools/readme-picture.sh [standalone]   (by default the Release build of tools/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

app="${1:-build/Quellar_artefacts/Release/Standalone/Quellar}"
out="docs/editor.png"
[ -x "$app" ] || { echo "no standalone at $app: build it first (tools/run.sh), or name it"; exit 1; }
for tool in Xvfb openbox xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh --tests)"; exit 1; }
done

# On a virtual display of its own with a light window manager, as the on-screen tests run.
if [ -z "${QUELLAR_PICTURE_ON_DISPLAY:-}" ]; then
    QUELLAR_PICTURE_ON_DISPLAY=1 tests/host/with-display.sh "$0" "$app"
    exit
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quellar-picture.XXXXXX")"
pids=()
cleanup() {
    local i
    for (( i = ${#pids[@]} - 1; i >= 0; --i )); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME"
# No JACK server of the machine's: the standalone takes its first ALSA device, as on a desktop.
export JACK_DEFAULT_SERVER="quellar-picture-$$" JACK_NO_START_SERVER=1

"$app" >"$work/app.log" 2>&1 &
appPid=$!
pids+=("$appPid")

windowId=""
for (( tries = 200; tries > 0; --tries )); do
    windowId="$(xdotool search --onlyvisible --pid "$appPid" --name '^Quellar$' 2>/dev/null | head -1 || true)"
    [ -n "$windowId" ] && break
    sleep 0.1
done
[ -n "$windowId" ] || { echo "no window appeared"; cat "$work/app.log"; exit 1; }
sleep 3   # first paints, the meters' timer, the audio device

mkdir -p "$(dirname "$out")"
import -window "$windowId" "$work/full.png"
# Half size in 128 colours, without metadata: a picture for a page, kept small in the repository.
convert "$work/full.png" -resize 50% -strip -colors 128 "PNG8:$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
