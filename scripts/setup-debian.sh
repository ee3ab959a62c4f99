#!/usr/bin/env bash
# Installs every package the builds and tests need on a Debian 12 machine.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

stamp=/var/tmp/kestrune-setup.v6
if [ -f "$stamp" ] && [ "${KESTRUNE_SETUP_FORCE:-0}" != 1 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
# The Windows build cross-compiles libmikmod, libogg, libvorbis and flac from
# Debian's source packages (scripts/cross-build-deps.sh), which needs a
# deb-src entry beside the deb one.
if [ -f /etc/apt/sources.list.d/debian.sources ] &&
   ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
   ! grep -qs '^deb-src ' /etc/apt/sources.list; then
  sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $SUDO tee /etc/apt/sources.list.d/kestrune-deb-src.sources >/dev/null
elif [ -f /etc/apt/sources.list ] && ! grep -qs '^deb-src ' /etc/apt/sources.list &&
     ! grep -rqs '^deb-src \|^Types:.*deb-src' /etc/apt/sources.list.d/; then
  grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
    $SUDO tee /etc/apt/sources.list.d/kestrune-deb-src.list >/dev/null
fi
$SUDO apt-get update -q
# sf3convert makes SoundFont 3 banks for the tests, and the two General MIDI
# banks are SoundFont 3 banks made by other people (the tests fail without them).
# The python3 packages of the last line let scripts/python-install.sh install
# the Python package into a virtual environment without a network.
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  clang libclang-rt-14-dev llvm \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libasound2-dev libasound2-plugins libasound2-plugins:i386 alsa-utils pulseaudio \
  libmikmod-dev dpkg-dev \
  libvorbis-dev libogg-dev sf3convert musescore-general-soundfont-small fluidr3mono-gm-soundfont \
  libflac-dev flac vorbis-tools \
  mingw-w64 g++-mingw-w64-i686 wine wine32 \
  sox libsox-fmt-all python3 zlib1g-dev libz-mingw-w64-dev time \
  zip unzip tar gzip jlha-utils sharutils \
  xz-utils \
  python3-numpy python3-setuptools python3-wheel python3-venv python3-pytest python3-distributed
$SUDO touch "$stamp" 2>/dev/null || true
