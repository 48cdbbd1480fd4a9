#!/usr/bin/env bash
# Cross-builds the Windows program's libraries from Debian 12's source packages
# into a cache outside the build tree and prints the prefix. A prefix that is
# already complete is reused at once, so a second run costs nothing.
#
#   ${CASESCREEN_CACHE:-$HOME/.cache/casescreen}/windows-deps/
#     sources/         fetched Debian source packages (kept: the archive drops
#                      superseded security versions)
#     <key>/           the prefix: include/, lib/, bin/ (the HTTP server DLL)
#     <key>.work/      build directories while a build runs
#
# <key> is "w64-" and a hash of the resolved source versions, this script, the
# toolchain file and the cross compiler's version: changing any of them builds
# a new prefix beside the old one.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
HOST=x86_64-w64-mingw32
CACHE="${CASESCREEN_CACHE:-$HOME/.cache/casescreen}/windows-deps"
SOURCES="$CACHE/sources"
JOBS="${CASESCREEN_JOBS:-2}"

# Debian source package and the version built. The security archive may list
# versions whose files are already gone (zlib +deb12u1 and libpng +deb12u6 were);
# when a pin cannot be fetched and is not in the cache, the newest version that
# can be is used and remembered.
PINS=(
  zlib=1:1.2.13.dfsg-1
  libpng1.6=1.6.39-2+deb12u5
  libjpeg-turbo=1:2.1.5-2
  libwebp=1.2.4-0.2+deb12u1
  freetype=2.12.1+dfsg-5+deb12u4
  libzip=1.7.3-1
  libsodium=1.0.18-1+deb12u1
  libmicrohttpd=0.9.75-6
  curl=7.88.1-10+deb12u15
  fmtlib=9.1.0+ds1-2
  spdlog=1:1.10.0+ds-0.4
  nlohmann-json3=3.11.2-2
  pugixml=1.13-0.2
  mosquitto=2.0.11-1.2+deb12u2
)
# Debian patches left out: curl's last two rename the library for its GnuTLS
# and NSS flavours.
declare -A SKIP_PATCHES=([curl]="90_gnutls.patch 99_nss.patch")

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }

command -v $HOST-gcc-posix >/dev/null || die "no cross compiler; run scripts/bootstrap.sh --windows"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# A deb-src entry for bookworm and bookworm-security, added once; the package
# lists are refreshed only when the source index is missing.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/casescreen-src.sources
  if [ ! -f "$list" ]; then
    log "adding $list"
    as_root tee "$list.tmp" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root mv -f "$list.tmp" "$list"
  fi
  if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    log "apt-get update"
    as_root apt-get update -qq
  fi
}

upstream_file_version() { local v="${1#*:}"; echo "$v"; }

# Echoes the version to build for a source package, fetching it into the cache
# when needed; works offline once the sources are there.
resolve() {
  local pkg="$1" pin="$2" fallback="$SOURCES/$1.fallback"
  if [ -f "$SOURCES/${pkg}_$(upstream_file_version "$pin").dsc" ]; then
    echo "$pin"; return
  fi
  if [ -f "$fallback" ] && [ "$(head -n1 "$fallback")" = "$pin" ]; then
    local v; v=$(sed -n 2p "$fallback")
    if [ -f "$SOURCES/${pkg}_$(upstream_file_version "$v").dsc" ]; then echo "$v"; return; fi
  fi
  ensure_deb_src
  if (cd "$SOURCES" && apt-get source --download-only -qq "$pkg=$pin" >/dev/null 2>&1); then
    echo "$pin"; return
  fi
  local current="" v
  for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rVu); do
    [ "$v" = "$pin" ] && continue
    if (cd "$SOURCES" && apt-get source --download-only -qq "$pkg=$v" >/dev/null 2>&1); then
      current="$v"; break
    fi
  done
  [ -n "$current" ] || die "cannot fetch any version of $pkg"
  log "$pkg $pin cannot be fetched; building $current (update the pin)"
  printf '%s\n%s\n' "$pin" "$current" > "$fallback.tmp" && mv -f "$fallback.tmp" "$fallback"
  echo "$current"
}

mkdir -p "$SOURCES"
declare -A VERSION
for entry in "${PINS[@]}"; do
  pkg="${entry%%=*}"
  VERSION[$pkg]=$(resolve "$pkg" "${entry#*=}")
done

