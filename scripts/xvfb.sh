#!/usr/bin/env bash
# An X display for the tests that draw (windows, alerts, OpenGL through Mesa llvmpipe), for scripts that
# source this file and then call `marivane_start_xvfb`: it starts Xvfb with GLX on the first free
# display number from 99 up, waits until it accepts clients, exports DISPLAY, and stops that server (by
# its process id) when the sourcing shell exits.
#
# Without Xvfb installed (a machine where scripts/setup.sh has not run) it says so and returns 0 with
# DISPLAY unset: the GUI tests then skip with a message. With Xvfb installed a display must come up:
# MARIVANE_REQUIRE_DISPLAY=1 is exported (a GUI test program without a display then fails instead of
# skipping) and a server that cannot be started is an error (return 1).
marivane_start_xvfb() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "xvfb: Xvfb is not installed (scripts/setup.sh installs it); the GUI tests are skipped" >&2
        unset DISPLAY
        return 0
    fi
    export MARIVANE_REQUIRE_DISPLAY=1
    local number pid log
    for number in $(seq 99 180); do
        # A lock or socket of another server (another test run, a desktop) marks the number as taken.
        if [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; then
            continue
        fi
        log="$(mktemp)"
        Xvfb ":${number}" -screen 0 1280x800x24 +extension GLX +render -noreset -nolisten tcp >"$log" 2>&1 &
        pid=$!
        for _ in $(seq 1 100); do
            [ -e "/tmp/.X11-unix/X${number}" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${number}" ]; then
            rm -f "$log"
            export DISPLAY=":${number}"
            MARIVANE_XVFB_PID="$pid"
            trap 'kill "$MARIVANE_XVFB_PID" 2>/dev/null || true' EXIT
            echo "xvfb: display :${number} (Xvfb process ${pid})" >&2
            return 0
        fi
        # Lost a race for this number, or the server failed: try the next one.
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -f "$log"
    done
    echo "xvfb: no Xvfb display could be started" >&2
    return 1
}
