# Read by CTest (never by CMake's configure step) in every build directory a CI step runs tests in:
# with MARIVANE_CI_INJECT_FAILURE naming this step ("main", "tsan" or "sanitize"), the step gets one
# test more, "ci.injected_failure", which fails. It shows that a failing test in any step fails the
# whole run (scripts/test.sh), by hand or from the scripts' own test (tests/ci/ci_self_test.sh).
# With MARIVANE_CI_INJECT_SKIP naming this step, the step gets two tests that skip, one the way a
# GoogleTest test does (its output says "[  SKIPPED ]") and one by exit code 77: a skip CI does not
# expect, which counts as a failure (tests/ci/expected-skips.txt).
# The including file sets MARIVANE_CI_STEP.
if(DEFINED ENV{MARIVANE_CI_INJECT_FAILURE} AND "$ENV{MARIVANE_CI_INJECT_FAILURE}" STREQUAL "${MARIVANE_CI_STEP}")
    add_test(ci.injected_failure "/bin/sh" "-c" "echo 'ci.injected_failure: a failure injected into the ${MARIVANE_CI_STEP} step'; exit 1")
    set_tests_properties(ci.injected_failure PROPERTIES LABELS ci)
endif()
if(DEFINED ENV{MARIVANE_CI_INJECT_SKIP} AND "$ENV{MARIVANE_CI_INJECT_SKIP}" STREQUAL "${MARIVANE_CI_STEP}")
    add_test(ci.injected_skip_gtest "/bin/sh" "-c" "echo 'a skip injected into the ${MARIVANE_CI_STEP} step'; echo '[  SKIPPED ] ci.injected_skip_gtest'")
    set_tests_properties(ci.injected_skip_gtest PROPERTIES LABELS ci SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    add_test(ci.injected_skip_77 "/bin/sh" "-c" "echo 'a skip injected into the ${MARIVANE_CI_STEP} step'; exit 77")
    set_tests_properties(ci.injected_skip_77 PROPERTIES LABELS ci SKIP_RETURN_CODE 77)
endif()
