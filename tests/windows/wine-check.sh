#!/usr/bin/env bash
# Checks of the Windows build under Wine. WINEPREFIX, WINEDLLOVERRIDES, WINEDEBUG and HOME come
# from the test's environment (tests/windows/CMakeLists.txt).
#   prefix [headless]:   makes a fresh Wine prefix; headless: with Wine's null display driver,
#                        so that programs without a display can still make windows (the
#                        framework's message window, through which every timer of the module
#                        fires, is one).
#   binaries MODULE EXE: the module exports the VST3 entry points, and both import nothing but
#                        Windows' own DLLs (those a Windows system folder has).
#   standalone EXE PNG:  starts the standalone on the display of tests/host/with-display.sh,
#                        waits for its window, saves a screenshot and checks that it was drawn.
#   startup HOST MODULE: with startup settings in the user's roaming application data folder,
#                        the host check sees a new instance start from them.
set -euo pipefail

: "${WINEPREFIX:?the Wine prefix comes from the test environment}"
fail() { echo "FAIL: $*"; exit 1; }
mode="${1:-}"

case "$mode" in
prefix)
    # A server left from an earlier run of this prefix would serve the new one from the old.
    wineserver --kill 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$HOME"
    # The 32-bit half of Wine is not installed, so wineboot reports a missing syswow64 program.
    wineboot --init 2>&1 | grep -v -e syswow64 -e "has been updated" -e "created the configuration" || true
    wineserver --wait
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || fail "the Wine prefix was not made"
    if [ "${2:-}" = headless ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null || fail "could not choose the null display driver"
        wineserver --wait
    fi
    echo "Wine prefix ready: $WINEPREFIX"
    ;;

binaries)
    module="$2" exe="$3"
    objdump=x86_64-w64-mingw32-objdump
    system32="$WINEPREFIX/drive_c/windows/system32"
    [ -d "$system32" ] || fail "no Wine prefix at $WINEPREFIX"
    problems=0

    exports="$("$objdump" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')"
    for entry in GetPluginFactory InitDll ExitDll; do
        if grep -qw "$entry" <<<"$exports"; then
            echo "$(basename "$module") exports $entry"
        else
            echo "FAIL: $module does not export $entry"
            problems=$((problems + 1))
        fi
    done

    for binary in "$module" "$exe"; do
        imports="$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu)"
        [ -n "$imports" ] || { echo "FAIL: no import table read from $binary"; problems=$((problems + 1)); }
        for dll in $imports; do
            if [ -n "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
                echo "$(basename "$binary") imports $dll (Windows)"
            else
                echo "FAIL: $(basename "$binary") imports $dll, which Windows does not have: link it statically"
                problems=$((problems + 1))
            fi
        done
    done
    [ "$problems" -eq 0 ] || fail "$problems problem(s)"
    echo "PASS"
    ;;

standalone)
    # On the display that tests/host/with-display.sh gives.
    exe="$2" screenshot="$3"
    : "${DISPLAY:?run under tests/host/with-display.sh}"
    for tool in xdotool import convert; do
        command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps.sh --tests)"
    done
    log="$(mktemp "${TMPDIR:-/tmp}/quellar-wine.XXXXXX")"
    wine "$exe" >"$log" 2>&1 &
    appPid=$!
    stop() {
        kill "$appPid" 2>/dev/null || true
        for (( tries = 50; tries > 0; --tries )); do kill -0 "$appPid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$appPid" 2>/dev/null || true
        wait "$appPid" 2>/dev/null || true
        rm -f "$log"
    }
    trap stop EXIT
    ended() { cat "$log"; fail "the standalone ended by itself"; }

    windowId=""
    for (( tries = 600; tries > 0; --tries )); do
        windowId="$(xdotool search --onlyvisible --name '^Quellar$' 2>/dev/null | head -1)" || true
        [ -n "$windowId" ] && break
        kill -0 "$appPid" 2>/dev/null || ended
        sleep 0.1
    done
    [ -n "$windowId" ] || { cat "$log"; fail "no visible window named Quellar appeared within 60 s"; }

    # Wine under Xvfb paints a window once and never again; give that first paint time.
    sleep 5
    kill -0 "$appPid" 2>/dev/null || ended
    mkdir -p "$(dirname "$screenshot")"
    import -window "$windowId" "$screenshot" || fail "could not take a screenshot"
    spread="$(convert "$screenshot" -colorspace Gray -format '%[fx:standard_deviation]' info:)"
    awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the window is blank (grey spread $spread)"
    echo "screenshot: $screenshot ($(identify -format '%wx%h' "$screenshot"), grey spread $spread)"
    echo "PASS"
    ;;

startup)
    host="$2" module="$3"
    roaming="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
    [ -d "$roaming" ] || fail "no roaming application data folder at $roaming"
    settings="$roaming/Quellar/Startup settings.xml"
    trap 'rm -rf "$roaming/Quellar"' EXIT
    mkdir -p "$(dirname "$settings")"
    cat >"$settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS irPath="" tunerRef="440.0"><PARAM id="gain" value="2.5"/><PARAM id="cabModel" value="3.0"/><PARAM id="delayOn" value="1.0"/></PARAMETERS>
SETTINGS
    wine "$host" "$module" --expect-value gain 2.5 --expect-value cabModel 3 --expect-value delayOn 1
    ;;

*)
    echo "usage: $0 prefix [headless] | binaries MODULE EXE | standalone EXE SCREENSHOT | startup HOST MODULE" >&2
    exit 2
    ;;
esac
