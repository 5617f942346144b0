#!/usr/bin/env python3
"""Runs "zem-marivane --unit-tests" the way CI does (no display, a scratch HOME) and fails unless
the run exits 0, its log ends with a summary of at least the framework's suites and no failure,
and its JUnit report parses and agrees with the summary. The report stays in the work folder."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The framework's suites and the product's processor suites; a run with fewer tests lost some.
MIN_TESTS = 12


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work", required=True)
    arguments = parser.parse_args()

    shutil.rmtree(arguments.work, ignore_errors=True)
    home = os.path.join(arguments.work, "home")
    os.makedirs(home)
    report = os.path.join(arguments.work, "unit-tests.xml")
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["HOME"] = home

    run = subprocess.run([arguments.binary, "--unit-tests", "--test-thread-count=2", "--test-timeout=300",
                          f"--test-junit-path={report}"],
                         cwd=arguments.work, env=environment, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=540)
    log_path = report + ".log"
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    sys.stdout.write(log)
    sys.stderr.write(run.stderr.decode("utf-8", "replace"))

    problems = []
    if run.returncode != 0:
        problems.append(f"exit code {run.returncode}")
    lines = log.splitlines()
    summary = re.fullmatch(r"TEST SUMMARY tests=(\d+) failures=(\d+) time=\d+\.\d{3}s", lines[-1]) if lines else None
    if summary is None:
        problems.append("the log does not end with a summary line")
    else:
        tests, failures = int(summary.group(1)), int(summary.group(2))
        if tests < MIN_TESTS or failures != 0:
            problems.append(f"summary: {tests} tests (at least {MIN_TESTS} expected), {failures} failures")
        try:
            root = ElementTree.parse(report).getroot()
            if (root.get("tests"), root.get("failures")) != (str(tests), str(failures)):
                problems.append(f"report totals {root.attrib} differ from the summary")
            cases = sum(1 for _ in root.iter("testcase"))
            if cases != tests:
                problems.append(f"{cases} test cases in the report, {tests} in the summary")
        except (OSError, ElementTree.ParseError) as error:
            problems.append(f"the JUnit report does not parse: {error}")

    if problems:
        print("--unit-tests: " + "; ".join(problems), file=sys.stderr)
        return 1
    print(f"--unit-tests: {tests} tests passed; report {report}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
