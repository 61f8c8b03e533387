#!/usr/bin/env bash
# Installs the Debian packages that the build, tests, demo and CI need; only
# what is missing, so a second run does nothing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config make ccache
    juce-modules-source
    libgtest-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libfreetype-dev libasound2-dev
    liblilv-dev lv2-dev
    python3 python3-numpy python3-pil python3-cairo python3-soundfile
    sox xvfb xauth
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
