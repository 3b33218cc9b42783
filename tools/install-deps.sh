#!/usr/bin/env bash
# Installs everything Quellar needs to build, test and check in hosts, on a fresh
# Debian 12 machine, with apt-get only. Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  # Build: the framework (pulls its own -dev libraries), compiler, tests
  juce-modules-source cmake g++ make pkg-config ccache libgtest-dev
  # A copy of one framework source with one function mended at build time
  patch
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
  # FFTW for the cabinet's convolution (its static single-precision library)
  libfftw3-dev
  # Standalone with JACK, and a dummy JACK server for headless checks
  libjack-jackd2-dev jackd2
  # Fonts the editor draws with
  fonts-dejavu-core
  # Virtual display, screenshots and a light window manager for dialogs
  xvfb x11-utils xdotool imagemagick openbox
  # Third-party VST3 host
  ardour
  # Fuzzing with libFuzzer
  clang libclang-rt-14-dev
  # Windows cross-build, run under Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "All build, test and host packages are installed."
