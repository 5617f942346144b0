#!/usr/bin/env python3
"""Command-line tests of the finished-file check: runs the built standalone binary headless, the
way a delivery script would, on fixtures generated here (WAV with the wave module or by hand,
FLAC through ffmpeg), and checks exit codes, standard output, standard error and report files.

Usage: filecheck_cli.py --binary <zem-marivane> [--ffmpeg <ffmpeg>] --case <name>|all
"""

import argparse
import array
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

BINARY = None
FFMPEG = None
RATE = 48000

UNREADABLE = "Could not read the audio file."
DECODING = "Audio decoding failed; partial measurements were discarded."
NOT_AUDIO = UNREADABLE + " Not a WAV or FLAC file."
MISSING = UNREADABLE + " The file cannot be opened: No such file or directory."
TRUNCATED_WAV = DECODING + " The file ends before its audio data does (it is truncated)."
TOO_MANY_CHANNELS = "The meter cannot measure this many channels (at most 64)."
NON_FINITE = "Audio contains a non-finite sample."
UNSUPPORTED = "Supported files: WAV and FLAC."
RATE_MESSAGE = "Empty audio or unsupported sample rate (8-384 kHz)."
SHIPPED_TARGETS = "measure-only acx-chapter ebu-r128 atsc-a85 streaming podcast"


class CaseFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def equal(actual, expected, label):
    check(actual == expected, f"{label}: expected {expected!r}, got {actual!r}")


# --- fixtures ------------------------------------------------------------------------------


def sine_samples(seconds, peak_dbfs, frequency=1000.0, channels=2, rate=RATE):
    amplitude = 10.0 ** (peak_dbfs / 20.0)
    frames = int(seconds * rate)
    one = [amplitude * math.sin(2.0 * math.pi * frequency * n / rate) for n in range(frames)]
    interleaved = []
    for value in one:
        interleaved.extend([value] * channels)
    return interleaved


def write_pcm16(path, samples, channels=2, rate=RATE):
    data = array.array("h", (max(-32768, min(32767, int(round(s * 32767.0)))) for s in samples))
    if sys.byteorder != "little":
        data.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data.tobytes())


def write_float_wav(path, samples, channels=2, rate=RATE):
    """32-bit IEEE float WAV (format 3), which can carry NaN and infinity."""
    payload = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(payload)) + payload
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def write_wide_wav(path, channels, frames):
    """16-bit PCM with more channels than JUCE's WAV decoding buffer holds in one frame."""
    payload = bytes(channels * 2 * frames)
    fmt = struct.pack("<HHIIHH", 1, channels, RATE, RATE * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(payload)) + payload
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def to_flac(wav_path, flac_path):
    if FFMPEG is None:
        raise CaseFailure("ffmpeg is needed to generate FLAC fixtures")
    subprocess.run([FFMPEG, "-v", "error", "-y", "-i", wav_path, "-c:a", "flac", flac_path], check=True)


