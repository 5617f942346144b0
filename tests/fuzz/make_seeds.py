#!/usr/bin/env python3
"""Generates the seed corpora of the fuzz targets into <out>/<target>/: small WAV files of every
coding the reader accepts (and a few it refuses), FLAC files (through ffmpeg when it is there),
"--check-inputs" lists, host states written by the host-state target itself, and PNG and JPEG
images (PNG written here in every colour type, JPEG through ffmpeg when it is there).

Usage: make_seeds.py --out <folder> [--host-state <fuzz_host_state binary>] [--ffmpeg <ffmpeg>]
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import tempfile
import zlib


def chunk(chunk_id, body, size=None):
    data = chunk_id + struct.pack("<I", len(body) if size is None else size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def fmt(tag, channels, rate, bits, block_align=None, extensible=None):
    block_align = block_align or channels * ((bits + 7) // 8)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    if extensible is not None:
        valid_bits, mask, sub_tag = extensible
        body += struct.pack("<HHI", 22, valid_bits, mask) + struct.pack("<H", sub_tag)
        body += bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def samples(frames, channels, bits, floating=False):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            x = 0.6 * math.sin(0.07 * n * (c + 1))
            if floating:
                out += struct.pack("<f" if bits == 32 else "<d", x)
            elif bits <= 8:
                out += struct.pack("<B", int(128 + 127 * x))
            else:
                width = (bits + 7) // 8
                value = int(x * (2 ** (8 * width - 1) - 1))
                out += value.to_bytes(width, "little", signed=True)
    return bytes(out)


def wav_seeds():
    seeds = {}
    for bits in (8, 16, 24, 32):
        seeds[f"pcm{bits}.wav"] = riff(fmt(1, 2, 48000, bits), chunk(b"data", samples(64, 2, bits)))
    seeds["pcm12.wav"] = riff(fmt(1, 1, 44100, 12, 2), chunk(b"data", samples(64, 1, 16)))
    seeds["float32.wav"] = riff(fmt(3, 2, 48000, 32), chunk(b"data", samples(64, 2, 32, True)))
    seeds["float64.wav"] = riff(fmt(3, 1, 96000, 64), chunk(b"data", samples(64, 1, 64, True)))
    seeds["ext-5.1.wav"] = riff(fmt(0xFFFE, 6, 48000, 24, extensible=(24, 0x3F, 1)),
                                chunk(b"data", samples(32, 6, 24)))
    seeds["ext-7.1.4-float.wav"] = riff(fmt(0xFFFE, 12, 48000, 32, extensible=(32, 0x2D63F, 3)),
                                        chunk(b"data", samples(16, 12, 32, True)))
    seeds["metadata.wav"] = riff(fmt(1, 2, 48000, 16), chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 4) + b"song"),
                                 chunk(b"bext", bytes(602)), chunk(b"smpl", bytes(36)),
                                 chunk(b"data", samples(64, 2, 16)), chunk(b"cue ", struct.pack("<I", 0)))
    data = samples(64, 2, 16)
    ds64 = struct.pack("<QQQI", 0, len(data), 64, 0)
    body = b"WAVE" + chunk(b"ds64", ds64) + fmt(1, 2, 48000, 16) + chunk(b"data", data, 0xFFFFFFFF)
    seeds["rf64.wav"] = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body
    seeds["truncated.wav"] = seeds["pcm16.wav"][:-40]
    return seeds


def flac_seeds(ffmpeg):
    seeds = {}
    if not ffmpeg:
        return seeds
    with tempfile.TemporaryDirectory() as tmp:
        for name, (channels, sample_fmt) in {"s16-stereo.flac": (2, "s16"), "s24-mono.flac": (1, "s32")}.items():
            source = os.path.join(tmp, "in.wav")
            with open(source, "wb") as f:
                f.write(riff(fmt(1, channels, 48000, 16), chunk(b"data", samples(600, channels, 16))))
            target = os.path.join(tmp, name)
            subprocess.run([ffmpeg, "-v", "error", "-y", "-i", source, "-sample_fmt", sample_fmt,
                            "-frame_size", "192", target], check=True)
            with open(target, "rb") as f:
                seeds[name] = f.read()
    return seeds


def png(width, height, colour_type, bit_depth, rows, palette=None, interlace=0, extra=b""):
    def png_chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
    if palette is not None:
        data += png_chunk(b"PLTE", palette)
    data += extra
    raw = b"".join(b"\0" + row for row in rows)
    return data + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b"")


def image_seeds(ffmpeg):
    w, h = 6, 4
    seeds = {
        "rgb8.png": png(w, h, 2, 8, [bytes(v for x in range(w) for v in (x * 40, y * 60, 90)) for y in range(h)]),
        "rgba8.png": png(w, h, 6, 8, [bytes(v for x in range(w) for v in (x * 40, y * 60, 90, 255 - x * 30))
                                      for y in range(h)]),
        "grey8.png": png(w, h, 0, 8, [bytes(x * 40 + y for x in range(w)) for y in range(h)]),
        "grey16.png": png(w, h, 0, 16, [b"".join(struct.pack(">H", x * 9000 + y) for x in range(w)) for y in range(h)]),
        "grey-alpha.png": png(w, h, 4, 8, [bytes(v for x in range(w) for v in (x * 40, 200)) for y in range(h)]),
        "rgb16.png": png(w, h, 2, 16, [b"".join(struct.pack(">HHH", x * 9000, y * 9000, 300) for x in range(w))
                                       for y in range(h)]),
        "palette.png": png(w, h, 3, 8, [bytes((x + y) % 3 for x in range(w)) for y in range(h)],
                           palette=bytes((255, 0, 0, 0, 255, 0, 0, 0, 255)),
                           extra=struct.pack(">I", 2) + b"tRNS" + b"\x80\xff" +
                           struct.pack(">I", zlib.crc32(b"tRNS\x80\xff"))),
        "interlaced.png": png(w, h, 2, 8, [bytes(v for x in range(w) for v in (x * 40, y * 60, 90)) for y in range(h)],
                              interlace=1),
    }
    if ffmpeg:
        with tempfile.TemporaryDirectory() as folder:
            for name, pixel_format in (("yuv420.jpg", "yuvj420p"), ("yuv444.jpg", "yuvj444p")):
                path = os.path.join(folder, name)
                subprocess.run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=24x16:rate=1",
                                "-frames:v", "1", "-pix_fmt", pixel_format, path], check=True)
                with open(path, "rb") as f:
                    seeds[name] = f.read()
    return seeds


def list_seeds():
    return {
        "one.json": b'["a.wav"]',
        "several.json": b'[\n  "a.wav",\n  "folder/b.flac",\n  "/abs/c.wav"\n]\n',
        "escapes.json": b'["caf\\u00e9 \\ud83c\\udfb5.wav", "tab\\there.wav", "q\\"uote.wav"]',
        "utf8.json": '["Kapitel \u00fcber \u00e4.wav"]'.encode("utf-8"),
        "nested.json": b'[["a.wav"], {"b": [1, 2.5e3, true, false, null]}]',
        "trailing.json": b'["a.wav"] ["b.wav"]',
        "bom.json": b'\xef\xbb\xbf["a.wav"]',
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--host-state")
    parser.add_argument("--ffmpeg", default=shutil.which("ffmpeg"))
    args = parser.parse_args()

    corpora = {
        "audio_reader": {**wav_seeds(), **flac_seeds(args.ffmpeg)},
        "input_list": list_seeds(),
        "image_reader": image_seeds(args.ffmpeg),
    }
    for target, seeds in corpora.items():
        folder = os.path.join(args.out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    if args.host_state:
        folder = os.path.join(args.out, "host_state")
        os.makedirs(folder, exist_ok=True)
        env = dict(os.environ, MARIVANE_WRITE_SEEDS=folder)
        subprocess.run([args.host_state], env=env, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "garbage.state"), "wb") as f:
            f.write(b"VC2!\x10\x00\x00\x00<ZEMMarivane/>\x00")


if __name__ == "__main__":
    main()
