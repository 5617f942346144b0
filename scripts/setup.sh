#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive: packages already present are not touched, and
# `apt-get update` runs once, only when something is missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake make ccache pkg-config git
    # JUCE 7.0.5 module sources and the system libraries JUCE links here
    juce-modules-source
    libasound2-dev libxrandr-dev libxinerama-dev libxcursor-dev libx11-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libgl1-mesa-dev
    libflac-dev libvorbis-dev libogg-dev libjpeg-dev libpng-dev zlib1g-dev
    # DSP, storage and utility libraries
    libfftw3-dev libsoxr-dev libsqlite3-dev libboost-dev libboost-system-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev ffmpeg python3
    # fonts embedded into the binary resources
    fonts-material-design-icons-iconfont fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
