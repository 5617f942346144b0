#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and the standalone application, and runs the
# product's main jobs headless from the standalone command line:
#   1. a finished-file check of a generated -23 LUFS stereo tone against the "ebu-r128" profile,
#      printing the JSON report (exit code 0 = within range);
#   2. the usage text (--help);
#   3. the parameter-traits dump (--dump-param-traits).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target ZEMMarivane_Standalone ZEMMarivane_VST3
build="${MARIVANE_BUILD_DIR:-$root/build}"
app="$build/ZEMMarivane_artefacts/Release/Standalone/zem-marivane"
out="$build/main-output"
mkdir -p "$out"
export HOME="$out"

# 10 s of a 1 kHz sine at -23 dBFS on both channels (EBU Tech 3341 case 1: -23.0 LUFS).
ffmpeg -v error -y -f lavfi \
    -i "aevalsrc=0.0707946*sin(2*PI*1000*t)|0.0707946*sin(2*PI*1000*t):s=48000:d=10" \
    -c:a pcm_s24le "$out/tone-23lufs.wav"
"$app" --check-file="$out/tone-23lufs.wav" --check-target=ebu-r128
echo "file check exit code: $?"

"$app" --help
( cd "$out" && "$app" --dump-param-traits )
ls -l "$out"/*-param-traits.json
