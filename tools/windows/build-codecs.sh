#!/usr/bin/env bash
# Builds the codec libraries that Debian's framework takes from the system (libpng, libjpeg-turbo,
# FLAC, Ogg, Vorbis), and single-precision FFTW and libsamplerate for the cabinet's convolution, as
# static 64-bit Windows libraries, from Debian's own source packages.
#
# Usage: tools/windows/build-codecs.sh PREFIX
#
# Needs no root: the source index is fetched into a private apt state under PREFIX-work, made from
# this machine's own apt sources with their type changed to deb-src. Does nothing when PREFIX
# already holds libraries built by this same script and toolchain.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi

here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
work="$prefix-work"
toolchain="$here/mingw-w64-x86_64.cmake"
stamp="$prefix/.quellar-codecs"

key="$(cat "$0" "$toolchain" | sha256sum | cut -c1-16) $(x86_64-w64-mingw32-gcc-posix -dumpfullversion)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "Windows codecs are up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
started=$SECONDS

# --- Debian's source packages -------------------------------------------------------------------

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"

# Every enabled entry of the machine's sources, as a source entry.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
done > "$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Acquire::Languages=none"
)
# As root apt would hand the downloads to its sandbox user, who may not reach this folder.
if [ "$(id -u)" -eq 0 ]; then apt_options+=(-o "APT::Sandbox::User=root"); fi

# A source without source packages (some third-party ones) only fails its own part of the update.
apt-get "${apt_options[@]}" -qq update || echo "Some source indexes could not be fetched; going on with the others." >&2

# The newest version is sometimes listed but gone from the mirror: fall back to older ones.
fetch_source() {
  local package="$1" versions version
  versions="$(apt-cache "${apt_options[@]}" showsrc --only-source "$package" | sed -n 's/^Version: //p' | sort -u)"
  sorted=()
  for version in $versions; do
    local i=0
    while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$version"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:$i}" "$version" "${sorted[@]:$i}")
  done
  for version in "${sorted[@]}"; do
    if (cd "$work" && apt-get "${apt_options[@]}" -q source "$package=$version") >> "$work/apt-source.log" 2>&1; then
      echo "=== source $package $version"
      return 0
    fi
    tail -n 3 "$work/apt-source.log" >&2
    echo "Source $package $version could not be fetched; trying the previous version." >&2
  done
  echo "No version of the source package $package could be fetched." >&2
  return 1
}

for package in libpng1.6 libjpeg-turbo flac libogg libvorbis fftw3 libsamplerate; do
  fetch_source "$package"
done
echo "=== sources fetched: $((SECONDS - started)) s"

source_dir() {
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

# --- Static Windows builds ----------------------------------------------------------------------

jobs="${JOBS:-$(nproc)}"
cmake_options=(
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DQUELLAR_CODECS_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
)
if command -v ccache > /dev/null; then
  cmake_options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build() {
  local name="$1" source="$2" started=$SECONDS
  shift 2
  local log="$work/build-$name.log"
  if ! { cmake -S "$source" -B "$work/build-$name" "${cmake_options[@]}" "$@" \
         && cmake --build "$work/build-$name" -j"$jobs" ${only_target:+--target "$only_target"} \
         && cmake --install "$work/build-$name"; } > "$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "Building $name failed; the whole log is $log" >&2
    exit 1
  fi
  echo "=== $name ($(basename "$source")): $((SECONDS - started)) s"
}

build libogg "$(source_dir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF

# The others need only Ogg, and their configure steps run one check at a time: side by side.
jpeg_source="$(source_dir libjpeg-turbo)"
builds=()
build libvorbis "$(source_dir libvorbis)" -DBUILD_TESTING=OFF &
builds+=($!)
# Only the library: the helpers for FLAC's own programs are built otherwise, never installed.
only_target=FLAC build flac "$(source_dir flac)" \
  -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
  -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF &
builds+=($!)
build libpng "$(source_dir libpng1.6)" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF &
builds+=($!)
build libjpeg-turbo "$jpeg_source" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JAVA=OFF &
builds+=($!)
# Single precision with the SSE2, AVX and AVX2 kernels, which FFTW picks by the CPU at run time.
# GCC cannot align the stack to 32 bytes on 64-bit Windows, where AVX code spills its registers:
# the assembler writes every aligned vector move as an unaligned one. MinGW has no memalign:
# FFTW aligns its buffers itself.
build fftw3 "$(source_dir fftw3)" \
  -DENABLE_FLOAT=ON -DENABLE_SSE=ON -DENABLE_SSE2=ON -DENABLE_AVX=ON -DENABLE_AVX2=ON \
  -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF -DBUILD_TESTS=OFF -DDISABLE_FORTRAN=ON \
  -DCMAKE_C_FLAGS="-Wa,-muse-unaligned-vector-move -DWITH_OUR_MALLOC" &
builds+=($!)

build libsamplerate "$(source_dir libsamplerate)" \
  -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON &
builds+=($!)

failed=0
for pid in "${builds[@]}"; do
  wait "$pid" || failed=1
done
[ "$failed" -eq 0 ] || exit 1

# The framework reads the library's internals (it defines JPEG_INTERNALS), which are not installed.
cp "$jpeg_source/jpegint.h" "$prefix/include/"

echo "$key" > "$stamp"
echo "Windows codecs built in $prefix in $((SECONDS - started)) s"
