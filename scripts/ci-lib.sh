# Shared by scripts/test.sh, scripts/tsan.sh and scripts/sanitize.sh (sourced, never run): counting
# CTest runs and timing steps. The sourcing script sets `root` (the repository) first.
#
# Counting: every check a step runs adds to ci_passed, ci_failed and ci_skipped; ci_summary prints the
# step's line "<step>: P passed, F failed, S skipped", which scripts/test.sh adds up.
# A skipped test is shown with its reason. A skip CI does not expect (tests/ci/expected-skips.txt lists
# the ones it does, per step) counts as a failure; MARIVANE_STRICT_SKIPS=0 counts every skip as skipped
# (a developer's run on a machine that lacks something CI has).
#
# Timing: ci_time <name> <command>... runs a command and prints "time: <name> M:SS, processor S s" when
# it ends (whatever its status), and records the step in MARIVANE_CI_TIMES (a file) when that is set, so
# scripts/test.sh prints every step's time together at its end. The processor time is the user and
# system time of the processes the step started and waited for (the compilers, the tests): on a machine
# of N cores a run takes at least the sum over its steps divided by N. A process the calling shell started
# earlier and reaps during the step counts too: the sanitizer tests' figure holds the fuzz targets that
# run beside them.

ci_passed=0
ci_failed=0
ci_skipped=0

# ci_count <passed> <failed> <skipped>
ci_count() {
    ci_passed=$((ci_passed + $1))
    ci_failed=$((ci_failed + $2))
    ci_skipped=$((ci_skipped + $3))
}

# ci_ctest <step> <build directory> <ctest arguments>...
# (ci_report_tag, when set, goes into the report's file name: two runs of one step at once.)
# One CTest run in the build directory (its output on standard output), counted from its JUnit report
# (scripts/ctest-counts.awk). A run that ended with a non-zero status but without a failed test (no tests
# found, a test program that cannot list its tests, CTest itself failing) counts one failure, and so
# does a run that left no report.
ci_ctest() {
    local step=$1 dir=$2
    shift 2
    local report="$dir/ctest-$step${ci_report_tag:-}-report.xml" status counts line resources=()
    rm -f "$report"
    # The displays of scripts/xvfb.sh, one GUI test on each at a time.
    if [ -n "${MARIVANE_CTEST_RESOURCE_SPEC:-}" ] && [ -f "$MARIVANE_CTEST_RESOURCE_SPEC" ]; then
        resources=(--resource-spec-file "$MARIVANE_CTEST_RESOURCE_SPEC")
    fi
    set +e
    (cd "$dir" && ctest --output-on-failure --no-tests=error --test-output-size-passed 65536 \
        --output-junit "$report" "${resources[@]}" "$@")
    status=$?
    set -e
    if [ ! -s "$report" ]; then
        echo "$step: CTest left no report ($report)"
        ci_count 0 1 0
        return 0
    fi
    counts=$(awk -v step="$step" -v strict="${MARIVANE_STRICT_SKIPS:-1}" -f "$root/scripts/ctest-counts.awk" \
        "$root/tests/ci/expected-skips.txt" "$report")
    # Every line but the counts is shown; the last counts line is the run's (builtins only: no process).
    local entry
    line=
    while IFS= read -r entry; do
        case "$entry" in
        "counts: "*) line=${entry#counts: } ;;
        *) printf '%s\n' "$entry" ;;
        esac
    done <<<"$counts"
    local passed failed skipped
    read -r passed failed skipped <<<"${line:-0 1 0}"
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        echo "$step: CTest ended with status $status without a failed test"
        failed=1
    fi
    ci_count "$passed" "$failed" "$skipped"
}

# ci_summary <step>: the step's summary line.
ci_summary() {
    echo "$1: $ci_passed passed, $ci_failed failed, $ci_skipped skipped"
}

# ci_minutes <seconds>: "M:SS".
ci_minutes() {
    printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# ci_cpu_seconds: sets ci_cpu to the processor time (user and system, whole seconds) of this shell and
# the processes it has waited for so far: utime, stime, cutime and cstime (fields 14 to 17) of
# /proc/<this shell>/stat, in Linux's clock ticks of a hundredth of a second, read with builtins alone
# (a step's timing started no process of its own: each costs 25 to 50 ms of processor time here).
ci_cpu_seconds() {
    local stat fields
    read -r stat </proc/"$BASHPID"/stat
    # After the command name in parentheses: the state (field 3) comes first.
    read -r -a fields <<<"${stat##*) }"
    ci_cpu=$(((fields[11] + fields[12] + fields[13] + fields[14] + 50) / 100))
}

# ci_time <name> <command>...: runs the command, prints its time and returns its status.
ci_time() {
    local name=$1 start end status cpu_start cpu
    shift
    start=$EPOCHSECONDS
    ci_cpu_seconds
    cpu_start=$ci_cpu
    set +e
    "$@"
    status=$?
    set -e
    end=$EPOCHSECONDS
    ci_cpu_seconds
    cpu=$((ci_cpu - cpu_start))
    echo "time: $name $(ci_minutes $((end - start))), processor $cpu s"
    if [ -n "${MARIVANE_CI_TIMES:-}" ]; then
        echo "$name $start $end $cpu" >>"$MARIVANE_CI_TIMES"
    fi
    return "$status"
}
