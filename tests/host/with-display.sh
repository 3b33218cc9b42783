#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a light window manager (the framework's
# windows expect the atoms a window manager provides), then stops both.
# Usage: with-display.sh <command> [arguments...]
set -uo pipefail

for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps.sh --tests)"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quellar-display.XXXXXX")"
pids=()
cleanup() {
    local i
    for (( i = ${#pids[@]} - 1; i >= 0; --i )); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display number of Xvfb's own choosing, so that parallel runs never share one.
exec {displayFd}<> <(:)
Xvfb -displayfd "$displayFd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$displayFd" displayNumber || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
exec {displayFd}>&-
export DISPLAY=":$displayNumber"

HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

# The window manager is up once it owns the screen's selection.
for (( tries = 50; tries > 0; --tries )); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

"$@"