def truncate_half(path):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.truncate(size // 2)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# --- running the binary -------------------------------------------------------------------


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout.decode("utf-8")
        self.err = completed.stderr.decode("utf-8")

    def json(self):
        try:
            return json.loads(self.out)
        except ValueError as error:
            raise CaseFailure(f"standard output is not JSON ({error}): {self.out[:300]!r}")


def run(*arguments, cwd, stdout=subprocess.PIPE):
    env = dict(os.environ)
    env.setdefault("HOME", cwd)
    completed = subprocess.run([BINARY, *arguments], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                               env=env, timeout=120)
    if stdout is not subprocess.PIPE:
        completed.stdout = b""
    return Run(completed)


def expect_stop(result, code, message, label):
    equal(result.code, code, f"{label}: exit code")
    equal(result.err, message, f"{label}: standard error")
    equal(result.out, "", f"{label}: standard output")


def entries(report):
    return report["files"]


# --- cases --------------------------------------------------------------------------------


def case_help(tmp):
    result = run("--help", cwd=tmp)
    equal(result.code, 0, "exit code")
    section = ("\nFinished-file checks (WAV and FLAC, any channel layout):\n"
               "  --check-file=<path>    Check a file; repeat for a batch.\n"
               "  --check-inputs=<path>  Read input paths from a JSON array.\n"
               "  --check-target=<id>    Select limits (default: measure-only).\n"
               "  --check-json=<path>    Save JSON; otherwise print to stdout.\n"
               "  --check-html=<path>    Save a readable HTML report.\n"
               "  --check-csv=<path>     Save a CSV summary.\n"
               "  Exit: 0 = complete/within selected limits, 1 = outside or not evaluated,\n"
               "        2 = invalid input, measurement, or report error.\n"
               "  Target IDs: " + SHIPPED_TARGETS + "\n")
    check(section in result.out, "help holds the file-check section verbatim, with every shipped target id")


def case_measure_only_prints_json(tmp):
    write_pcm16(os.path.join(tmp, "tone.wav"), sine_samples(4.0, -23.0))
    result = run("--check-file=tone.wav", cwd=tmp)
    equal(result.code, 0, "exit code")
    equal(result.err, "", "standard error")
    check(result.out.endswith("}\n"), "JSON text ends with a line feed")
    report = result.json()
    equal(list(report.keys()), ["profile", "profileName", "note", "files"], "report keys")
    equal(report["profile"], "measure-only", "default profile")
    (entry,) = entries(report)
    equal(entry["file"], os.path.join(os.path.realpath(tmp), "tone.wav"), "full path")
    equal(entry["complete"], True, "complete")
    equal(entry["result"], "Not evaluated", "result line")
    equal((entry["frames"], entry["sampleRate"], entry["channels"], entry["layout"]),
          (4 * RATE, 48000.0, 2, "Stereo"), "stream facts")
    values = {m["metric"]: m for m in entry["measurements"]}
    equal(list(values), ["Integrated", "Whole-file RMS", "LRA", "Sample peak", "True peak"], "metrics")
    check(abs(values["Whole-file RMS"]["value"] - (-26.0103)) < 0.01, "RMS of a -23 dBFS sine")
    check(abs(values["Sample peak"]["value"] - (-23.0)) < 0.01, "sample peak")
    check(values["True peak"]["value"] >= values["Sample peak"]["value"], "true peak not below sample peak")
    integrated = values["Integrated"]["value"]
    check(integrated is not None and abs(integrated - (-23.0)) < 0.1, "EBU Tech 3341 case 1: -23 LUFS")
    for m in entry["measurements"]:
        equal(m["status"], "Not evaluated", m["metric"] + " status")
        equal(m["limit"], "No limit selected", m["metric"] + " limit")


def case_batch_keeps_input_order(tmp):
    names = []
    for i, level in enumerate([-30.0, -12.0, -20.0, -6.0, -25.0, -15.0]):
        wav = os.path.join(tmp, f"f{i}.wav")
        write_pcm16(wav, sine_samples(1.0 + 0.25 * i, level))
        if i % 2:
            to_flac(wav, os.path.join(tmp, f"f{i}.flac"))
            names.append(f"f{i}.flac")
        else:
            names.append(f"f{i}.wav")
    listed = os.path.join(tmp, "list.json")
    with open(listed, "w") as f:
        json.dump(names[3:] + [names[0]], f)

    result = run(*[f"--check-file={n}" for n in names[:3]], "--check-inputs=list.json", cwd=tmp)
    equal(result.code, 0, "exit code")
    equal(result.err, "", "no progress lines when standard error is not a terminal")
    got = [os.path.basename(e["file"]) for e in entries(result.json())]
    equal(got, names, "options first, then the list, duplicates dropped")
    for e, level in zip(entries(result.json()), [-30.0, -12.0, -20.0, -6.0, -25.0, -15.0]):
        check(abs(e["measurements"][3]["value"] - level) < 0.01, f"{e['file']}: sample peak matches its file")


def case_progress_on_a_terminal(tmp):
    import pty
    names = [f"p{i}.wav" for i in range(3)]
    for name in names:
        write_pcm16(os.path.join(tmp, name), sine_samples(0.5, -20.0))
    master, slave = pty.openpty()
    process = subprocess.Popen([BINARY, *[f"--check-file={n}" for n in names]], cwd=tmp, stdout=subprocess.PIPE,
                               stderr=slave)
    os.close(slave)
    out = process.stdout.read().decode("utf-8")
    code = process.wait(timeout=120)
    err = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        err += chunk
    os.close(master)
    equal(code, 0, "exit code")
    lines = err.decode("utf-8").replace("\r", "").splitlines()
    equal(sorted(line.split("] ")[0] + "]" for line in lines), ["[1/3]", "[2/3]", "[3/3]"], "one line per file")
    equal(sorted(os.path.basename(line.split("] ")[1]) for line in lines), names, "each file named once")
    equal(len(json.loads(out)["files"]), 3, "the JSON report is still the only standard output")


def case_duplicate_paths(tmp):
    write_pcm16(os.path.join(tmp, "a.wav"), sine_samples(0.5, -20.0))
    result = run("--check-file=a.wav", "--check-file=a.wav", "--check-file=./a.wav", cwd=tmp)
    equal(result.code, 0, "exit code")
    equal(len(entries(result.json())), 2, "same text once, ./ form separately")


def case_limited_profile_exit_codes(tmp):
    write_pcm16(os.path.join(tmp, "within.wav"), sine_samples(2.0, -17.0))  # RMS -20 dBFS, peak -17
    write_pcm16(os.path.join(tmp, "quiet.wav"), sine_samples(2.0, -27.0))  # RMS -30 dBFS
    result = run("--check-target=acx-chapter", "--check-file=within.wav", cwd=tmp)
    equal(result.code, 0, "within range")
    equal(entries(result.json())[0]["result"], "Within range", "result line")

    result = run("--check-target=acx-chapter", "--check-file=within.wav", "--check-file=quiet.wav", cwd=tmp)
    equal(result.code, 1, "one file outside range")
    equal([e["result"] for e in entries(result.json())], ["Within range", "Outside range"], "result lines")

    result = run("--check-target=acx-chapter", "--check-file=within.wav", "--check-file=quiet.wav",
                 "--check-file=missing.wav", cwd=tmp)
    equal(result.code, 2, "a missing file raises the code to 2")
    equal(entries(result.json())[2]["result"], MISSING, "missing file result")

    # A complete file whose profile limit cannot be judged (no integrated loudness in silence).
    write_pcm16(os.path.join(tmp, "silence.wav"), [0.0] * (2 * RATE * 2))
    result = run("--check-target=ebu-r128", "--check-file=silence.wav", cwd=tmp)
    equal(result.code, 1, "not evaluated under a limited profile")
    result = run("--check-file=silence.wav", cwd=tmp)
    equal(result.code, 0, "measure-only ends in 0 whatever the values")
    rms = entries(result.json())[0]["measurements"][1]
    equal((rms["value"], rms["display"]), (None, "-inf"), "silence's RMS")


def case_reports_written(tmp):
    write_pcm16(os.path.join(tmp, "=A&B <chapter>.wav"), sine_samples(1.0, -17.0))
    result = run("--check-target=acx-chapter", "--check-file==A&B <chapter>.wav", "--check-json=out/r.json",
                 "--check-csv=out/deep/r.csv", "--check-html=out/r.html", cwd=tmp)
    equal(result.code, 0, "exit code")
    equal(result.out, "", "nothing on standard output when the JSON is saved")
    equal(result.err, "", "standard error")

    raw = open(os.path.join(tmp, "out/r.json"), "rb").read()
    check(b"\r\n" in raw and b"\r\r\n" not in raw and raw.count(b"\n") == raw.count(b"\r\n"), "JSON file in CR LF")
    equal(json.loads(raw.decode("utf-8"))["profile"], "acx-chapter", "saved JSON")

    raw = open(os.path.join(tmp, "out/deep/r.csv"), "rb").read()
    check(not raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
    lines = raw.split(b"\r\n")
    equal(len(lines), 3, "header, one row, empty tail")
    check(b"\r\r\n" not in raw and raw.count(b"\n") == 2, "CSV lines end in a single CR LF")
    equal(lines[0].count(b","), 23, "24 header columns")
    check(lines[1].startswith(b'"/'), "row starts with the quoted full path")
    check(b'"Within range"' in lines[1], "row texts")

    page = open(os.path.join(tmp, "out/r.html"), "rb").read().decode("utf-8")
    check(page.startswith("<!doctype html>") and page.endswith("</html>"), "HTML document")
    check("<h2>=A&amp;B &lt;chapter&gt;.wav</h2>" in page, "escaped file name")
    check('class="outside"' not in page and 'class="within"' in page, "status classes")
    leftovers = sorted(os.listdir(os.path.join(tmp, "out")))
    equal(leftovers, ["deep", "r.html", "r.json"], "no temporary files left behind")


def case_bad_inputs(tmp):
    make = {
        "text.wav": lambda p: open(p, "w").write("Not audio"),
        "empty.wav": lambda p: open(p, "wb").close(),
        "folder.wav": lambda p: os.mkdir(p),
        "dangling.wav": lambda p: os.symlink(os.path.join(tmp, "nowhere.wav"), p),
        "nan.wav": lambda p: write_float_wav(p, [0.1] * 2000 + [float("nan")] + [0.1] * 1999),
        "inf.wav": lambda p: write_float_wav(p, [0.1] * 3999 + [float("-inf")]),
        "half.wav": lambda p: (write_pcm16(p, sine_samples(1.0, -20.0)), truncate_half(p)),
        "half.flac": lambda p: (write_pcm16(p + ".wav", sine_samples(1.0, -20.0)), to_flac(p + ".wav", p),
                                truncate_half(p)),
        "wide.wav": lambda p: write_wide_wav(p, 3000, 50),
        "low-rate.wav": lambda p: write_pcm16(p, [0.0] * 200, rate=7999),
        "notes.txt": lambda p: open(p, "w").write("x"),
        # Paths that cannot be opened even by root: a loop of links, a file used as a folder.
        "loop.wav": lambda p: os.symlink(p, p),
        "plain.wav/inner.wav": lambda p: write_pcm16(os.path.dirname(p), sine_samples(0.1, -20.0)),
    }
    expected = {
        "text.wav": NOT_AUDIO, "empty.wav": UNREADABLE + " The file is too short to be audio.",
        "folder.wav": UNREADABLE + " Not a regular file (a folder).", "missing.flac": MISSING,
        "dangling.wav": MISSING, "nan.wav": NON_FINITE, "inf.wav": NON_FINITE, "half.wav": TRUNCATED_WAV,
        "half.flac": DECODING + " The FLAC stream is corrupt (lost sync).", "wide.wav": TOO_MANY_CHANNELS,
        "low-rate.wav": RATE_MESSAGE, "notes.txt": UNSUPPORTED,
        "loop.wav": UNREADABLE + " The file cannot be opened: Too many levels of symbolic links.",
        "plain.wav/inner.wav": UNREADABLE + " The file cannot be opened: Not a directory.",
    }
    for name, maker in make.items():
        maker(os.path.join(tmp, name))
    write_pcm16(os.path.join(tmp, "good.wav"), sine_samples(0.5, -20.0))

    for name, message in expected.items():
        result = run("--check-file=good.wav", f"--check-file={name}", "--check-csv=r.csv", cwd=tmp)
        equal(result.code, 2, f"{name}: exit code")
        equal(result.err, "", f"{name}: standard error")
        good, bad = entries(result.json())
        equal(good["complete"], True, f"{name}: the good file is still measured")
        equal((bad["complete"], bad["result"]), (False, message), f"{name}: result")
        check(all(m["value"] is None and m["status"] == "Not evaluated" for m in bad["measurements"]),
              f"{name}: no values")
        csv_text = open(os.path.join(tmp, "r.csv"), "rb").read().decode("utf-8")
        check(message in csv_text, f"{name}: the CSV report is written and names the failure")
        hidden = [f for f in os.listdir(tmp) if f.startswith(".")]
        equal(hidden, [], f"{name}: no temporary report file left behind")
    if os.getuid() != 0:
        locked = os.path.join(tmp, "locked.wav")
        write_pcm16(locked, sine_samples(0.5, -20.0))
        os.chmod(locked, 0)
        result = run("--check-file=locked.wav", cwd=tmp)
        equal((result.code, entries(result.json())[0]["result"]),
              (2, UNREADABLE + " The file cannot be opened: Permission denied."), "unreadable file")


def case_invalid_arguments(tmp):
    write_pcm16(os.path.join(tmp, "a.wav"), sine_samples(0.5, -20.0))
    invalid_list = "--check-inputs requires a nonempty JSON array of file paths.\n"
    lists = {"empty.json": "[]", "number.json": "[3]", "blank.json": '["  "]', "object.json": '{"a.wav": 1}',
             "text.json": "a.wav", "mixed.json": '["a.wav", 3]'}
    for name, text in lists.items():
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)
        # The list is checked before the profile, so an unknown target is not reported.
        expect_stop(run(f"--check-inputs={name}", "--check-target=nope", cwd=tmp), 2, invalid_list, name)

    expect_stop(run("--check-inputs=missing.json", cwd=tmp), 2,
                "Could not read the --check-inputs file: " + os.path.join(os.path.realpath(tmp), "missing.json")
                + "\n", "missing list file")
    expect_stop(run("--check-file=a.wav", "--check-target=nope", cwd=tmp), 2,
                "Unknown file-check target: nope\n", "unknown target")
    expect_stop(run("--check-file=a.wav", "--check-target=ACX-CHAPTER", cwd=tmp), 2,
                "Unknown file-check target: ACX-CHAPTER\n", "target ids are case-sensitive")
    expect_stop(run("--check-file=a.wav", "--check-target=", cwd=tmp), 2, "Unknown file-check target: \n",
                "empty target")
    expect_stop(run("--check-file", cwd=tmp), 2, "No input files were supplied.\n", "bare option")
    expect_stop(run("--check-file=", "--check-json=r.json", cwd=tmp), 2, "No input files were supplied.\n",
                "empty value")
    check(not os.path.exists(os.path.join(tmp, "r.json")), "no report after a stop")

    # Relative entries of a list resolve against the working directory, not the list's folder.
    os.mkdir(os.path.join(tmp, "lists"))
    with open(os.path.join(tmp, "lists", "l.json"), "w") as f:
        json.dump(["a.wav"], f)
    result = run("--check-inputs=lists/l.json", cwd=tmp)
    equal((result.code, entries(result.json())[0]["file"]), (0, os.path.join(os.path.realpath(tmp), "a.wav")),
          "list entries relative to the working directory")


def case_hostile_lists_and_pipes(tmp):
    """Input lists and paths that once crashed, hung or were misread: each ends at once with exit 2
    and a clear message, or is read correctly (a pipe given as the list is read once)."""
    write_pcm16(os.path.join(tmp, "a.wav"), sine_samples(0.5, -20.0))
    invalid_list = "--check-inputs requires a nonempty JSON array of file paths.\n"
    with open(os.path.join(tmp, "deep.json"), "w") as f:
        f.write("[" * 50000 + "]" * 50000)
    expect_stop(run("--check-inputs=deep.json", cwd=tmp), 2,
                "--check-inputs is nested deeper than 64 levels (line 1, column 65).\n", "50,000 levels of nesting")
    with open(os.path.join(tmp, "trailing.json"), "w") as f:
        f.write('["a.wav"]\n["b.wav"]')
    expect_stop(run("--check-inputs=trailing.json", cwd=tmp), 2,
                "--check-inputs has text after the JSON array (line 2, column 1).\n", "a second value")
    expect_stop(run("--check-inputs=/dev/zero", cwd=tmp), 2,
                "--check-inputs is larger than 16 MiB: /dev/zero\n", "an endless device")

    # A named pipe as the list: read once, to its end, while a writer feeds it.
    fifo = os.path.join(tmp, "list.pipe")
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", 'printf \'["a.wav"]\' > "$1"', "sh", fifo])
    result = run("--check-inputs=list.pipe", cwd=tmp)
    writer.wait(timeout=60)
    equal((result.code, len(entries(result.json()))), (0, 1), "a pipe as the list")
    # With no writer the pipe reads as empty instead of blocking.
    expect_stop(run("--check-inputs=list.pipe", cwd=tmp), 2, invalid_list, "a pipe nobody writes")

    # A pipe or device as an audio file is refused at once, never opened for reading.
    os.mkfifo(os.path.join(tmp, "audio.wav"))
    os.symlink("/dev/zero", os.path.join(tmp, "zero.wav"))
    result = run("--check-file=audio.wav", "--check-file=zero.wav", cwd=tmp)
    equal(result.code, 2, "pipes and devices: exit code")
    equal([e["result"] for e in entries(result.json())],
          [UNREADABLE + " Not a regular file (a pipe).", UNREADABLE + " Not a regular file (a device)."],
          "pipes and devices: results")


def case_hostile_audio(tmp):
    """WAV files that once crashed the check, hung it, grew it to gigabytes or were measured wrongly:
    each gives its reason or the correct measurement, within seconds and a bounded memory."""
    import resource

    def riff(*chunks):
        body = b"WAVE" + b"".join(chunks)
        return b"RIFF" + struct.pack("<I", len(body)) + body

    def chunk(chunk_id, body, size=None):
        data = chunk_id + struct.pack("<I", len(body) if size is None else size) + body
        return data + (b"\0" if len(body) % 2 else b"")

    def fmt(tag, channels, bits, block_align, rate=RATE):
        return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits))

    frames = sine_samples(1.0, -20.0, channels=1)
    pcm16 = b"".join(struct.pack("<h", int(round(x * 32767))) for x in frames)
    fmt16 = fmt(1, 1, 16, 2)
    past_end = UNREADABLE + " The '{}' chunk runs past the end of the file."
    cases = {
        # 51 bytes with a metadata chunk claiming 4 GiB (once an unchecked 4 GiB allocation).
        **{f"{name.strip()}-4gib.wav": (riff(fmt16, chunk(name.encode(), b"abc", 0xFFFFFFFF)), past_end.format(name))
           for name in ("inst", "cue ", "smpl", "bext")},
        "list-past-end.wav": (riff(fmt16, chunk(b"data", pcm16), chunk(b"LIST", b"adtllabl\xf0\xff\xff\x7f", 5000)),
                              past_end.format("LIST")),
        "bext-2gib.wav": (riff(fmt16, chunk(b"bext", b"x", 0x7FFFFFFF)), past_end.format("bext")),
        "pcm8-as-float.wav": (riff(fmt(3, 1, 8, 1), chunk(b"data", bytes(range(256)) * 100)),
                              UNREADABLE + " Floating-point samples must be 32 or 64 bits, not 8."),
        "wrong-bits.wav": (riff(fmt(1, 1, 24, 2), chunk(b"data", pcm16)),
                           UNREADABLE + " The 'fmt ' chunk's 24-bit samples do not fit its block align of 2 bytes "
                           "for 1 channel(s)."),
        "second-fmt.wav": (riff(fmt16, chunk(b"data", pcm16), fmt(1, 2, 16, 4, 44100)),
                           UNREADABLE + " The file has two 'fmt ' chunks."),
    }
    # An 80-byte smpl chunk claiming a huge loop count, and sample sizes JUCE misread: measured correctly.
    smpl = bytes(28) + struct.pack("<I", 0x7FFFFFFF) + bytes(48)
    pcm12 = b"".join(struct.pack("<h", int(round(x * 2047)) << 4) for x in frames)
    pcm20 = b"".join((int(round(x * 524287)) << 4).to_bytes(3, "little", signed=True) for x in frames)
    float64 = b"".join(struct.pack("<d", x) for x in frames)
    measured = {
        "smpl-loops.wav": riff(fmt16, chunk(b"smpl", smpl), chunk(b"data", pcm16)),
        "pcm12.wav": riff(fmt(1, 1, 12, 2), chunk(b"data", pcm12)),
        "pcm20.wav": riff(fmt(1, 1, 20, 3), chunk(b"data", pcm20)),
        "float64.wav": riff(fmt(3, 1, 64, 8), chunk(b"data", float64)),
    }
    for name, data in {**{n: c[0] for n, c in cases.items()}, **measured}.items():
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)

    for name, (_, message) in cases.items():
        result = run(f"--check-file={name}", cwd=tmp)
        equal((result.code, entries(result.json())[0]["result"]), (2, message), name)
    for name in measured:
        result = run(f"--check-file={name}", cwd=tmp)
        equal(result.code, 0, f"{name}: exit code")
        peak = next(m for m in entries(result.json())[0]["measurements"] if m["metric"] == "Sample peak")
        check(abs(peak["value"] - (-20.0)) < 0.01, f"{name}: sample peak {peak['value']} is -20 dBFS")
    if not os.environ.get("MARIVANE_SANITIZED"):
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        check(peak_mb < 300, f"peak memory of a check {peak_mb:.0f} MB stays under 300 MB")


