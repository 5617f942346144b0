# An X display for the tests that draw (windows, alerts, OpenGL through Mesa llvmpipe), for scripts that
# source this file and then call `marivane_start_xvfb [count]`: it starts Xvfb with GLX on the first free
# display number from 99 up, waits until it accepts clients, exports DISPLAY, and stops that server (by
# its process id) when the sourcing shell exits.
#
# With a count, it also starts that many more displays for the tests labelled "gui", which each need a
# display of their own (they move the pointer and take the focus), and writes a CTest resource
# specification naming them ("x_display", one slot each) to the file exported as
# MARIVANE_CTEST_RESOURCE_SPEC: ctest --resource-spec-file "$MARIVANE_CTEST_RESOURCE_SPEC" then runs that
# many of them at once, each on its own display (tests/support/x_display_slot.sh).
#
# Without Xvfb installed (a machine where scripts/setup.sh has not run) it says so and returns 0 with
# DISPLAY unset: the GUI tests then skip with a message. With Xvfb installed a display must come up:
# MARIVANE_REQUIRE_DISPLAY=1 is exported (a GUI test program without a display then fails instead of
# skipping) and a server that cannot be started is an error (return 1).

MARIVANE_XVFB_PIDS=()

# marivane_xvfb_server: starts one server on the first free number; sets marivane_xvfb_number.
marivane_xvfb_server() {
    local number pid log
    for number in $(seq 99 250); do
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
            MARIVANE_XVFB_PIDS+=("$pid")
            marivane_xvfb_number=$number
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

marivane_start_xvfb() {
    local count="${1:-0}"
    unset MARIVANE_CTEST_RESOURCE_SPEC
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "xvfb: Xvfb is not installed (scripts/setup.sh installs it); the GUI tests are skipped" >&2
        unset DISPLAY
        return 0
    fi
    export MARIVANE_REQUIRE_DISPLAY=1
    trap 'kill "${MARIVANE_XVFB_PIDS[@]}" 2>/dev/null || true; rm -f "${MARIVANE_CTEST_RESOURCE_SPEC:-}"' EXIT
    marivane_xvfb_server || return 1
    export DISPLAY=":${marivane_xvfb_number}"
    [ "$count" -gt 0 ] || return 0
    local ids=() i
    for ((i = 0; i < count; i++)); do
        marivane_xvfb_server || return 1
        ids+=("{\"id\":\"${marivane_xvfb_number}\",\"slots\":1}")
    done
    MARIVANE_CTEST_RESOURCE_SPEC="$(mktemp --suffix=.json)"
    printf '{"version":{"major":1,"minor":0},"local":[{"x_display":[%s]}]}\n' \
        "$(IFS=,; echo "${ids[*]}")" >"$MARIVANE_CTEST_RESOURCE_SPEC"
    export MARIVANE_CTEST_RESOURCE_SPEC
    echo "xvfb: ${count} displays for the GUI tests (${MARIVANE_CTEST_RESOURCE_SPEC})" >&2
}
