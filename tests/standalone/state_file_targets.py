#!/usr/bin/env python3
"""Where "--savePreset" may write, run as separate processes on a display (the option runs after the
window was made): a folder, empty or not, directly or through a link, is refused with its message and
stays as it was; a link to a state file keeps its place while the file it leads to takes the state.
Each case runs in a temporary HOME and working directory.

Usage: state_file_targets.py --binary <zem-marivane> --case folders|links
Exit code 77 (skipped) without a display, unless MARIVANE_REQUIRE_DISPLAY=1.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

BINARY = None


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


class Run:
    def __init__(self, root):
        self.home = os.path.join(root, "home")
        self.cwd = os.path.join(root, "cwd")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.cwd)

    def app(self, *args):
        env = dict(os.environ, HOME=self.home)
        result = subprocess.run([BINARY, "--test", *args], cwd=self.cwd, env=env, capture_output=True,
                                text=True, timeout=120)
        return result.returncode, result.stderr

    def path(self, name):
        return os.path.join(self.cwd, name)


def case_folders(run):
    os.makedirs(run.path("empty"))
    os.makedirs(run.path("full"))
    with open(run.path("full/keep"), "w") as f:
        f.write("kept")
    os.symlink(run.path("empty"), run.path("link"))
    for name in ("empty", "full", "link"):
        code, err = run.app("--savePreset=" + name)
        check(code == 1, f"{name}: exit code {code}, expected 1 ({err})")
        check(err == "State file path is a folder: " + run.path(name) + "\n", f"{name}: stderr {err!r}")
        check(os.path.isdir(run.path(name)), f"{name}: the folder is gone")
    check(os.listdir(run.path("empty")) == [], "the empty folder holds something now")
    with open(run.path("full/keep")) as f:
        check(f.read() == "kept", "the full folder's file changed")
    check(os.path.islink(run.path("link")), "the link to the folder is gone")
    hidden = [n for n in os.listdir(run.cwd) if n.startswith(".")]
    check(not hidden, f"files left behind: {hidden}")


def case_links(run):
    code, err = run.app("--savePreset=state")
    check(code == 0, f"exit code {code} ({err})")
    with open(run.path("state"), "rb") as f:
        first = f.read()
    check(first[:4] == b"VC2!", "the state file is not a state")
    os.rename(run.path("state"), run.path("real.state"))
    os.symlink("real.state", run.path("state"))
    code, err = run.app("--resetParams", "--savePreset=state")
    check(code == 0, f"exit code {code} through the link ({err})")
    check(os.path.islink(run.path("state")), "the link was replaced by a file")
    with open(run.path("real.state"), "rb") as f:
        check(f.read()[:4] == b"VC2!", "the file the link leads to holds no state")


CASES = {"folders": case_folders, "links": case_links}


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    BINARY = os.path.abspath(args.binary)
    if not os.environ.get("DISPLAY"):
        if os.environ.get("MARIVANE_REQUIRE_DISPLAY") == "1":
            print("state_file_targets: no display (DISPLAY unset)", file=sys.stderr)
            return 1
        print("state_file_targets: skipped, no display")
        return 77
    root = tempfile.mkdtemp(prefix="zem-state-targets-")
    try:
        CASES[args.case](Run(root))
    except CaseFailure as failure:
        print(f"FAIL {args.case}: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"PASS {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
