#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive: packages already present are not touched, and
# `apt-get update` runs once, only when something is missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake make ninja-build ccache pkg-config git clang-format
    # sanitizer and fuzzing builds (scripts/sanitize.sh): clang 14 with its libFuzzer runtime
    clang-14 libclang-rt-14-dev
    # and LLVM's linker for those builds (much faster on their large instrumented programs)
    lld
    # JUCE 7.0.5 module sources and the system libraries JUCE links here
    juce-modules-source
    libasound2-dev libxrandr-dev libxinerama-dev libxcursor-dev libx11-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libgl1-mesa-dev
    libflac-dev libvorbis-dev libogg-dev libjpeg-dev libpng-dev zlib1g-dev
    # MP3 decoding of the audio-file player (fuzzed upstream; JUCE's own MP3 decoder is never used)
    libmpg123-dev
    # DSP, storage and utility libraries
    libfftw3-dev libsoxr-dev libsqlite3-dev libboost-dev libboost-system-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev ffmpeg python3 strace
    # tests that draw: an X server in memory with OpenGL through Mesa (scripts/xvfb.sh)
    xvfb xauth libgl1-mesa-dri mesa-utils
    # the VST3 editor stress test drives the X pointer through the XTest extension
    libxtst-dev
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

# Fonts that Debian lacks (the mono and title fonts embedded as resources): open-licence TTF
# files from npm font packages, fetched with `npm pack` into a cache folder that the resource
# build reads (resources/CMakeLists.txt). Nothing is fetched when the cached copy exists.
font_cache="${MARIVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zem-marivane}/fonts"
fetch_font() { # <package@version> <file inside the package> <cached file name>
    [ -s "$font_cache/$3" ] && return 0
    if ! command -v npm >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends npm >/dev/null
    fi
    local tmp
    tmp="$(mktemp -d)"
    (cd "$tmp" && npm pack --silent "$1" >/dev/null) &&
        tar -xzf "$tmp"/*.tgz -C "$tmp" "package/$2" &&
        mkdir -p "$font_cache" && mv "$tmp/package/$2" "$font_cache/$3" ||
        echo "setup: could not fetch $1; the build embeds a DejaVu font instead" >&2
    rm -rf "$tmp"
}
fetch_font @expo-google-fonts/ibm-plex-mono@0.4.1 500Medium/IBMPlexMono_500Medium.ttf IBMPlexMono-Medium.ttf
fetch_font @expo-google-fonts/audiowide@0.4.1 400Regular/Audiowide_400Regular.ttf Audiowide-Regular.ttf