key_input() {
  for entry in "${PINS[@]}"; do pkg="${entry%%=*}"; echo "$pkg=${VERSION[$pkg]}"; done
  sha256sum "$0" "$TOOLCHAIN" | cut -d' ' -f1
  $HOST-gcc-posix --version | head -n1
}
KEY="w64-$(key_input | sha256sum | cut -c1-16)"
PREFIX="$CACHE/$KEY"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

WORK="$CACHE/$KEY.work"
mkdir -p "$PREFIX/.stamps" "$WORK"
log "building into $PREFIX"
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig"
export PKG_CONFIG_PATH=""
RUNTIME_LDFLAGS="-static-libgcc -static-libstdc++"
AUTOTOOLS_ENV=(CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-gcc-ar-posix
               RANLIB=$HOST-gcc-ranlib-posix RC=$HOST-windres WINDRES=$HOST-windres
               "CPPFLAGS=-I$PREFIX/include" "CFLAGS=-O2" "LDFLAGS=-L$PREFIX/lib $RUNTIME_LDFLAGS")
CMAKE_ARGS=(-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCASESCREEN_WINDOWS_DEPS="$PREFIX"
            -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release
            -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# Unpacks a source package into the work directory with its Debian patches
# (except the skipped ones) applied; echoes the source directory.
unpack() {
  local pkg="$1" ver="${VERSION[$1]}" dir="$WORK/$1"
  rm -rf "$dir"
  dpkg-source --skip-patches -x "$SOURCES/${pkg}_$(upstream_file_version "$ver").dsc" "$dir" >/dev/null 2>&1 ||
    die "cannot unpack $pkg $ver"
  if [ -f "$dir/debian/patches/series" ]; then
    local skip=" ${SKIP_PATCHES[$pkg]:-} " p
    while read -r p _; do
      [ -z "$p" ] || [[ "$p" == \#* ]] || [[ "$skip" == *" $p "* ]] && continue
      patch -d "$dir" -p1 -s -N < "$dir/debian/patches/$p" >/dev/null || die "$pkg: patch $p failed"
    done < "$dir/debian/patches/series"
  fi
  echo "$dir"
}

cmake_build() {  # source dir, then CMake options
  local src="$1"; shift
  cmake -S "$src" -B "$src/_build" -G "Unix Makefiles" "${CMAKE_ARGS[@]}" "$@" >"$src/_build.log" 2>&1 ||
    { tail -n 30 "$src/_build.log"; die "configure failed in $src"; }
  { cmake --build "$src/_build" -j"$JOBS" && cmake --install "$src/_build"; } >>"$src/_build.log" 2>&1 ||
    { tail -n 30 "$src/_build.log"; die "build failed in $src"; }
}

autotools_build() {  # source dir, then configure options
  local src="$1"; shift
  (cd "$src" && env "${AUTOTOOLS_ENV[@]}" ./configure --host=$HOST --prefix="$PREFIX" "$@") >"$src/_build.log" 2>&1 ||
    { tail -n 30 "$src/_build.log"; die "configure failed in $src"; }
  { make -C "$src" -j"$JOBS" && make -C "$src" install; } >>"$src/_build.log" 2>&1 ||
    { tail -n 30 "$src/_build.log"; die "build failed in $src"; }
}

build_zlib() {
  # Debian's repacked source has no win32 makefiles; the configure script
  # knows mingw from CHOST.
  local src; src=$(unpack zlib)
  { (cd "$src" && CHOST=$HOST CC=$HOST-gcc-posix AR=$HOST-gcc-ar-posix RANLIB=$HOST-gcc-ranlib-posix \
       CFLAGS=-O2 ./configure --static --prefix="$PREFIX") &&
    make -C "$src" -j"$JOBS" libz.a && make -C "$src" install; } >"$src/_build.log" 2>&1 ||
    { tail -n 30 "$src/_build.log"; die "zlib build failed"; }
}
build_libpng1.6() {
  autotools_build "$(unpack libpng1.6)" --disable-shared --enable-static --disable-tools
}
build_libjpeg-turbo() {
  # No SIMD: that would need the nasm assembler, and pictures are decoded rarely.
  cmake_build "$(unpack libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF
}
build_libwebp() {
  # The decoder and encoder library only; no tools (they would want more libraries).
  cmake_build "$(unpack libwebp)" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_ENABLE_SIMD=OFF
}
build_freetype() {
  cmake_build "$(unpack freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}
build_libzip() {
  cmake_build "$(unpack libzip)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}
build_libsodium() {
  local src; src=$(unpack libsodium)
  [ -x "$src/configure" ] || (cd "$src" && ./autogen.sh -s) >"$src/_autogen.log" 2>&1 ||
    { tail -n 30 "$src/_autogen.log"; die "libsodium autogen failed"; }
  autotools_build "$src" --disable-shared --enable-static --disable-pie
}
build_libmicrohttpd() {
  # LGPL: a DLL shipped beside the program. Its configure looks for Windows
  # threads only when left to choose ("w32" fails); it then prefers them over
  # winpthread, which the import check below confirms.
  autotools_build "$(unpack libmicrohttpd)" --enable-shared --disable-static --with-threads=auto \
    --disable-https --disable-doc --disable-examples --disable-curl --disable-nls --without-gnutls
}
build_curl() {
  local src; src=$(unpack curl)
  [ -x "$src/configure" ] || (cd "$src" && autoreconf -fi) >"$src/_autogen.log" 2>&1 || die "curl autoreconf failed"
  autotools_build "$src" --disable-shared --enable-static --with-schannel --without-openssl \
    --without-gnutls --without-libpsl --without-brotli --without-zstd --without-libidn2 \
    --without-nghttp2 --without-librtmp --without-libssh2 --without-libgsasl --disable-ldap \
    --disable-ldaps --disable-manual --disable-docs --with-zlib="$PREFIX" --enable-ipv6
}
build_fmtlib() {
  cmake_build "$(unpack fmtlib)" -DFMT_TEST=OFF -DFMT_DOC=OFF
}
build_spdlog() {
  cmake_build "$(unpack spdlog)" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_BUILD_SHARED=OFF
}
build_nlohmann-json3() {
  cmake_build "$(unpack nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
}
build_pugixml() {
  cmake_build "$(unpack pugixml)" -DPUGIXML_BUILD_TESTS=OFF
}
build_mosquitto() {
  # The C client library alone, linked statically: no TLS (no OpenSSL for
  # Windows here), no threads (the reporter drives the loop from its own), no
  # broker, clients, plugins or documentation. The shared library is always
  # built as well; it and the pkg-config files are dropped.
  cmake_build "$(unpack mosquitto)" -DWITH_TLS=OFF -DWITH_CJSON=OFF -DWITH_CLIENTS=OFF -DWITH_BROKER=OFF \
    -DWITH_APPS=OFF -DWITH_PLUGINS=OFF -DDOCUMENTATION=OFF -DWITH_LIB_CPP=OFF -DWITH_STATIC_LIBRARIES=ON \
    -DWITH_THREADING=OFF -DWITH_UNIX_SOCKETS=OFF -DWITH_SOCKS=OFF -DWITH_SRV=OFF
  rm -f "$PREFIX/bin/libmosquitto.dll" "$PREFIX/lib/libmosquitto.dll.a" \
    "$PREFIX/lib/pkgconfig/libmosquitto.pc" "$PREFIX/lib/pkgconfig/libmosquittopp.pc"
}

for entry in "${PINS[@]}"; do
  pkg="${entry%%=*}"
  stamp="$PREFIX/.stamps/$pkg"
  [ -f "$stamp" ] && continue
  log "$pkg ${VERSION[$pkg]}"
  start=$SECONDS
  "build_$pkg"
  rm -rf "${WORK:?}/$pkg"
  echo "${VERSION[$pkg]} $((SECONDS - start))s" > "$stamp"
done

# The produced library names are what the CMake side expects.
for f in lib/libz.a lib/libpng16.a lib/libjpeg.a lib/libwebp.a lib/libfreetype.a lib/libzip.a lib/libsodium.a \
         lib/libcurl.a lib/libmicrohttpd.dll.a lib/libfmt.a lib/libspdlog.a include/nlohmann/json.hpp \
         lib/libpugixml.a lib/libmosquitto_static.a include/mosquitto.h; do
  [ -f "$PREFIX/$f" ] || die "missing $PREFIX/$f after the build"
done
ls "$PREFIX"/bin/libmicrohttpd-*.dll >/dev/null 2>&1 || die "missing the libmicrohttpd DLL"
# The DLL may import Windows system DLLs only, not the mingw runtime.
if $HOST-objdump -p "$PREFIX"/bin/libmicrohttpd-*.dll | grep -Ei 'DLL Name: *(lib|.*pthread|.*mingw)'; then
  die "the libmicrohttpd DLL needs a mingw runtime DLL"
fi
rm -rf "$WORK"
key_input > "$PREFIX/.key"
touch "$PREFIX/.complete"
echo "$PREFIX"
