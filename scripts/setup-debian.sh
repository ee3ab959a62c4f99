#!/usr/bin/env bash
# Installs every package the builds and tests need on a Debian 12 machine.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

stamp=/var/tmp/kestrune-setup.v3
if [ -f "$stamp" ] && [ "${KESTRUNE_SETUP_FORCE:-0}" != 1 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  clang libclang-rt-14-dev llvm \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libasound2-dev libasound2-plugins libasound2-plugins:i386 alsa-utils pulseaudio \
  libmikmod-dev \
  mingw-w64 g++-mingw-w64-i686 wine wine32 \
  sox libsox-fmt-all python3 zlib1g-dev libz-mingw-w64-dev time \
  zip unzip tar gzip jlha-utils sharutils \
  xz-utils
$SUDO touch "$stamp" 2>/dev/null || true
