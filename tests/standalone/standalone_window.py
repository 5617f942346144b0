#!/usr/bin/env python3
"""The standalone program's preset options, remembered state and window, run as separate processes on
a display: exit codes, standard error, state files and the settings file, each case in a temporary
HOME and working directory. The preset cases make no window (RunStandaloneCli.cmake runs them without
a display too); the window cases wait
for the program's "window shown:" line ("--test" prints it), then end the program with SIGTERM, which
takes the window's close path (the state and the window position are saved).

Usage: standalone_window.py --binary <zem-marivane> --case <name>|all
Exit code 77 (skipped) without a display, unless MARIVANE_REQUIRE_DISPLAY=1.
"""

import argparse
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

BINARY = None
SETTINGS = "ZEM Marivane.settings"
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def equal(actual, expected, label):
    check(actual == expected, f"{label}: expected {expected!r}, got {actual!r}")


def program_environment(home):
    """The program's environment: its own HOME, and GLib's settings kept in memory, so no settings
    service is started to write into that home after the program has ended."""
    return dict(os.environ, HOME=home, GSETTINGS_BACKEND="memory")


class Run:
    def __init__(self, root):
        self.home = os.path.join(root, "home")
        self.cwd = os.path.join(root, "cwd")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.cwd)

    def app(self, *args):
        env = program_environment(self.home)
        result = subprocess.run([BINARY, "--test", *args], cwd=self.cwd, env=env,
                                capture_output=True, text=True, timeout=120)
        return result.returncode, result.stdout, result.stderr

    def show_and_quit(self, *args, quit=True):
        """Starts the program, waits until its window is shown, ends it with SIGTERM (or, with quit
        false, waits up to 120 s for it to end by itself); returns the shown window's geometry and
        display area, exit code and standard error."""
        env = program_environment(self.home)
        process = subprocess.Popen([BINARY, "--test", *args], cwd=self.cwd, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        shown = None
        try:
            while shown is None:
                ready, _, _ = select.select([process.stdout], [], [], 120)
                check(ready, "the window is shown within 120 s")
                line = process.stdout.readline()
                check(line != "", "the program printed 'window shown:' before it ended")
                match = re.match(r"window shown: x=(-?\d+) y=(-?\d+) width=(\d+) height=(\d+) "
                                 r"display=(-?\d+),(-?\d+),(\d+),(\d+) audio device=(.*)", line)
                if match:
                    values = [int(v) for v in match.groups()[:8]]
                    shown = {"x": values[0], "y": values[1], "width": values[2], "height": values[3],
                             "area": tuple(values[4:8]), "device": match.group(9)}
            if quit:
                process.send_signal(signal.SIGTERM)
            _, err = process.communicate(timeout=60 if quit else 120)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return shown, process.returncode, err

    def path(self, name):
        return os.path.join(self.cwd, name)

    def settings_file(self):
        return os.path.join(self.home, ".config", SETTINGS)

    def settings(self):
        if not os.path.exists(self.settings_file()):
            return {}
        root = ET.parse(self.settings_file()).getroot()
        return {value.get("name"): value.get("val") for value in root.findall("VALUE")}

    def write_settings(self, values):
        root = ET.Element("PROPERTIES")
        for name, val in values.items():
            ET.SubElement(root, "VALUE", name=name, val=val)
        ET.ElementTree(root).write(self.settings_file(), encoding="UTF-8", xml_declaration=True)


def frame(xml_text):
    data = xml_text.encode("utf-8")
    return b"VC2!" + struct.pack("<i", len(data)) + data + b"\0"


def unframe(data):
    check(len(data) > 9 and data[:4] == b"VC2!", "a state file starts with the magic 'VC2!'")
    (size,) = struct.unpack("<i", data[4:8])
    equal(len(data), 8 + size + 1, "state file length")
    equal(data[-1:], b"\0", "the final byte")
    return data[8:8 + size].decode("utf-8")


def juce_base64(data):
    """The text of juce::MemoryBlock::toBase64Encoding: the size, a dot, then 6 bits per character
    taken from the bytes read as one little-endian number."""
    number = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(number >> (6 * i)) & 63] for i in range(count))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def default_state(run):
    rc, _, err = run.app("--resetParams", "--savePreset=defaults.state")
    equal(rc, 0, f"exit code of a plain --savePreset ({err})")
    return read(run.path("defaults.state"))


def moved_state(xml_text):
    """The state with the release time moved from its default: returns (xml, name, value)."""
    root = ET.fromstring(xml_text)
    name = "releaseMs"
    check(root.get(name) is not None, f"the state's root element holds {name}")
    new = 180.0 if float(root.get(name)) != 180.0 else 240.0
    root.set(name, str(new))
    return ET.tostring(root, encoding="unicode"), name, new


