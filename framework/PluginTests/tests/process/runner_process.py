#!/usr/bin/env python3
"""Runs the toy test program as a child process and checks what a CI job sees of the test runner:
the exit code (or the signal that ended the process), the last line of the log, and the JUnit
report, parsed by a strict XML parser (expat rejects anything XML 1.0 forbids)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

THREAD_TAG = r"\[thread=0x[0-9a-f]+\]"


class CheckFailed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise CheckFailed(text)


def run_toy(binary, work, *arguments, timeout=60):
    started = time.monotonic()
    completed = subprocess.run([binary, *arguments], cwd=work, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=timeout)
    completed.seconds = time.monotonic() - started
    completed.out = completed.stdout.decode("utf-8", "replace")
    completed.err = completed.stderr.decode("utf-8", "replace")
    return completed


def lines_of(path):
    with open(path, "rb") as log:
        return log.read().decode("utf-8", "replace").splitlines()


def parse_report(path):
    with open(path, "rb") as report:
        data = report.read()
    try:
        return ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        raise CheckFailed(f"the JUnit report does not parse ({error}):\n{data[:2000]!r}")


def test_cases(root):
    """(suite name, test name) -> test-case element."""
    cases = {}
    for suite in root.findall("testsuite"):
        for case in suite.findall("testcase"):
            cases[(suite.get("name"), case.get("name"))] = case
    return cases


def toy_case(cases, name):
    key = ("ZEM Marivane v6.1.6 :: Toy", name)
    expect(key in cases, f"a test case for Toy :: {name}; found {sorted(cases)}")
    return cases[key]


def check_summary(line, tests, failures):
    expect(re.fullmatch(rf"TEST SUMMARY tests={tests} failures={failures} time=\d+\.\d{{3}}s", line),
           f"the summary line for {tests} tests and {failures} failures, got {line!r}")


def case_all_pass(binary, work):
    report = os.path.join(work, "report.xml")
    result = run_toy(binary, work, "--toy=pass,pass2", "--test-thread-count=2", f"--test-junit-path={report}")
    expect(result.returncode == 0, f"exit code 0, got {result.returncode}: {result.err}")
    log = lines_of(report + ".log")
    check_summary(log[-1], 2, 0)
    expect(log[-2] == f"TEST JUNIT   {report}", f"the JUnit line before the summary, got {log[-2]!r}")
    expect(result.out == "", f"nothing on standard output with a report path, got {result.out!r}")
    for name in ("pass", "pass2"):
        expect(any(re.fullmatch(rf"TEST START   {THREAD_TAG} Toy :: {name}", line) for line in log), f"start of {name}")
        expect(any(re.fullmatch(rf"TEST PASS    {THREAD_TAG} Toy :: {name} \(\d+\.\d{{3}}s\)", line) for line in log),
               f"pass line of {name}")
    root = parse_report(report)
    expect(root.get("tests") == "2" and root.get("failures") == "0", f"totals 2/0, got {root.attrib}")
    expect(all(case.find("failure") is None for case in test_cases(root).values()), "no failure element")


def case_failures_and_exceptions(binary, work):
    report = os.path.join(work, "report.xml")
    result = run_toy(binary, work, "--toy=pass,fail,throw,throwstd,control", "--test-thread-count=1",
                     f"--test-junit-path={report}")
    expect(result.returncode == 1, f"exit code 1, got {result.returncode}: {result.err}")
    log = lines_of(report + ".log")
    check_summary(log[-1], 5, 4)
    expect(any(re.fullmatch(rf"TEST FAIL    {THREAD_TAG} Toy :: throw \(\d+\.\d{{3}}s\)", line) for line in log),
           "a fail line for the test that threw an int")

    cases = test_cases(parse_report(report))
    expect(toy_case(cases, "pass").find("failure") is None, "the passing test has no failure")
    failures = {name: toy_case(cases, name).find("failure") for name in ("fail", "throw", "throwstd", "control")}
    for name, failure in failures.items():
        expect(failure is not None and failure.get("type") == "ERROR" and failure.get("message") == "Test Failed",
               f"a failure element for {name}")
    expect(re.match(r"Test failure: toy expectation\n  File: .*PluginTestsToyMain\.cpp\n  Line: \d+\n  Func: ",
                    failures["fail"].text), f"the expect text, got {failures['fail'].text!r}")
    expect("not derived from std::exception" in failures["throw"].text, f"got {failures['throw'].text!r}")
    expect(failures["throwstd"].text == "toy error", f"got {failures['throwstd'].text!r}")
    expect(failures["control"].text == "bell\\x07 escape\\x1B invalid\\xFF <&>",
           f"control characters and invalid UTF-8 written as text, got {failures['control'].text!r}")


def case_report_on_standard_output(binary, work):
    result = run_toy(binary, work, "--toy=pass,fail", "--test-thread-count=1")
    expect(result.returncode == 1, f"exit code 1, got {result.returncode}")
    lines = result.out.splitlines()
    check_summary(lines[-1], 2, 1)
    start = result.out.index("<?xml")
    end = result.out.index("</testsuites>\n") + len("</testsuites>\n")
    document = os.path.join(work, "stdout.xml")
    with open(document, "w", encoding="utf-8") as out:
        out.write(result.out[start:end])
    root = parse_report(document)
    expect(root.get("tests") == "2" and root.get("failures") == "1", f"totals 2/1, got {root.attrib}")


def case_crash_keeps_finished_results(binary, work):
    report = os.path.join(work, "report.xml")
    result = run_toy(binary, work, "--toy=pass,fail,crash,pass2", "--test-thread-count=1",
                     f"--test-junit-path={report}")
    expect(result.returncode == -signal.SIGSEGV, f"ended by SIGSEGV, got {result.returncode}: {result.err}")
    log = lines_of(report + ".log")
    expect(re.fullmatch(rf"TEST CRASH   {THREAD_TAG} Toy :: crash", log[-1]),
           f"the crash line of the crashed test last, got {log[-1]!r}")
    expect(not any(line.startswith("TEST SUMMARY") for line in log), "no summary after a crash")

    root = parse_report(report)
    expect(root.get("tests") == "3" and root.get("failures") == "1" and root.get("errors") == "1",
           f"totals: 3 tests, 1 failure, 1 error; got {root.attrib}")
    cases = test_cases(root)
    expect(toy_case(cases, "pass").find("failure") is None, "the test that passed before the crash is kept")
    expect(toy_case(cases, "fail").find("failure") is not None, "the failure before the crash is kept")
    error = toy_case(cases, "crash").find("error")
    expect(error is not None and error.get("type") == "CRASH" and error.get("message") == "Crash",
           "the crashed test as an error of type CRASH")
    expect(error.text == "Crash while running Toy :: crash", f"got {error.text!r}")
    expect(("ZEM Marivane v6.1.6 :: Toy", "pass2") not in cases, "the test after the crash never ran")
    ids = [case.get("id") for suite in root.findall("testsuite") for case in suite.findall("testcase")]
    expect(ids == [str(i) for i in range(len(ids))], f"test-case ids count up through the document, got {ids}")
    expect(not os.path.exists(report + ".crash-tmp"), "no temporary crash document left behind")


def case_crash_without_report_path(binary, work):
    result = run_toy(binary, work, "--toy=pass,crash", "--test-thread-count=1")
    expect(result.returncode == -signal.SIGSEGV, f"ended by SIGSEGV, got {result.returncode}")
    lines = result.out.splitlines()
    expect(re.fullmatch(rf"TEST CRASH   {THREAD_TAG} Toy :: crash", lines[-1]), f"crash line last, got {lines[-1]!r}")
    expect(os.listdir(work) == [], f"no file written, found {os.listdir(work)}")


def case_timeout_ends_the_run(binary, work):
    report = os.path.join(work, "report.xml")
    # One worker: the test queued after the hanging one runs only on the worker that replaces it.
    result = run_toy(binary, work, "--toy=hang,pass", "--test-thread-count=1", "--test-timeout=0.5",
                     f"--test-junit-path={report}", timeout=30)
    expect(result.returncode == 1, f"exit code 1, got {result.returncode}: {result.err}")
    expect(result.seconds < 20, f"the run ends soon after the time-out, took {result.seconds:.1f} s")
    log = lines_of(report + ".log")
    check_summary(log[-1], 2, 1)
    cases = test_cases(parse_report(report))
    failure = toy_case(cases, "hang").find("failure")
    expect(failure is not None and failure.text.startswith("Test timed out: still running after 0.5 s"),
           f"the hanging test timed out, got {None if failure is None else failure.text!r}")
    expect(toy_case(cases, "pass").find("failure") is None, "the test behind the hanging one still ran")


def case_thread_count_below_one(binary, work):
    for option in ("--test-thread-count", "--test-thread-count=0", "--test-thread-count=-3"):
        result = run_toy(binary, work, "--toy=pass,pass2", option, timeout=30)
        expect(result.returncode == 0, f"{option}: exit code 0, got {result.returncode}: {result.err}")
        check_summary(result.out.splitlines()[-1], 2, 0)


def case_no_test_ran(binary, work):
    report = os.path.join(work, "report.xml")
    result = run_toy(binary, work, f"--test-junit-path={report}")
    expect(result.returncode == 1, f"exit code 1 for an empty registry, got {result.returncode}")
    expect("No test ran" in result.err, f"a message on standard error, got {result.err!r}")
    check_summary(lines_of(report + ".log")[-1], 0, 0)
    root = parse_report(report)
    expect(root.get("tests") == "0" and len(root) == 0, "an empty report")


def case_filter_matches_nothing(binary, work):
    result = run_toy(binary, work, "--toy=pass,fail", "--test-substr=nothing-matches")
    expect(result.returncode == 1, f"exit code 1, got {result.returncode}")
    expect('No test ran: no test name contains "nothing-matches"' in result.err, f"got {result.err!r}")
    check_summary(result.out.splitlines()[-1], 0, 0)
    result = run_toy(binary, work, "--toy=pass,fail", "--test-substr=pa")
    expect(result.returncode == 0, f"a filter that keeps only the passing test exits 0, got {result.returncode}")
    check_summary(result.out.splitlines()[-1], 1, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--case", required=True)
    arguments = parser.parse_args()

    work = os.path.join(arguments.work, arguments.case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        globals()["case_" + arguments.case](arguments.binary, work)
    except CheckFailed as failure:
        print(f"{arguments.case}: expected {failure}", file=sys.stderr)
        return 1
    print(f"{arguments.case}: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
