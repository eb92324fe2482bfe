#!/usr/bin/env bash
# Cross-builds velbrook-cli.exe for 64-bit Windows on Debian, and packs it into
# dist/velbrook-cli-VERSION-win64.zip.
#
#   bash scripts/build-windows.sh              # toolchain, libraries (once), program, zip
#   bash scripts/build-windows.sh --tests      # the same, and the tests that run under Wine
#   bash scripts/build-windows.sh --libraries  # toolchain and libraries only
#
# VELBROOK_WINDOWS_JOBS sets how many compilers run at once (default: one per core).
# Debian ships mingw-w64 and zlib for Windows, not the other libraries the engine links. Their
# Debian source packages are fetched with apt-get through a sources list of this build's own
# (a deb-src line for the archive apt already uses); the system's apt configuration is left as
# it is. They are built once, as static libraries, into build-windows/deps, which later runs
# reuse. VELBROOK_WINDOWS_BUILD moves the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELBROOK_WINDOWS_BUILD:-$root/build-windows}
deps=$build/deps
prefix=$deps/prefix
host=x86_64-w64-mingw32
jobs=${VELBROOK_WINDOWS_JOBS:-$(nproc)}
with_tests=OFF
libraries_only=false
case ${1:-} in
  --tests) with_tests=ON ;;
  --libraries) libraries_only=true ;;
  "") ;;
  *) echo "usage: build-windows.sh [--tests|--libraries]" >&2; exit 2 ;;
esac

# Boost stays staged in its own source tree (see build_boost).
boost=$deps/boost
export VELBROOK_WINDOWS_PREFIX="$prefix;$boost/stage"
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cc=$host-gcc-posix
cxx=$host-g++-posix

log() { echo "build-windows: $*"; }

install_toolchain() {
  local packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev wine64 wine
                  cmake make pkg-config xz-utils zip dpkg-dev libboost1.74-tools-dev)
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return
  log "installing ${missing[*]}"
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get with a sources list, package lists and cache of this build's own.
private_apt() {
  apt-get -o Dir::Etc::SourceList="$deps/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
    -o Dir::State::Lists="$deps/apt/lists" -o Dir::Cache="$deps/apt/cache" \
    -o APT::Sandbox::User=root "$@"
}

# The Debian release this machine runs, and the archive apt already fetches its packages from.
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
debian_archive() {
  # shellcheck disable=SC2016 # apt's own placeholders
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
    awk -v release="$release" '$2 == release { print $1; exit }'
}

fetch_sources() {
  local packages=("$@")
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/sources"
  if [[ ! -s $deps/apt/sources.list ]]; then
    local archive
    archive=$(debian_archive)
    [[ -n $archive ]] || { log "no Debian archive for $release in apt's sources"; exit 1; }
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $release main" \
      > "$deps/apt/sources.list"
    private_apt update -qq
  fi
  (cd "$deps/sources" && private_apt source -qq --download-only "${packages[@]/%//$release}")
}

# Unpacks the upstream tarball of source package `name` into a fresh folder: the second
# argument, or deps/work/<name>.
unpack() {
  local name=$1 folder=${2:-$deps/work/$1} tarball
  tarball=$(ls "$deps/sources/${name}"_*.orig.tar.* | grep -v '\.asc$' | head -n1)
  rm -rf "$folder"
  mkdir -p "$folder"
  tar -xf "$tarball" -C "$folder" --strip-components=1
  echo "$folder"
}

# A pkg-config file for a library in the prefix: name, version, libraries, extra C flags.
write_pkg_config() {
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nName: %s\nDescription: %s for Windows\nVersion: %s\nLibs: -L${prefix}/lib %s\nCflags: -I${prefix}/include %s\n' \
    "$prefix" "$1" "$1" "$2" "$3" "${4:-}" > "$prefix/lib/pkgconfig/$1.pc"
}

built() { [[ -f $prefix/.built-$1 ]]; }
mark_built() { touch "$prefix/.built-$1"; }

cmake_dependency() {
  local name=$1 source=$2
  shift 2
  rm -rf "$deps/work/$name-build"
  cmake -S "$source" -B "$deps/work/$name-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" > /dev/null
  cmake --build "$deps/work/$name-build" -j "$jobs" > /dev/null
  cmake --install "$deps/work/$name-build" > /dev/null
}

build_bzip2() {
  built bzip2 && return
  log "building libbz2"
  local source
  source=$(unpack bzip2)
  make -C "$source" -s libbz2.a CC="$cc" AR="$host-ar" RANLIB="$host-ranlib" CFLAGS="-O2 -D_FILE_OFFSET_BITS=64"
  install -D -m644 "$source/libbz2.a" "$prefix/lib/libbz2.a"
  install -D -m644 "$source/bzlib.h" "$prefix/include/bzlib.h"
  mark_built bzip2
}