def attribute(state_bytes, name):
    return float(ET.fromstring(unframe(state_bytes)).get(name))


# ---------------------------------------------------------------------------------------------
def case_save_preset(run):
    rc, out, err = run.app("--savePreset=out.state")
    equal((rc, err), (0, ""), "--savePreset exit code and standard error")
    root = ET.fromstring(unframe(read(run.path("out.state"))))
    check(len(root.attrib) > 10, "the saved state holds the parameters")
    check("filterState" not in run.settings(), "a --savePreset run never writes filterState")
    check(not [n for n in os.listdir(run.cwd) if n != "out.state"], "no temporary file is left behind")


def case_preset_errors(run):
    with open(run.path("plain.xml"), "w") as f:
        f.write("<ZEMMarivane/>")
    with open(run.path("other.state"), "wb") as f:
        f.write(frame("<SomeOtherPlugin a=\"1\"/>"))
    open(run.path("empty.state"), "wb").close()
    cases = [
        (["--loadPreset=missing.state"], "State file does not exist: " + run.path("missing.state") + "\n"),
        (["--loadPreset=" + run.cwd], "State file does not exist: " + run.cwd + "\n"),
        (["--loadPreset=empty.state"], "State file is empty: " + run.path("empty.state") + "\n"),
        (["--loadPreset=plain.xml"],
         "Preset file is not a valid standalone state file: " + run.path("plain.xml") + "\n"),
        (["--loadPreset=other.state", "--savePreset=never.state"],
         "Preset file is not compatible with this standalone app: " + run.path("other.state") + "\n"),
        (["--savePreset=nope/out.state"], "State file directory does not exist: " + run.path("nope") + "\n"),
    ]
    for args, expected in cases:
        rc, _, err = run.app(*args)
        equal(rc, 1, f"exit code of {args}")
        check(err.endswith(expected), f"{args}: expected standard error to end with {expected!r}, got {err!r}")
    check(not os.path.exists(run.path("never.state")), "a failed load stops before the save")
    check(not os.path.exists(run.path("nope")), "no folder is created for a save")


def case_load_then_save(run):
    xml, name, value = moved_state(unframe(default_state(run)))
    with open(run.path("moved.state"), "wb") as f:
        f.write(frame(xml))
    rc, _, err = run.app("--loadPreset=moved.state", "--savePreset=copy.state")
    equal((rc, err), (0, ""), "load and save")
    equal(attribute(read(run.path("copy.state")), name), value, f"{name} after loading the preset")

    # The reset comes before the preset, so the preset still wins.
    rc, _, err = run.app("--resetParams", "--loadPreset=moved.state", "--savePreset=reset.state")
    equal((rc, err), (0, ""), "reset, load and save")
    equal(attribute(read(run.path("reset.state")), name), value, f"{name} with --resetParams before the preset")


def case_remembered_state(run):
    defaults = default_state(run)
    xml, name, value = moved_state(unframe(defaults))
    remembered = juce_base64(frame(xml))
    run.write_settings({"filterState": remembered})

    rc, _, err = run.app("--savePreset=restored.state")
    equal((rc, err), (0, ""), "a start with a remembered state")
    equal(attribute(read(run.path("restored.state")), name), value, f"{name} restored from filterState")
    equal(run.settings().get("filterState"), remembered, "filterState after a --savePreset run")

    rc, _, err = run.app("--resetParams", "--savePreset=reset.state")
    equal((rc, err), (0, ""), "--resetParams with a remembered state")
    equal(attribute(read(run.path("reset.state")), name), attribute(defaults, name),
          f"{name} after --resetParams")


