#!/usr/bin/env bash
# Runs a test that draws on an X display of its own: the launcher of every CTest test labelled "gui".
#
# scripts/test.sh starts a pool of Xvfb displays and gives CTest a resource specification naming them
# (scripts/xvfb.sh); CTest then hands each test that asks for an "x_display" one display at a time
# (CTEST_RESOURCE_GROUP_0_X_DISPLAY="id:<number>,slots:1"), and this sets DISPLAY to it. Such tests move
# the pointer and take the keyboard focus, so a display serves one of them at a time: without an
# allocation (ctest run without the specification) the test waits for the display's lock, taken here
# for the test's whole life and released when it ends or dies. Listing a program's tests
# (--gtest_list_tests) needs no display and takes nothing.
#
# Usage: x_display_slot.sh <command> [arguments...]
set -euo pipefail
for argument in "$@"; do
    [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done
allocation="${CTEST_RESOURCE_GROUP_0_X_DISPLAY:-}"
if [ -n "$allocation" ]; then
    number="${allocation#id:}"
    number="${number%%,*}"
    export DISPLAY=":$number"
fi
if [ -n "${DISPLAY:-}" ] && command -v flock >/dev/null 2>&1; then
    lock="/tmp/marivane-display-$(printf '%s' "$DISPLAY" | tr -cd '0-9').lock"
    exec 9>>"$lock"
    flock 9
fi
exec "$@"