build_xxhash() {
  built xxhash && return
  log "building libxxhash"
  local source
  source=$(unpack xxhash)
  (cd "$source" && $cc -O2 -c xxhash.c xxh_x86dispatch.c && "$host-ar" rcs libxxhash.a xxhash.o xxh_x86dispatch.o)
  install -D -m644 "$source/libxxhash.a" "$prefix/lib/libxxhash.a"
  install -m644 "$source"/xxhash.h "$source"/xxh3.h "$source"/xxh_x86dispatch.h "$prefix/include/"
  write_pkg_config libxxhash 0.8.1 -lxxhash
  mark_built xxhash
}

build_xz() {
  built xz-utils && return
  log "building liblzma"
  local source
  source=$(unpack xz-utils)
  cmake_dependency xz-utils "$source"
  # Its CMake build installs no pkg-config file. Users of the static library must not ask for
  # its functions from a DLL.
  write_pkg_config liblzma 5.4.1 -llzma -DLZMA_API_STATIC
  mark_built xz-utils
}

build_zstd() {
  built libzstd && return
  log "building libzstd"
  local source
  source=$(unpack libzstd)
  cmake_dependency libzstd "$source/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
  mark_built libzstd
}

build_libarchive() {
  built libarchive && return
  log "building libarchive (zip reading with zlib)"
  local source
  source=$(unpack libarchive)
  cmake_dependency libarchive "$source" -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_TEST=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF \
    -DENABLE_XATTR=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF -DENABLE_WERROR=OFF \
    -DZLIB_USE_STATIC_LIBS=ON
  # It builds a DLL beside the static library; the program links the static one, whose users
  # must not ask for its functions from a DLL.
  mv "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
  rm -f "$prefix/lib/libarchive.dll.a" "$prefix/bin/libarchive.dll"
  write_pkg_config libarchive 3.6.2 -larchive -DLIBARCHIVE_STATIC
  mark_built libarchive
}

build_boost() {
  built boost && return
  log "building Boost (iostreams, filesystem, regex, thread)"
  local source
  source=$(unpack boost1.74 "$boost")
  # Debian's b2 (libboost1.74-tools-dev): the source package leaves out the generated parser
  # that bootstrapping b2 from the source needs.
  echo "using gcc : mingw : $cxx ;" > "$source/user-config.jam"
  (cd "$source" && b2 -q -d0 -j "$jobs" --user-config=user-config.jam toolset=gcc-mingw target-os=windows \
    threadapi=win32 address-model=64 variant=release link=static runtime-link=static \
    --with-iostreams --with-filesystem --with-regex --with-thread \
    -sZLIB_INCLUDE=/usr/$host/include -sZLIB_LIBRARY_PATH=/usr/$host/lib \
    -sBZIP2_INCLUDE="$prefix/include" -sBZIP2_LIBRARY_PATH="$prefix/lib" \
    --layout=system stage)
  # Staged, not installed: installing copies some 14,000 headers one command each, which takes
  # longer than compiling. CMake finds the libraries through stage/lib/cmake, whose files take
  # the headers from this tree.
  mark_built boost
}

build_dependencies() {
  mkdir -p "$prefix"
  local wanted=()
  for name in bzip2 xxhash xz-utils libzstd libarchive boost1.74; do
    [[ $name == boost1.74 ]] && { built boost || wanted+=("$name"); continue; }
    built "$name" || wanted+=("$name")
  done
  [[ ${#wanted[@]} -eq 0 ]] || fetch_sources "${wanted[@]}"
  build_bzip2
  build_xxhash
  build_xz
  build_zstd
  build_libarchive
  build_boost
}

build_program() {
  log "building velbrook-cli.exe"
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH= \
    cmake -S "$root" -B "$build/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELBROOK_BUILD_GUI=OFF -DVELBROOK_BUILD_BENCH=OFF -DVELBROOK_BUILD_TESTS=$with_tests > /dev/null
  cmake --build "$build/cmake" -j "$jobs"
}

pack_zip() {
  local version
  version=$(sed -n 's/^project(Velbrook VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  local name=velbrook-cli-$version-win64
  local staging=$build/$name
  rm -rf "$staging" && mkdir -p "$staging" "$root/dist"
  cp "$build/cmake/cli/velbrook-cli.exe" "$staging/"
  cp "$root/README.md" "$staging/README.txt"
  rm -f "$root/dist/$name.zip"
  (cd "$build" && zip -qr "$root/dist/$name.zip" "$name")
  log "packed dist/$name.zip"
}

install_toolchain
build_dependencies
$libraries_only && exit 0
build_program
pack_zip
