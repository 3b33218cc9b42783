#!/usr/bin/env bash
# Installs, on a fresh Debian 12 machine with apt-get only, what Quellar needs. Safe to run again.
#   tools/install-deps.sh          what building and running needs (tools/run.sh)
#   tools/install-deps.sh --tests  that, and the test bench: unit tests, virtual display, host
#                                  checks, fuzzing and the Windows leg (tools/test.sh)
set -euo pipefail

case "${1:-}" in
  "") withTests=0 ;;
  --tests) withTests=1 ;;
  *) echo "usage: $0 [--tests]"; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Building and running
build=(
  # The framework (pulls its own -dev libraries), the compiler and build tools
  juce-modules-source cmake g++ make pkg-config ccache
  # A few framework sources mended in copies made at build time
  patch
  # The system codecs the framework links against
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
  # FFTW for the cabinet's convolution (its static single-precision library), and libsamplerate
  # to bring user responses to the session's rate
  libfftw3-dev libsamplerate0-dev
  # The standalone with JACK
  libjack-jackd2-dev
  # The typeface the editor draws with
  fonts-dejavu-core
  # xdg-open, which shows the presets folder and the web page from the editor's menu
  xdg-utils
)

# Tests, host checks, fuzzing and the Windows leg
tests=(
  # Unit tests
  libgtest-dev
  # A dummy JACK server for headless checks
  jackd2
  # Virtual display, real clicks and keys, screenshots and a light window manager
  xvfb x11-utils xdotool imagemagick openbox
  # Third-party VST3 host
  ardour
  # Fuzzing with libFuzzer
  clang libclang-rt-14-dev
  # Windows cross-build, run under Wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 dpkg-dev
  # The comparison peer of the benchmark: guitarix's LV2 plug-ins hosted through lilv
  liblilv-dev lv2-dev guitarix-lv2
)

packages=("${build[@]}")
if [ "$withTests" -eq 1 ]; then packages+=("${tests[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$withTests" -eq 1 ]; then
  echo "All build, run and test packages are installed."
else
  echo "All build and run packages are installed (tools/install-deps.sh --tests adds the test bench)."
fi
