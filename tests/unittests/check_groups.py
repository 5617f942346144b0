#!/usr/bin/env python3
"""Checks that a JUnit report of "zem-marivane --unit-tests" holds every expected group by name.

The runner writes one testsuite per group, named "<title> :: <group>". A starter that stops queuing
(a lost line in the suite's registration) takes its whole group out of the report; counting tests
hides that behind the other groups' cases, naming each group does not. A group counts as present
when its testsuite holds at least one testcase.

Usage: check_groups.py --report <report.xml> --group <name> [--group <name> ...]
       check_groups.py --self-test
Exit code 0 when every group is present, 1 otherwise (the missing groups named on standard error).
"""

import argparse
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SEPARATOR = " :: "


def groups_in_report(path):
    """The group names of the report's testsuites that hold at least one testcase."""
    root = ElementTree.parse(path).getroot()
    groups = set()
    for suite in root.iter("testsuite"):
        name = suite.get("name", "")
        if SEPARATOR in name and any(True for _ in suite.iter("testcase")):
            groups.add(name.split(SEPARATOR, 1)[1])
    return groups


def missing_groups(path, expected):
    """The expected groups the report lacks, in the order given."""
    present = groups_in_report(path)
    return [group for group in expected if group not in present]


def self_test():
    """The checker on small reports: a complete one passes, one without a group names it, an empty
    testsuite does not count, and a group name is matched whole."""
    report = ('<?xml version="1.0" encoding="UTF-8" ?>\n<testsuites id="T" name="T" tests="3" failures="0">\n'
              '  <testsuite id="0" name="T :: Latency" tests="1"><testcase id="0" name="a"/></testsuite>\n'
              '  <testsuite id="1" name="T :: Blocksize test (ms)" tests="1"><testcase id="1" name="b"/>'
              '</testsuite>\n'
              '  <testsuite id="2" name="T :: Empty" tests="0"></testsuite>\n'
              '</testsuites>\n')
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "report.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(report)
        cases = [
            (["Latency", "Blocksize test (ms)"], []),
            (["Latency", "Discontinuity"], ["Discontinuity"]),
            (["Empty"], ["Empty"]),
            (["Blocksize test"], ["Blocksize test"]),
        ]
        failures = [f"{expected}: got {missing_groups(path, expected)}, expected {wanted}"
                    for expected, wanted in cases if missing_groups(path, expected) != wanted]
    for failure in failures:
        print(f"check_groups self-test: {failure}", file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--report")
    parser.add_argument("--group", action="append", default=[])
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    if not arguments.report or not arguments.group:
        parser.error("--report and at least one --group are required")
    try:
        missing = missing_groups(arguments.report, arguments.group)
    except (OSError, ElementTree.ParseError) as error:
        print(f"the JUnit report does not parse: {error}", file=sys.stderr)
        return 1
    for group in missing:
        print(f"group missing from the report: {group}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
