#!/usr/bin/env python3
"""Generates the seed corpora of the fuzz targets into <out>/<target>/: small WAV and AIFF/AIFF-C files
of every coding the readers accept (and a few they refuse), FLAC, Ogg Vorbis and MP3 files (through
ffmpeg when it is there), "--check-inputs" lists, JSON documents (preset, theme and range files), host
states written by the host-state target itself, and PNG and JPEG images (PNG written here in every
colour type, JPEG through ffmpeg when it is there).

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


def aiff_chunk(chunk_id, body, size=None):
    data = chunk_id + struct.pack(">I", len(body) if size is None else size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def extended(rate):
    """An 80-bit IEEE extended number (the 'COMM' rate) of a positive integer."""
    exponent = rate.bit_length() - 1
    return struct.pack(">HQ", 16383 + exponent, rate << (63 - exponent))


def comm(channels, frames, bits, rate, compression=None):
    body = struct.pack(">hIh", channels, frames, bits) + extended(rate)
    if compression is not None:
        body += compression + b"\0\0"  # the type and an empty name
    return aiff_chunk(b"COMM", body)


def aiff_samples(frames, channels, bits, little=False, floating=False):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            x = 0.6 * math.sin(0.07 * n * (c + 1))
            if floating:
                out += struct.pack("<f" if little else ">f", x) if bits == 32 else struct.pack(">d", x)
            else:
                width = (bits + 7) // 8
                value = int(x * (2 ** (bits - 1) - 1)) << (8 * width - bits)
                out += value.to_bytes(width, "little" if little else "big", signed=True)
    return bytes(out)


def form(kind, *chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def ssnd(data):
    return aiff_chunk(b"SSND", struct.pack(">II", 0, 0) + data)


def aiff_seeds():
    seeds = {}
    for bits in (8, 12, 16, 24, 32):
        seeds[f"pcm{bits}.aiff"] = form(b"AIFF", comm(2, 64, bits, 44100), ssnd(aiff_samples(64, 2, bits)))
    seeds["twos.aifc"] = form(b"AIFC", comm(1, 64, 16, 48000, b"twos"), ssnd(aiff_samples(64, 1, 16)))
    seeds["sowt.aifc"] = form(b"AIFC", comm(2, 64, 16, 48000, b"sowt"), ssnd(aiff_samples(64, 2, 16, little=True)))
    seeds["fl32.aifc"] = form(b"AIFC", comm(2, 32, 32, 48000, b"fl32"), ssnd(aiff_samples(32, 2, 32, floating=True)))
    seeds["fl64.aifc"] = form(b"AIFC", comm(1, 32, 64, 96000, b"fl64"), ssnd(aiff_samples(32, 1, 64, floating=True)))
    seeds["ulaw.aifc"] = form(b"AIFC", comm(1, 32, 16, 8000, b"ulaw"), ssnd(bytes(32)))
    seeds["metadata.aiff"] = form(b"AIFF", aiff_chunk(b"NAME", b"take"), comm(2, 16, 16, 44100),
                                  aiff_chunk(b"COMT", struct.pack(">H", 1) + struct.pack(">IHH", 0, 0, 4) + b"note"),
                                  aiff_chunk(b"MARK", struct.pack(">H", 1) + struct.pack(">HI", 1, 0) + b"\x01m"),
                                  ssnd(aiff_samples(16, 2, 16)))
    seeds["truncated.aiff"] = seeds["pcm16.aiff"][:-40]
    return seeds


def encoded_seeds(ffmpeg):
    """FLAC, Ogg Vorbis and MP3 files encoded by ffmpeg from a short generated WAV file."""
    seeds = {}
    if not ffmpeg:
        return seeds
    encodings = {
        "s16-stereo.flac": (2, ["-sample_fmt", "s16", "-frame_size", "192"]),
        "s24-mono.flac": (1, ["-sample_fmt", "s32", "-frame_size", "192"]),
        "stereo.ogg": (2, ["-c:a", "libvorbis", "-q:a", "0"]),
        "mono.ogg": (1, ["-c:a", "libvorbis", "-q:a", "0"]),
        "stereo.mp3": (2, ["-c:a", "libmp3lame", "-b:a", "64k"]),
        "mono-22050.mp3": (1, ["-c:a", "libmp3lame", "-b:a", "32k", "-ar", "22050"]),
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, (channels, options) in encodings.items():
            source = os.path.join(tmp, "in.wav")
            with open(source, "wb") as f:
                f.write(riff(fmt(1, channels, 48000 if not name.endswith(".mp3") else 44100, 16),
                             chunk(b"data", samples(2400, channels, 16))))
            target = os.path.join(tmp, name)
            result = subprocess.run([ffmpeg, "-v", "error", "-y", "-i", source, *options, target])
            if result.returncode == 0 and os.path.exists(target):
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


def binary_xml(text):
    """JUCE's binary XML form of a host state: magic, text length, the text and a terminating zero."""
    data = text.encode("utf-8")
    return b"VC2!" + struct.pack("<I", len(data)) + data + b"\0"


