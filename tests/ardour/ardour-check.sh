#!/usr/bin/env bash
# Loads the built Quellar VST3 in Ardour 7, a third-party host.
#   scan:    Ardour's VST3 scanner indexes the bundle; checks name, vendor, category, version
#            and channel counts.
#   session: scans, then a headless session (Dummy backend) plays a sine through Quellar on a
#            track, sets parameters and saves; a second process reloads it and checks them.
# Usage: ardour-check.sh scan|session <Quellar.vst3> <vendor>
set -euo pipefail

mode="$1" bundle="$2" vendor="$3"
here="$(cd "$(dirname "$0")" && pwd)"
ardourLibs=/usr/lib/ardour7
stepTimeout=90

for tool in "$ardourLibs/ardour-vst3-scanner" "$(command -v ardour7-lua || true)"; do
    if [ ! -x "$tool" ]; then echo "FAIL: Ardour 7 is not installed (tools/install-deps.sh --tests)"; exit 1; fi
done
if [ ! -d "$bundle" ]; then echo "FAIL: no bundle at $bundle"; exit 1; fi

# The scanner only looks in ~/.vst3 and keys its cache by path: give it a fresh home.
home="$(mktemp -d "${TMPDIR:-/tmp}/quellar-ardour.XXXXXX")"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/Quellar.vst3"
# Ardour trusts a cache entry only when it is newer than the module, to the second.
find "$HOME/.vst3/Quellar.vst3" -exec touch -d '1 minute ago' {} +

scan() {
    local log="$home/scan.log"
    if ! LD_LIBRARY_PATH="$ardourLibs" timeout -k 10 "$stepTimeout" \
            "$ardourLibs/ardour-vst3-scanner" -f -v "$HOME/.vst3/Quellar.vst3" >"$log" 2>&1; then
        cat "$log"; echo "FAIL: the VST3 scanner failed"; exit 1
    fi
    cat "$log"

    local info
    info="$(grep -o '<VST3Info [^>]*>' "$log" || true)"
    if [ "$(grep -c . <<<"$info")" -ne 1 ]; then echo "FAIL: the scanner did not report exactly one plug-in"; exit 1; fi

    local failed=0 expectation
    for expectation in 'name="Quellar"' "vendor=\"$vendor\"" 'category="Fx|Distortion"' 'version="1.0.0"' \
                       'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"' 'n_midi_outputs="0"'; do
        if ! grep -qF "$expectation" <<<"$info"; then echo "FAIL: the scanner reports no $expectation"; failed=1; fi
    done
    if ! ls "$HOME"/.cache/ardour7/vst/*.v3i >/dev/null 2>&1; then echo "FAIL: the scanner wrote no cache"; failed=1; fi
    return "$failed"
}

step() {
    local script="$1"
    echo "--- $script"
    local rc=0
    timeout -k 10 "$stepTimeout" ardour7-lua "$here/$script" "$here" "$home/sessions/check" check || rc=$?
    if [ "$rc" -ne 0 ]; then echo "FAIL: $script exited with $rc"; exit 1; fi
}

case "$mode" in
    scan)
        scan ;;
    session)
        scan >"$home/scan-output.log" || { cat "$home/scan-output.log"; exit 1; }
        mkdir -p "$home/sessions"
        step create-session.lua
        step reload-session.lua ;;
    *)
        echo "usage: $0 scan|session <Quellar.vst3> <vendor>"; exit 2 ;;
esac
echo "PASS"
