#!/usr/bin/env bash
# Measures the processor time (user and system, with every child process and thread) of each test of a
# build tree's CTest run, and prints the most expensive ones. A developer's tool: CI never runs it.
#
# Each test runs as CTest would run it (its command, working directory and environment from
# `ctest --show-only=json-v1`) under /usr/bin/time, several at once. Every runner has an Xvfb display of
# its own (scripts/xvfb.sh), handed to the tests labelled "gui" as CTest hands them one
# (CTEST_RESOURCE_GROUP_0_X_DISPLAY) and set as DISPLAY for the others; as one display serves one test
# at a time, the X server's own processor time during a test is that test's, and is shown beside it.
# Processor time holds up well under load, wall time does not: the wall column is for orientation only.
#
# The run stands in for a machine of --cores processors (default 2, the CI machine's): MARIVANE_JOBS
# and Mesa's LP_NUM_THREADS (llvmpipe's rendering threads, one per processor by default) are set to it.
#
# Usage: scripts/ctest-cpu.sh [-j runners] [-R regex] [-E regex] [-L regex] [-n top] [--cores N]
#                             [-o results.tsv] [build directory]
#   -j  tests run at once (default 4)     -R/-E  test names to include/exclude (Python regexes, search)
#   -L  labels to include (regex)         -n     rows of the table (default 40)
#   -o  every test's figures, tab-separated: name, result (pass, fail, skip, timeout), wall s, user s,
#       system s, X server s
# The build directory defaults to build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runners=4 include= exclude= labels= top=40 cores=2 output= build="$root/build"
while [ $# -gt 0 ]; do
    case "$1" in
    -j) runners=$2; shift 2 ;;
    -R) include=$2; shift 2 ;;
    -E) exclude=$2; shift 2 ;;
    -L) labels=$2; shift 2 ;;
    -n) top=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    -o) output=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ctest-cpu: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
[ -x /usr/bin/time ] || { echo "ctest-cpu: /usr/bin/time is not installed (apt-get install time)" >&2; exit 1; }
listing="$(mktemp)"
(cd "$build" && ctest --show-only=json-v1) >"$listing" || { rm -f "$listing"; exit 1; }

source "$root/scripts/xvfb.sh"
marivane_start_xvfb "$runners"
[ -n "${MARIVANE_CTEST_RESOURCE_SPEC:-}" ] || { echo "ctest-cpu: no X displays" >&2; exit 1; }
# The first server is the one marivane_start_xvfb exports as DISPLAY; the runners take the others.
export CTEST_CPU_XVFB_PIDS="${MARIVANE_XVFB_PIDS[*]:1}"
export MARIVANE_JOBS="$cores" LP_NUM_THREADS="$cores"

status=0
python3 - "$listing" "$MARIVANE_CTEST_RESOURCE_SPEC" "$runners" "$include" "$exclude" "$labels" "$top" \
    "$output" "$build/Testing/Temporary/CTestCostData.txt" <<'EOF' || status=$?
import json, os, queue, re, subprocess, sys, tempfile, threading

listing, spec, runners, include, exclude, labels, top, output, cost_file = sys.argv[1:]
runners, top = int(runners), int(top)
displays = [entry["id"] for entry in json.load(open(spec))["local"][0]["x_display"]]
xvfb_pids = os.environ["CTEST_CPU_XVFB_PIDS"].split()
ticks = os.sysconf("SC_CLK_TCK")