def host_state_shapes():
    """Hostile host-state shapes (kept under the fuzzer's 64 KiB input size): many unknown attributes,
    long values, unknown and deep children, binary attributes declaring odd sizes."""
    unknown = " ".join(f'u{i}="{i}"' for i in range(3000))
    return {
        "unknown-attributes.state": f'<ZEMMarivane dryWet="40" {unknown}/>',
        "long-unknown-value.state": '<ZEMMarivane dryWet="40" u="' + "x" * 60000 + '"/>',
        "long-known-value.state": '<ZEMMarivane presetMatchHint="' + "x" * 60000 + '"/>',
        "unknown-children.state": '<ZEMMarivane dryWet="40">' + "<Foreign a=\"1\"/>" * 300 + "</ZEMMarivane>",
        "deep-children.state": '<ZEMMarivane>' + "<a>" * 70 + "</a>" * 70 + "</ZEMMarivane>",
        "binary-sizes.state": '<ZEMMarivane><Snapshots channelCount="1"><Target binCount="4" '
                              'base64:channel_0_spectrum="16.AAAAAAAAAAAAAAAAAAAAAA" channel_0_accum="1"/>'
                              '<Source base64:channel_0_spectrum="99999999999.A"/></Snapshots></ZEMMarivane>',
        "attribute-without-quotes.state": "<ZEMMarivane dryWet=40/>",
    }


def json_seeds(documents):
    """Preset, theme and range documents as the product imports them, and small shapes around them."""
    seeds = {
        "preset-file.preset": b'[{"name": "Mine", "parametersFloat": {"targetLoudnessV2": -16.0},'
                              b' "parametersInt": {}, "parametersBool": {"sidechain": false}, "options": {}}]',
        "theme-file.theme": b'[{"name": "Night", "parametersFloat": {"sourceR": 0.2, "sourceG": 0.3}}]',
        "range-document.json": b'{"source": [{"name": "Speech", "targetLUFS": -23, "rangeLUFS": "4.5"}]}',
        "spl-document.json": b'{"spl": [{"name": "Cinema", "spl": 85, "description": "x"}]}',
        "escapes.json": b'["caf\\u00e9 \\ud83c\\udfb5", "tab\\there", 1e-3, -0.5, 12E+2, true, null]',
        "deep.json": b"[" * 60 + b"]" * 60,
        "trailing.json": b"[] []",
        "bom.json": b"\xef\xbb\xbf{}",
    }
    if documents and os.path.isdir(documents):
        for name in sorted(os.listdir(documents)):
            path = os.path.join(documents, name)
            if name.endswith(".json") and os.path.getsize(path) <= 65536:
                with open(path, "rb") as f:
                    seeds["embedded-" + name] = f.read()
    return seeds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--host-state")
    parser.add_argument("--ffmpeg", default=shutil.which("ffmpeg"))
    parser.add_argument("--documents", help="folder of the embedded JSON documents (resources/json)")
    args = parser.parse_args()

    corpora = {
        "audio_reader": {**wav_seeds(), **aiff_seeds(), **encoded_seeds(args.ffmpeg)},
        "input_list": list_seeds(),
        "json_documents": json_seeds(args.documents),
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
        for name, text in host_state_shapes().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(binary_xml(text))


if __name__ == "__main__":
    main()