def case_reports_never_overwrite_inputs(tmp):
    audio = os.path.join(tmp, "a.wav")
    write_pcm16(audio, sine_samples(0.5, -20.0))
    os.symlink(audio, os.path.join(tmp, "link.wav"))
    os.link(audio, os.path.join(tmp, "hard.wav"))
    before = sha256_of(audio)
    message = "A report cannot overwrite an input audio file.\n"
    expect_stop(run("--check-file=a.wav", "--check-csv=a.wav", cwd=tmp), 2, message, "same path")
    expect_stop(run("--check-file=a.wav", "--check-html=./sub/../a.wav", cwd=tmp), 2, message, "same full path")
    expect_stop(run("--check-file=link.wav", "--check-json=a.wav", cwd=tmp), 2, message, "input is a link")
    expect_stop(run("--check-file=a.wav", "--check-csv=link.wav", cwd=tmp), 2, message, "report is a link")
    expect_stop(run("--check-file=a.wav", "--check-csv=hard.wav", cwd=tmp), 2, message, "hard link")
    equal(sha256_of(audio), before, "input untouched")

    listed = os.path.join(tmp, "list.json")
    with open(listed, "w") as f:
        json.dump(["a.wav"], f)
    for option in ("--check-json=list.json", "--check-csv=./list.json", "--check-html=list-link.json"):
        if not os.path.exists(os.path.join(tmp, "list-link.json")):
            os.symlink(listed, os.path.join(tmp, "list-link.json"))
        expect_stop(run("--check-inputs=list.json", option, cwd=tmp), 2,
                    "A report cannot overwrite the --check-inputs file.\n", option)
    equal(json.load(open(listed)), ["a.wav"], "input list untouched")

    result = run("--check-file=a.wav", "--check-csv=r.txt", "--check-html=./r.txt", cwd=tmp)
    expect_stop(result, 2, "Two reports cannot be written to the same file: "
                + os.path.join(os.path.realpath(tmp), "r.txt") + "\n", "two reports, one file")
    check(not os.path.exists(os.path.join(tmp, "r.txt")), "nothing written")