def centred(area, width, height):
    x, y, w, h = area
    return (x + w // 2 - width // 2, y + h // 2 - height // 2)


def case_window_quit_saves(run):
    """No sound card needed: the window shows, processes nothing under --test and quits cleanly on
    SIGTERM, writing the window position, the state and the mute switch."""
    shown, rc, err = run.show_and_quit()
    equal(rc, 0, f"exit code after SIGTERM ({err})")
    values = run.settings()
    equal((values.get("windowX"), values.get("windowY")), (str(shown["x"]), str(shown["y"])),
          "the shown position saved on quit")
    equal((shown["x"], shown["y"]), centred(shown["area"], shown["width"], shown["height"]),
          "first start: centred on the primary display")
    check(values.get("filterState", "").split(".")[0].isdigit(), "filterState written on quit")
    equal(values.get("shouldMuteInput"), "0", "the input mute switch under --test")


def pulled_back(shown, x, y):
    ax, ay, aw, ah = shown["area"]
    return (max(ax, min(x, max(ax, ax + aw - shown["width"]))),
            max(ay, min(y, max(ay, ay + ah - shown["height"]))))


def case_window_position(run):
    cases = [
        ("inside the display", "10", "10", lambda s: pulled_back(s, 10, 10)),
        ("absent mark", "-100", "40", lambda s: centred(s["area"], s["width"], s["height"])),
        ("off every display", "-5000", "-5000", lambda s: centred(s["area"], s["width"], s["height"])),
        ("partly off to the right and bottom", "1100", "700", lambda s: pulled_back(s, 1100, 700)),
    ]
    for label, x, y, expected in cases:
        run.write_settings({"windowX": x, "windowY": y})
        shown, rc, err = run.show_and_quit()
        equal(rc, 0, f"{label}: exit code ({err})")
        equal((shown["x"], shown["y"]), expected(shown), f"{label}: shown position")
        values = run.settings()
        equal((values.get("windowX"), values.get("windowY")), (str(shown["x"]), str(shown["y"])),
              f"{label}: position saved on quit")


def case_second_start_restores(run):
    xml, name, value = moved_state(unframe(default_state(run)))
    with open(run.path("moved.state"), "wb") as f:
        f.write(frame(xml))
    _, rc, err = run.show_and_quit("--loadPreset=moved.state")
    equal(rc, 0, f"first start ({err})")
    rc, _, err = run.app("--savePreset=second.state")
    equal((rc, err), (0, ""), "second start")
    equal(attribute(read(run.path("second.state")), name), value, f"{name} restored by the second start")


def case_test_window(run):
    """"--unit-tests --test-window": the program opens its window (whose editor shows the test table)
    instead of running headless; the table's runner writes the report and sets the exit code, and
    "--test-auto-close" quits once the last test has ended. A filter that matches no test fails the
    run through the same path."""
    cases = [
        ("the null case", ["--null-unit-tests"], 0, ["Null"]),
        ("a filter that matches nothing", ["--test-substr=no-such-test-name"], 1, []),
    ]
    for label, options, expected_rc, expected_cases in cases:
        report = run.path(f"report-{expected_rc}.xml")
        shown, rc, err = run.show_and_quit("--unit-tests", "--test-window", "--test-auto-close",
                                           f"--test-junit-path={report}", *options, quit=False)
        equal(rc, expected_rc, f"{label}: exit code ({err.strip()})")
        root = ET.parse(report).getroot()
        names = sorted(case.get("name") for case in root.iter("testcase"))
        equal(names, expected_cases, f"{label}: the report's cases")
        check(os.path.exists(report + ".log"), f"{label}: the run's log beside the report")
        if expected_rc:
            check("no test name contains" in err, f"{label}: the reason on standard error ({err.strip()})")


def remove_case_folder(root):
    """Removes a case's folder once its result is printed. A process the program started can outlive
    it and still write into the case's home (GLib's settings service creates ".cache/dconf" there a
    moment later): the removal is tried again for a while, and a folder that still cannot be removed
    is left behind with a note, which says nothing about the case's result."""
    for attempt in range(20):
        shutil.rmtree(root, ignore_errors=True)
        if not os.path.exists(root):
            return
        time.sleep(0.1 * (attempt + 1))
    print(f"note: {root} could not be removed (a process outlives the program and writes there)",
          file=sys.stderr)


CASES = {
    "save_preset": case_save_preset,
    "preset_errors": case_preset_errors,
    "load_then_save": case_load_then_save,
    "remembered_state": case_remembered_state,
    "window_quit_saves": case_window_quit_saves,
    "window_position": case_window_position,
    "second_start_restores": case_second_start_restores,
    "test_window": case_test_window,
}


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True)
    options = parser.parse_args()
    BINARY = os.path.abspath(options.binary)
    if not os.environ.get("DISPLAY"):
        if os.environ.get("MARIVANE_REQUIRE_DISPLAY") == "1":
            print("no DISPLAY although one is required", file=sys.stderr)
            return 1
        print("no DISPLAY: the window cases are skipped", file=sys.stderr)
        return 77
    names = list(CASES) if options.case == "all" else [options.case]
    failed = 0
    for name in names:
        root = tempfile.mkdtemp(prefix="marivane-window-")
        try:
            CASES[name](Run(root))
            print(f"PASS {name}")
        except (CaseFailure, subprocess.TimeoutExpired, OSError, ET.ParseError) as error:
            failed += 1
            print(f"FAIL {name}: {error}", file=sys.stderr)
        finally:
            remove_case_folder(root)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
