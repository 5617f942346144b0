#!/usr/bin/env python3
"""Runs "zem-marivane --unit-tests" the way CI does (no display unless --display, a scratch HOME, a working folder whose
"test/" is the generated fixture audio) and fails unless the run exits 0, its log ends with a summary
with no failure, its JUnit report parses and agrees with the summary, and the report holds every group
given with --group by name (check_groups.py), so a starter that stops queuing its group fails the run
by that name. With --extended the run is "--unit-tests --test-extended". The report stays in the work
folder."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_groups import missing_groups  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--fixtures", required=True, help="folder of the fixture audio (linked as test/)")
    parser.add_argument("--extended", action="store_true", help="run the extended groups")
    parser.add_argument("--full", action="store_true", help="with --extended: the full grid of the sweeps")
    parser.add_argument("--group", action="append", required=True,
                        help="a group the run must report (repeat for every group the starters queue)")
    parser.add_argument("--timeout", type=int, default=540, help="seconds the whole run may take")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--substr", help="run only the tests whose name contains this text (--test-substr)")
    parser.add_argument("--display", action="store_true",
                        help="keep DISPLAY (tests that need windows); without one the run is skipped "
                             "(exit 77), or fails when MARIVANE_REQUIRE_DISPLAY=1")
    arguments = parser.parse_args()

    if arguments.display and not os.environ.get("DISPLAY"):
        if os.environ.get("MARIVANE_REQUIRE_DISPLAY") == "1":
            print("--unit-tests: a display is required but DISPLAY is not set", file=sys.stderr)
            return 1
        print("--unit-tests: no display (DISPLAY is not set); skipped")
        return 77

    shutil.rmtree(arguments.work, ignore_errors=True)
    home = os.path.join(arguments.work, "home")
    os.makedirs(home)
    if not os.path.isdir(arguments.fixtures):
        print(f"--unit-tests: fixture folder {arguments.fixtures} is missing", file=sys.stderr)
        return 1
    os.symlink(os.path.abspath(arguments.fixtures), os.path.join(arguments.work, "test"))
    report = os.path.join(arguments.work, "unit-tests.xml")
    hidden = ("WAYLAND_DISPLAY",) if arguments.display else ("DISPLAY", "WAYLAND_DISPLAY")
    environment = {k: v for k, v in os.environ.items() if k not in hidden}
    environment["HOME"] = home

    command = [arguments.binary, "--unit-tests", f"--test-thread-count={arguments.threads}",
               f"--test-timeout={max(60, arguments.timeout - 60)}", f"--test-junit-path={report}"]
    if arguments.extended:
        command.append("--test-extended=full" if arguments.full else "--test-extended")
    if arguments.substr:
        command.append(f"--test-substr={arguments.substr}")
    run = subprocess.run(command, cwd=arguments.work, env=environment, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=arguments.timeout)
    log_path = report + ".log"
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    sys.stdout.write(log)
    sys.stderr.write(run.stderr.decode("utf-8", "replace"))

    problems = []
    if run.returncode != 0:
        problems.append(f"exit code {run.returncode}")
    lines = log.splitlines()
    summary = re.fullmatch(r"TEST SUMMARY tests=(\d+) failures=(\d+) time=\d+\.\d{3}s", lines[-1]) if lines else None
    tests = 0
    if summary is None:
        problems.append("the log does not end with a summary line")
    else:
        tests, failures = int(summary.group(1)), int(summary.group(2))
        if tests == 0 or failures != 0:
            problems.append(f"summary: {tests} tests, {failures} failures")
        try:
            root = ElementTree.parse(report).getroot()
            if (root.get("tests"), root.get("failures")) != (str(tests), str(failures)):
                problems.append(f"report totals {root.attrib} differ from the summary")
            cases = sum(1 for _ in root.iter("testcase"))
            if cases != tests:
                problems.append(f"{cases} test cases in the report, {tests} in the summary")
            missing = missing_groups(report, arguments.group)
            if missing:
                problems.append("groups missing from the report: " + ", ".join(missing))
        except (OSError, ElementTree.ParseError) as error:
            problems.append(f"the JUnit report does not parse: {error}")

    if problems:
        print("--unit-tests: " + "; ".join(problems), file=sys.stderr)
        return 1
    print(f"--unit-tests: {tests} tests passed in the {len(arguments.group)} expected groups; report {report}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