def case_failed_writes_exit_2(tmp):
    write_pcm16(os.path.join(tmp, "a.wav"), sine_samples(0.5, -20.0))
    os.mkdir(os.path.join(tmp, "taken"))
    full = os.path.join(os.path.realpath(tmp), "taken")

    result = run("--check-file=a.wav", "--check-html=taken", cwd=tmp)
    equal((result.code, result.err), (2, f"Could not write report: {full}\n"), "HTML onto a folder")
    equal(entries(result.json())[0]["complete"], True, "JSON still printed")

    result = run("--check-file=a.wav", "--check-json=taken", "--check-csv=r.csv", cwd=tmp)
    equal((result.code, result.err), (2, f"Failed to write file-check JSON: {full}\n"), "JSON onto a folder")
    check(os.path.exists(os.path.join(tmp, "r.csv")), "the CSV report is still written")

    with open(os.path.join(tmp, "blocker"), "w") as f:
        f.write("x")
    result = run("--check-file=a.wav", "--check-csv=blocker/r.csv", cwd=tmp)
    equal(result.code, 2, "report folder cannot be created")

    with open("/dev/full", "w") as full_device:
        result = run("--check-file=a.wav", cwd=tmp, stdout=full_device)
    equal((result.code, result.err), (2, "Failed to write file-check JSON: standard output\n"), "full device")

    # A standard output closed by the caller (>&-): its number must not be handed to a file or
    # socket opened later, which would take the report and make the write look successful.
    process = subprocess.Popen([BINARY, "--check-file=a.wav"], cwd=tmp, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1))
    err = process.stderr.read().decode("utf-8")
    code = process.wait(timeout=120)
    equal((code, err), (2, "Failed to write file-check JSON: standard output\n"), "closed standard output")

    # A reader that has gone away: the write fails with a broken pipe instead of killing the process.
    process = subprocess.Popen([BINARY, "--check-file=a.wav"], cwd=tmp, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    process.stdout.close()
    err = process.stderr.read().decode("utf-8")
    code = process.wait(timeout=120)
    equal((code, err), (2, "Failed to write file-check JSON: standard output\n"), "closed pipe")


def case_reports_to_devices_and_links(tmp):
    write_pcm16(os.path.join(tmp, "a.wav"), sine_samples(0.5, -20.0))
    os.symlink("/dev/null", os.path.join(tmp, "null.json"))
    os.mkdir(os.path.join(tmp, "shared"))
    with open(os.path.join(tmp, "shared", "page.html"), "w") as f:
        f.write("old")
    os.symlink(os.path.join("shared", "page.html"), os.path.join(tmp, "page.html"))
    fifo = os.path.join(tmp, "pipe.csv")
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # a reader exists, so the writer never waits
    try:
        result = run("--check-file=a.wav", "--check-json=null.json", "--check-csv=pipe.csv",
                     "--check-html=page.html", cwd=tmp)
        received = b""
        while True:
            try:
                chunk = os.read(reader, 65536)
            except BlockingIOError:
                break
            if not chunk:
                break
            received += chunk
    finally:
        os.close(reader)
    equal((result.code, result.out, result.err), (0, "", ""), "exit code and output")
    check(os.path.islink(os.path.join(tmp, "null.json")), "a link to the null device stays a link")
    check(received.startswith(b"File,Profile,Result,") and received.endswith(b"\r\n"), "CSV written into the pipe")
    check(os.stat(fifo).st_mode & 0o170000 == 0o010000, "the pipe is still a pipe")
    check(os.path.islink(os.path.join(tmp, "page.html")), "a link to a report keeps its place")
    page = open(os.path.join(tmp, "shared", "page.html")).read()
    check(page.startswith("<!doctype html>"), "the linked file holds the new report")


def case_headless_runs_start_no_other_program(tmp):
    # A command-line mode starts like a command-line tool: no desktop, theme or window service, and
    # so no child process (JUCE's desktop would run "gsettings" to ask for the theme). Every program
    # the process tree executes is traced; only the binary itself may appear.
    strace = shutil.which("strace")
    check(strace is not None, "strace is needed to trace the programs a run executes (scripts/setup.sh)")
    wav = os.path.join(tmp, "tone.wav")
    write_pcm16(wav, sine_samples(0.3, -20.0))
    env = dict(os.environ)
    env["HOME"] = tmp
    env["DISPLAY"] = ":0"  # a desktop it could reach if it tried
    for label, arguments in (("help", ["--help"]),
                             ("file check", [f"--check-file={wav}"]),
                             ("traits dump", ["--dump-param-traits",
                                              f"--dump-param-traits-path={os.path.join(tmp, 'traits.json')}"])):
        log = os.path.join(tmp, "exec.log")
        completed = subprocess.run([strace, "-f", "-qq", "-e", "trace=execve", "-o", log, BINARY, *arguments],
                                   cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=120)
        equal(completed.returncode, 0, f"{label}: exit code")
        with open(log) as f:
            programs = [line.split('"')[1] for line in f if "execve(" in line and '"' in line]
        equal(programs, [BINARY], f"{label}: programs executed")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global BINARY, FFMPEG
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--ffmpeg")
    parser.add_argument("--case", required=True)
    options = parser.parse_args()
    BINARY = os.path.abspath(options.binary)
    FFMPEG = options.ffmpeg or shutil.which("ffmpeg")

    names = list(CASES) if options.case == "all" else [options.case]
    failures = 0
    for name in names:
        if name not in CASES:
            print(f"unknown case {name}; known: {', '.join(CASES)}")
            return 2
        tmp = tempfile.mkdtemp(prefix="marivane-cli-")
        try:
            CASES[name](tmp)
            print(f"[ OK ] {name}")
        except CaseFailure as failure:
            failures += 1
            print(f"[FAIL] {name}: {failure}")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
