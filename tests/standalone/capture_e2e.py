#!/usr/bin/env python3
"""The standalone program's capture mode end to end, as separate processes on a display with the real
ffmpeg: a generated 2-second file is processed offline while the editor is recorded, and the videos
(frame count and size per stream through ffprobe), the processed WAV and the measurement log are
checked; then failing runs must exit 1 with a message naming the cause and leave an earlier output as
it was. Each case runs in a temporary working directory with ZEM_TEMP_RUN pointing into it.

Usage: capture_e2e.py --binary <zem-marivane> --case video|failures
Exit code 77 (skipped) without a display, unless MARIVANE_REQUIRE_DISPLAY=1.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

RATE = 48000
SECONDS = 2
FPS = 60
# The engine's timeline records one block per 30 ms hop (its default block size).
HOP_SECONDS = 0.030


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def write_input(path, channels=2, seconds=SECONDS, rate=RATE):
    frames = seconds * rate
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            data += struct.pack("<h", int(9000 * math.sin(2 * math.pi * (440 + 220 * c) * i / rate)))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels,
                         rate, rate * channels * 2, channels * 2, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_wav_format(path):
    """(format tag, channels, rate, bits, frames) of a RIFF WAVE file."""
    with open(path, "rb") as f:
        blob = f.read()
    check(blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", f"{path} is not a WAV file")
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = struct.unpack("<4sI", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            frames = size
        pos += 8 + size + (size & 1)
    check(fmt is not None and frames is not None, f"{path} lacks fmt or data")
    tag, channels, rate, _, block, bits = fmt
    return tag, channels, rate, bits, frames // block


def probe_video(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,width,height", "-of", "csv=p=0", path],
                         capture_output=True, text=True, timeout=120)
    check(out.returncode == 0, f"ffprobe failed on {path}: {out.stderr}")
    width, height, frames = out.stdout.strip().split(",")
    return int(width), int(height), int(frames)


class Run:
    def __init__(self, root):
        self.cwd = root
        self.videos = os.path.join(root, "videos")
        os.makedirs(self.videos)
        os.makedirs(os.path.join(root, "home", ".config"))

    def app(self, *args, path=None):
        env = dict(os.environ, HOME=os.path.join(self.cwd, "home"), ZEM_TEMP_RUN=self.videos)
        if path is not None:
            env["PATH"] = path
        result = subprocess.run([BINARY, *args], cwd=self.cwd, env=env, capture_output=True, text=True,
                                timeout=600)
        return result.returncode, result.stderr

    def file(self, name):
        return os.path.join(self.cwd, name)


def case_video(run):
    write_input(run.file("in.wav"))
    code, err = run.app("--captureName=e2e", "--inputPath=in.wav", "--outputPath=out.wav",
                        "--measurementsPath=log.csv", "--miniMode=1", "--720p", "--normal")
    check(code == 0, f"capture exit code {code}: {err[-2000:]}")

    expected_frames = SECONDS * FPS
    for name, size in (("tmp.e2e.mkv", None), ("tmp.e2e-720p.mkv", (1280, 720))):
        width, height, frames = probe_video(os.path.join(run.videos, name))
        check(frames == expected_frames, f"{name}: {frames} frames, expected {expected_frames}")
        if size is not None:
            check((width, height) == size, f"{name}: {width}x{height}, expected {size}")
        check(width > 0 and height > 0 and width % 2 == 0 and height % 2 == 0, f"{name}: {width}x{height}")

    tag, channels, rate, bits, frames = read_wav_format(run.file("out.wav"))
    check((tag, channels, rate, bits) == (3, 2, RATE, 32), f"out.wav format {(tag, channels, rate, bits)}")
    check(frames == SECONDS * RATE, f"out.wav holds {frames} frames, expected {SECONDS * RATE}")

    with open(run.file("log.csv")) as f:
        lines = f.read().splitlines()
    expected_lines = math.ceil(SECONDS / HOP_SECONDS)
    check(len(lines) == expected_lines, f"log.csv has {len(lines)} lines, expected {expected_lines}")
    for i, line in enumerate(lines):
        fields = line.split(",")
        check(len(fields) == 6 and fields[0] == str(i), f"log line {i}: {line!r}")
        values = [float(v) for v in fields[1:]]
        check(all(v >= 0 for v in values) and values[3:] == [0.0, 0.0], f"log line {i}: {line!r}")
    check(any(float(line.split(",")[1]) > 0 for line in lines), "the log measured no source loudness")
    leftovers = [n for n in os.listdir(run.cwd) if n.endswith(".tmp") or n.startswith(".out")]
    check(not leftovers, f"temporary files left: {leftovers}")


def case_failures(run):
    write_input(run.file("in.wav"), seconds=1)
    write_input(run.file("in44.wav"), seconds=1, rate=44100)
    empty_bin = run.file("empty-bin")
    os.makedirs(empty_bin)
    cases = [
        ("missing input", ["--capture", "--inputPath=none.wav", "--novideo"], None,
         "Cannot read capture audio file"),
        ("name leaves the folder", ["--captureName=../x", "--inputPath=in.wav"], None,
         "The capture name must be a plain file name"),
        ("unknown view", ["--captureName=v", "--inputPath=in.wav", "--miniMode=1", "--captureView=nonsense,0.5"],
         None, "Unknown capture view: nonsense"),
        ("no encoder", ["--captureName=n", "--inputPath=in.wav", "--miniMode=1"], empty_bin,
         "Cannot start the video encoder ffmpeg"),
        ("sidechain rate", ["--capture", "--inputPath=in.wav", "--sidechainPath=in44.wav", "--novideo"], None,
         "must have the same sample rate"),
        ("export fails", ["--capture", "--inputPath=in.wav", "--novideo", "--exportPath=nowhere/x.wav",
                          "--load=1,0", "--export=1,0.1"], None, "The capture script cannot export to"),
        ("output is the input", ["--capture", "--inputPath=in.wav", "--novideo", "--outputPath=./in.wav"], None,
         "Capture output --outputPath would replace the file of --inputPath: " + run.file("in.wav")),
        ("unknown word", ["--capture", "--inputPath=in.wav", "--novideo", "--frobnicate=1,0"], None,
         "Unknown capture option or script word: --frobnicate=1,0"),
        ("sample rate", ["--capture", "--inputPath=in.wav", "--novideo", "--sampleRate=1e30,0"], None,
         "Capture sample rate 1e+30 Hz is outside the supported rates (16 to 2822400 Hz): --sampleRate=1e30,0"),
    ]
    with open(run.file("in.wav"), "rb") as f:
        input_bytes = f.read()
    for label, args, path, message in cases:
        with open(run.file("keep.wav"), "w") as f:
            f.write("previous output")
        code, err = run.app(*args, "--outputPath=keep.wav", path=path)
        check(code == 1, f"{label}: exit code {code}, expected 1; stderr: {err[-1500:]}")
        check(message in err, f"{label}: {message!r} not in stderr: {err[-1500:]}")
        with open(run.file("keep.wav")) as f:
            check(f.read() == "previous output", f"{label}: the earlier output was replaced")
        with open(run.file("in.wav"), "rb") as f:
            check(f.read() == input_bytes, f"{label}: the input was changed")


def case_words(run):
    """The file words of the script in one run: the input is loaded at 0 s and exported at once (before
    any optimisation: no log yet), optimised at 0.2 s and exported again at 0.3 s, which writes the log
    from the optimised analysis; playback starts, the visualisation zooms, the view and the cameras
    switch; the run still writes its processed audio."""
    write_input(run.file("in.wav"))
    code, err = run.app("--capture", "--novideo", "--inputPath=in.wav", "--outputPath=out.wav",
                        "--exportPath=export.wav", "--measurementsPath=log.csv", "--load=1,0",
                        "--export=1,0.1", "--optimize=1,0.2", "--export=1,0.3", "--startPlayback=0,0.4",
                        "--zoom=1,0.5", "--captureView=limiter.momentary,0.6", "--autoPanZoom=1,0.7",
                        "--zoom=0,0.8")
    check(code == 0, f"capture exit code {code}: {err[-2000:]}")
    tag, channels, rate, bits, frames = read_wav_format(run.file("export.wav"))
    check((tag, channels, rate, bits) == (3, 2, RATE, 32), f"export.wav format {(tag, channels, rate, bits)}")
    # The export keeps whole engine blocks: the file's length rounded up to the 30 ms block.
    block = round(HOP_SECONDS * RATE)
    padded = math.ceil(SECONDS * RATE / block) * block
    check(frames == padded, f"export.wav holds {frames} frames, expected {padded}")
    _, _, _, _, frames = read_wav_format(run.file("out.wav"))
    check(frames == SECONDS * RATE, f"out.wav holds {frames} frames, expected {SECONDS * RATE}")
    with open(run.file("log.csv")) as f:
        lines = f.read().splitlines()
    expected_lines = math.ceil(SECONDS / HOP_SECONDS)
    # The log comes from the analysis of the loaded file that the export left (its blocks cover at least
    # the file), not from the capture run's own timeline.
    check(len(lines) >= expected_lines, f"log.csv has {len(lines)} lines, expected at least {expected_lines}")
    for i, line in enumerate(lines):
        fields = line.split(",")
        check(len(fields) == 6 and fields[0] == str(i), f"log line {i}: {line!r}")
    check(any(float(line.split(",")[1]) > 0 for line in lines), "the log measured no source loudness")


def leftovers(folder):
    """Hidden replacement files of an unfinished write (".<target>.zem-partial-<owner>-<id>")."""
    return [n for n in os.listdir(folder) if n.startswith(".") and ".zem-partial-" in n]


def case_interrupted(run):
    """A capture killed while it writes its output leaves its replacement file; the next start of the
    program (any mode) removes it, and the earlier output stays as it was."""
    write_input(run.file("in.wav"), seconds=1)
    with open(run.file("out.wav"), "w") as f:
        f.write("previous output")
    env = dict(os.environ, HOME=os.path.join(run.cwd, "home"), ZEM_TEMP_RUN=run.videos)
    # Long enough (an hour of audio through the engine) that the kill comes while the output is written.
    process = subprocess.Popen([BINARY, "--capture", "--novideo", "--inputPath=in.wav", "--outputPath=out.wav",
                                "--loop=3600"], cwd=run.cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while not leftovers(run.cwd) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        check(process.poll() is None, f"the capture ended (exit {process.returncode}) before it was killed")
        check(leftovers(run.cwd), "no replacement file appeared while the output was written")
        process.kill()
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    check(leftovers(run.cwd), "the killed run left no replacement file (nothing to clean up)")
    with open(run.file("out.wav")) as f:
        check(f.read() == "previous output", "the killed run replaced the earlier output")

    # The next run, of another mode and writing elsewhere, finds the leftover through its record.
    code, err = run.app("--dump-param-traits",
                        "--dump-param-traits-path=" + os.path.join(run.videos, "x-param-traits.json"))
    check(code == 0, f"--dump-param-traits exit code {code}: {err[-1500:]}")
    check(not leftovers(run.cwd), f"the next start left {leftovers(run.cwd)}")
    with open(run.file("out.wav")) as f:
        check(f.read() == "previous output", "the clean-up touched the earlier output")


CASES = {"video": case_video, "failures": case_failures, "words": case_words, "interrupted": case_interrupted}


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    BINARY = os.path.abspath(args.binary)
    if not os.environ.get("DISPLAY"):
        if os.environ.get("MARIVANE_REQUIRE_DISPLAY") == "1":
            print("capture_e2e: no display (DISPLAY unset)", file=sys.stderr)
            return 1
        print("capture_e2e: skipped, no display")
        return 77
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            print(f"capture_e2e: {tool} is not installed (scripts/setup.sh installs it)", file=sys.stderr)
            return 1
    root = tempfile.mkdtemp(prefix="zem-capture-e2e-")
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
