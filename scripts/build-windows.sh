#!/usr/bin/env bash
# Cross-builds the Windows x86-64 player and tools with mingw-w64: installs the cross toolchain (and Wine for
# running the build's own tools), builds the static libraries the Windows build needs from Debian's source
# packages into build-win/deps (kept between runs; delete it to rebuild them), then builds
# build-win/pelpak.exe and build-win/peltool.exe, statically linked.
# Usage: bash scripts/build-windows.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-win"
deps="$out/deps"
prefix="$deps/prefix"
jobs=${PEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$jobs" -gt 6 ]; then jobs=6; fi
host=x86_64-w64-mingw32
# The build runs its own tools (peltool making the built-in demo) under Wine, in a prefix of its own.
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# --- packages --------------------------------------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  binutils-mingw-w64-x86-64 wine wine64 xvfb xauth icoutils dpkg-dev cmake ninja-build pkg-config
  nlohmann-json3-dev googletest python3 pulseaudio fontconfig fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source packages of the libraries, fetched once into the cache folder.
source_list=/etc/apt/sources.list.d/pelpak-sources.sources
fetch_source() {  # package
  local package=$1
  if ls -d "$deps/src/$package"-*/ >/dev/null 2>&1; then return; fi
  if [ ! -f "$source_list" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $sudo tee "$source_list" >/dev/null
    $sudo apt-get update -qq
  fi
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq "$package" >/dev/null)
}

# --- static libraries ------------------------------------------------------------------------------------
mkdir -p "$prefix/lib" "$prefix/include"
cross_env=(CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib)

# A library is built again when the options it was built with change: each one leaves a stamp of them.
is_built() {  # library options...
  local library=$1
  shift
  [ -f "$prefix/lib/$library" ] && [ "$(cat "$prefix/lib/.$library.options" 2>/dev/null)" = "$*" ]
}
stamp_built() {  # library options...
  local library=$1
  shift
  echo "$*" > "$prefix/lib/.$library.options"
}

# lib_cflags=... before a call gives the library's own compiler options.
autotools_build() {  # package library configure-options...
  local package=$1 library=$2
  shift 2
  if is_built "$library" "${lib_cflags:-}" "$@"; then return; fi
  fetch_source "$package"
  local src
  src=$(ls -d "$deps/src/$package"-*/ | head -n 1)
  echo "build-windows: building $package"
  (cd "$src" && env "${cross_env[@]}" ${lib_cflags:+"CFLAGS=$lib_cflags"} CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
     PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
     ./configure -q --host=$host --prefix="$prefix" --enable-static --disable-shared "$@" >/dev/null &&
   make -s clean >/dev/null 2>&1 && make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null 2>&1)
  stamp_built "$library" "${lib_cflags:-}" "$@"
}

cmake_build() {  # package library cmake-options...
  local package=$1 library=$2
  shift 2
  if is_built "$library" "$@"; then return; fi
  fetch_source "$package"
  local src
  src=$(ls -d "$deps/src/$package"-*/ | head -n 1)
  echo "build-windows: building $package"
  cmake -S "$src" -B "$deps/build-$package" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DPEL_DEPS_PREFIX="$prefix" "$@" >/dev/null
  ninja -C "$deps/build-$package" -j"$jobs" install >/dev/null
  stamp_built "$library" "$@"
}

# zlib comes from Debian's mingw package; libpng and the codecs are built against it.
cp -n /usr/$host/lib/libz.a "$prefix/lib/" 2>/dev/null || true
cp -n /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/" 2>/dev/null || true
autotools_build libpng1.6 libpng16.a
autotools_build libogg libogg.a
# libvorbis's configure gives a Linux host -ffast-math (at Debian's -O2) and any other host neither: the
# Windows library gets the Linux one's options, so that both decode a stream to the same samples.
lib_cflags="-O3 -ffast-math -mno-ieee-fp -D_REENTRANT -fsigned-char -g -O2" \
  autotools_build libvorbis libvorbis.a --disable-docs --disable-examples
# FreeType renders the system typeface on both builds: Debian's source with Debian's patches, and of the
# optional libraries only zlib (its own copy of zlib would clash with this one in a static link).
autotools_build freetype libfreetype.a --with-zlib=yes --without-bzip2 --without-png --without-harfbuzz \
  --without-brotli --without-librsvg
cmake_build libjpeg-turbo libjpeg.a -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF -DREQUIRE_SIMD=OFF -DWITH_SIMD=OFF
# GoogleTest for the unit tests, from Debian's source folder.
if [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "build-windows: building googletest"
  cmake -S /usr/src/googletest -B "$deps/build-googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPEL_DEPS_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  ninja -C "$deps/build-googletest" -j"$jobs" install >/dev/null
fi
# Header-only libraries through a folder of their own, never the whole of /usr/include.
cp -rn /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -rn /usr/share/cmake/nlohmann_json "$prefix/share/cmake/" 2>/dev/null ||
  cp -rn /usr/lib/cmake/nlohmann_json "$prefix/share/cmake/" 2>/dev/null || true

# --- the player and tools --------------------------------------------------------------------------------
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DPEL_DEPS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DPEL_BENCH=OFF \
  "$@"
ninja -C "$out" -j"$jobs"
echo "build-windows: built $out/pelpak.exe and $out/peltool.exe"
