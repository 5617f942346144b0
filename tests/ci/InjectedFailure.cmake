# Read by CTest (never by CMake's configure step) in every build directory a CI step runs tests in:
# with MARIVANE_CI_INJECT_FAILURE naming this step ("main", "tsan" or "sanitize"), the step gets one
# test more, "ci.injected_failure", which fails. It shows that a failing test in any step fails the
# whole run (scripts/test.sh), by hand or from the scripts' own test (tests/ci/ci_self_test.sh).
# The including file sets MARIVANE_CI_STEP.
if(DEFINED ENV{MARIVANE_CI_INJECT_FAILURE} AND "$ENV{MARIVANE_CI_INJECT_FAILURE}" STREQUAL "${MARIVANE_CI_STEP}")
    add_test(ci.injected_failure "/bin/sh" "-c" "echo 'ci.injected_failure: a failure injected into the ${MARIVANE_CI_STEP} step'; exit 1")
    set_tests_properties(ci.injected_failure PROPERTIES LABELS ci)
endif()