def server_seconds(pid):
    """User and system time of a running process so far (fields 14 and 15 of /proc/<pid>/stat)."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def verdict(props, code, text):
    """CTest's verdict on a run: "pass", "fail", "skip" or "timeout" (its pass, fail and skip regular
    expressions and WILL_FAIL, as CTest applies them)."""
    if code is None:
        return "timeout"
    if any(re.search(pattern, text) for pattern in props.get("SKIP_REGULAR_EXPRESSION", [])):
        return "skip"
    if "SKIP_RETURN_CODE" in props and code == int(props["SKIP_RETURN_CODE"]):
        return "skip"
    if props.get("PASS_REGULAR_EXPRESSION"):
        passed = any(re.search(pattern, text) for pattern in props["PASS_REGULAR_EXPRESSION"])
    else:
        passed = code == 0
    if any(re.search(pattern, text) for pattern in props.get("FAIL_REGULAR_EXPRESSION", [])):
        passed = False
    if props.get("WILL_FAIL"):
        passed = not passed
    return "pass" if passed else "fail"


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


tests = []
for test in json.load(open(listing))["tests"]:
    props = properties(test)
    name = test["name"]
    if "command" not in test or props.get("DISABLED"):
        continue
    if include and not re.search(include, name):
        continue
    if exclude and re.search(exclude, name):
        continue
    if labels and not any(re.search(labels, label) for label in props.get("LABELS", [])):
        continue
    tests.append((name, test["command"], props))
# The ones CI found longest first, so that the run does not end on one long test.
costs = {}
if os.path.exists(cost_file):
    for line in open(cost_file):
        fields = line.split()
        if len(fields) == 3:
            costs[fields[0]] = float(fields[2])
tests.sort(key=lambda item: costs.get(item[0], 0.0), reverse=True)
work = queue.Queue()
results, lock = [], threading.Lock()


def runner(index):
    display, pid = displays[index], xvfb_pids[index]
    while True:
        try:
            name, command, props = work.get_nowait()
        except queue.Empty:
            return
        env = dict(os.environ)
        for assignment in props.get("ENVIRONMENT", []):
            key, _, value = assignment.partition("=")
            env[key] = value
        env["DISPLAY"] = f":{display}"
        env["CTEST_RESOURCE_GROUP_COUNT"] = "1"
        env["CTEST_RESOURCE_GROUP_0"] = "x_display"
        env["CTEST_RESOURCE_GROUP_0_X_DISPLAY"] = f"id:{display},slots:1"
        with tempfile.NamedTemporaryFile("r") as times, tempfile.TemporaryFile("w+b") as log:
            before = server_seconds(pid)
            try:
                code = subprocess.run(["/usr/bin/time", "-q", "-o", times.name, "-f", "%e %U %S"] + command,
                                      cwd=props.get("WORKING_DIRECTORY"), env=env, stdin=subprocess.DEVNULL,
                                      stdout=log, stderr=subprocess.STDOUT,
                                      timeout=float(props.get("TIMEOUT", 900))).returncode
            except subprocess.TimeoutExpired:
                code = None
            server = server_seconds(pid) - before
            line = times.read().split()
            log.seek(0)
            status = verdict(props, code, log.read().decode("utf-8", "replace"))
        wall, user, system = (float(v) for v in line[-3:]) if len(line) >= 3 else (0.0, 0.0, 0.0)
        with lock:
            results.append((name, status, wall, user, system, server))
            print(f"{len(results)}/{len(tests)} {user + system:8.1f} s  {name}", file=sys.stderr, flush=True)


# The fixtures' set-up tests (building the binary the command-line tests run, writing their seeds) end
# before any other test starts, as CTest orders them.
for phase in ([t for t in tests if "FIXTURES_SETUP" in t[2]], [t for t in tests if "FIXTURES_SETUP" not in t[2]]):
    for item in phase:
        work.put(item)
    threads = [threading.Thread(target=runner, args=(i,)) for i in range(min(runners, len(displays)))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

results.sort(key=lambda r: r[3] + r[4], reverse=True)
if output:
    with open(output, "w") as out:
        for r in results:
            out.write("\t".join([r[0], str(r[1])] + [f"{v:.2f}" for v in r[2:]]) + "\n")
total = sum(r[3] + r[4] for r in results)
print(f"{'#':>3} {'cpu s':>8} {'user':>8} {'system':>8} {'wall':>7} {'X srv':>6} {'result':>7}  test")
for rank, (name, status, wall, user, system, server) in enumerate(results[:top], 1):
    print(f"{rank:3} {user + system:8.1f} {user:8.1f} {system:8.1f} {wall:7.1f} {server:6.1f} {status:>7}  {name}")
print(f"    {total:8.1f} s of processor time in {len(results)} tests "
      f"(the top {min(top, len(results))}: {sum(r[3] + r[4] for r in results[:top]):.1f} s); "
      f"X servers {sum(r[5] for r in results):.1f} s")
failed = [f"{r[0]} ({r[1]})" for r in results if r[1] != "pass"]
if failed:
    print(f"    not passed ({len(failed)}): " + ", ".join(failed))
EOF
rm -f "$listing"
exit "$status"
