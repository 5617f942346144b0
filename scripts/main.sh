#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the product's main job headless: the standalone
# application's command line (help and the parameter-traits dump).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
build="${MARIVANE_BUILD_DIR:-$root/build}"
app="$build/ZEMMarivane_artefacts/Release/Standalone/zem-marivane"
out="$build/main-output"
mkdir -p "$out"
"$app" --help
( cd "$out" && HOME="$out" "$app" --dump-param-traits )
ls -l "$out"/*-param-traits.json
