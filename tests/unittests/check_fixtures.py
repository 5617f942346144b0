#!/usr/bin/env python3
"""Checks the generated fixture audio against an independent measurement: ffprobe for the shape and
ffmpeg's EBU R128 filter (ebur128, with sample and true peaks) for the levels, channel by channel.

Each fixture must meet what the suites rely on:
- pink-noise-5s-stereo.wav: 2 channels, 44.1 kHz, exactly 5 s; per channel the momentary loudness (from
  0.4 s) and short-term loudness (from 3 s) stay between -28 and -0.5 LUFS, the integrated loudness lies
  away from -20 and -28 (the distribution targets), sample and true peaks between -12 and -0.5 dBFS (the
  soft limiter's threshold and the top of the source range);
- drums-130-stereo.wav and drums-130.wav: 2 and 1 channels, hits reaching -10 dBFS or more, true peaks
  below -1 dBTP;
- surround-7.1-trimmed.wav: 8 channels in the 7.1 layout; every channel measurable, loudness between
  -158 and 38 LUFS and peaks between -68 and 4 dBFS (the ranges of the 7.1 test);
- white_noise_with_gain_ramp.wav: mono, a loudness range of at least 5 LU (the ramp).
ffmpeg's sample peak of every channel must also equal the generator's own record in fixtures.json.
Processes are launched with an argument vector, never through a shell."""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

LEVEL = r"(-?inf|-?\d+(?:\.\d+)?)"


def number(text):
    return float(text)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=channels,sample_rate,channel_layout,duration_ts", "-of", "json", path],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["streams"][0]


def measure(path, channel=None):
    """ffmpeg's ebur128 summary (and per-frame momentary and short-term values) of one channel (pan
    filter) or of the whole file."""
    chain = "ebur128=peak=sample+true:framelog=verbose"
    if channel is not None:
        chain = f"pan=mono|c0=c{channel}," + chain
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "verbose", "-i", path,
                          "-af", chain,
                          "-f", "null", "-"], capture_output=True, text=True, check=True)
    text = run.stderr
    frames = []
    for match in re.finditer(r"t:\s*" + LEVEL + r"\s+TARGET:.*?M:\s*" + LEVEL + r"\s+S:\s*" + LEVEL, text):
        frames.append((number(match.group(1)), number(match.group(2)), number(match.group(3))))
    summary = text[text.rfind("Summary:"):]

    def field(section, label):
        block = summary[summary.find(section):]
        found = re.search(label + r":\s*" + LEVEL, block)
        return number(found.group(1)) if found else float("nan")

    return {
        "integrated": field("Integrated loudness", "I"),
        "range": field("Loudness range", "LRA"),
        "samplePeak": field("Sample peak", "Peak"),
        "truePeak": field("True peak", "Peak"),
        "frames": frames,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixtures", required=True, help="folder holding fixtures.json and test/")
    root = parser.parse_args().fixtures
    manifest = json.load(open(os.path.join(root, "fixtures.json"), encoding="utf-8"))["fixtures"]
    problems = []

    def expect(condition, text):
        if not condition:
            problems.append(text)

    for fixture in manifest:
        name = fixture["name"]
        path = os.path.join(root, name)
        shape = probe(path)
        expect(int(shape["channels"]) == fixture["channels"], f"{name}: {shape['channels']} channels")
        expect(int(shape["sample_rate"]) == fixture["rate"], f"{name}: rate {shape['sample_rate']}")
        expect(int(shape["duration_ts"]) == fixture["frames"], f"{name}: {shape['duration_ts']} frames")
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as workers:
            channels = list(workers.map(lambda c: measure(path, c), range(fixture["channels"])))
        for c, levels in enumerate(channels):
            # ffmpeg prints one decimal: within 0.06 dB of the generator's exact peak.
            recorded = fixture["samplePeakDb"][c]
            expect(recorded is not None and abs(levels["samplePeak"] - recorded) <= 0.06,
                   f"{name} channel {c}: sample peak {levels['samplePeak']} dBFS, generated {recorded}")
        base = os.path.basename(name)
        print(f"{base}: " + "; ".join(f"ch{c} I {m['integrated']} LUFS, SP {m['samplePeak']}, TP {m['truePeak']}"
                                     for c, m in enumerate(channels)))

        if base == "pink-noise-5s-stereo.wav":
            expect(fixture["channels"] == 2 and fixture["rate"] == 44100 and fixture["frames"] == 220500,
                   f"{name}: not 5 s of stereo at 44.1 kHz")
            for c, m in enumerate(channels):
                momentary = [v for t, v, _ in m["frames"] if t >= 0.4]
                short_term = [v for t, _, v in m["frames"] if t >= 3.0]
                expect(momentary and min(momentary) > -28.0 and max(momentary) < -0.5,
                       f"{name} channel {c}: momentary {min(momentary, default=None)} .. {max(momentary, default=None)}")
                expect(short_term and min(short_term) > -28.0 and max(short_term) < -0.5,
                       f"{name} channel {c}: short-term outside -28 .. -0.5")
                expect(all(abs(m["integrated"] - x) > 1.0 for x in (-20.0, -28.0)),
                       f"{name} channel {c}: integrated {m['integrated']} too close to a distribution target")
                for key in ("samplePeak", "truePeak"):
                    expect(-12.0 < m[key] < -0.5, f"{name} channel {c}: {key} {m[key]} outside -12 .. -0.5")
        elif base in ("drums-130-stereo.wav", "drums-130.wav"):
            expect(fixture["channels"] == (2 if "stereo" in base else 1), f"{name}: channel count")
            for c, m in enumerate(channels):
                expect(m["samplePeak"] > -10.0, f"{name} channel {c}: hits too quiet ({m['samplePeak']})")
                expect(m["truePeak"] < -1.0, f"{name} channel {c}: true peak {m['truePeak']}")
                expect(-40.0 < m["integrated"] < -10.0, f"{name} channel {c}: integrated {m['integrated']}")
        elif base == "surround-7.1-trimmed.wav":
            expect(shape.get("channel_layout") == "7.1", f"{name}: layout {shape.get('channel_layout')}")
            for c, m in enumerate(channels):
                expect(-158.0 < m["integrated"] < 38.0, f"{name} channel {c}: integrated {m['integrated']}")
                expect(-68.0 < m["samplePeak"] < 4.0 and -68.0 < m["truePeak"] < 4.0,
                       f"{name} channel {c}: peaks {m['samplePeak']} / {m['truePeak']}")
        elif base == "white_noise_with_gain_ramp.wav":
            expect(fixture["channels"] == 1, f"{name}: channel count")
            expect(channels[0]["range"] >= 5.0, f"{name}: loudness range {channels[0]['range']}")

    if problems:
        print("fixture check failed:\n  " + "\n  ".join(problems), file=sys.stderr)
        return 1
    print(f"fixture check: {len(manifest)} fixtures meet their levels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
