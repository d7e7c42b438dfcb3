#!/usr/bin/env bash
# Builds the libraries the Windows cross build needs and Debian ships no MinGW build of
# (libdeflate, Brotli; libpng for the tests) from Debian's own source packages, as static libraries with pkg-config
# files, into build/windows-deps/prefix, and restores the WebView2 SDK (NuGet) beside it. A library already built at its version is skipped,
# so CI runs that keep the build folder pay for this once.
#   usage: scripts/build-windows-deps.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."

readonly HOST=x86_64-w64-mingw32
readonly CC="$HOST-gcc-posix"
readonly AR="$HOST-ar"
readonly LIBDEFLATE_VERSION=1.14-1
# The security update's source is not served by every mirror; the release one is.
readonly BROTLI_VERSION=1.0.9-2
readonly LIBPNG_VERSION=1.6.39-2+deb12u5
readonly JOBS=2
# The WebView2 SDK: its header, and the loader DLL shipped beside the program.
readonly WEBVIEW2_VERSION=1.0.2903.40

prefix="$(realpath -m "${1:-build/windows-deps/prefix}")"
work="$(dirname "$prefix")/work"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work"

# A private apt configuration with deb-src lines, so the machine's own apt state is untouched.
apt_private() {
  local dir="$work/apt"
  mkdir -p "$dir/lists/partial" "$dir/archives/partial"
  if [ ! -f "$dir/sources.list" ]; then
    cat >"$dir/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
  fi
  apt-get -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache::Archives="$dir/archives" \
    -o Debug::NoLocking=1 "$@"
}

sources_updated=0
fetch_source() {  # package version -> prints the unpacked source folder
  local package=$1 version=$2 upstream=${2%-*}
  local folder="$work/$package-$upstream"
  if [ ! -d "$folder" ]; then
    if ((sources_updated == 0)); then
      apt_private update -qq >&2
      sources_updated=1
    fi
    # Point releases replace a version in the archive: then take the one served now, which
    # has the same upstream version.
    (cd "$work" && { apt_private source -qq "$package=$version" >&2 ||
      apt_private source -qq "$package" >&2; })
  fi
  echo "$folder"
}

write_pc() {  # name description libs [requires]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: ${5:-0}
Requires.private: ${4:-}
Libs: -L\${libdir} $3
Cflags: -I\${includedir}
PC
}

built() { [ -f "$prefix/.$1-$2" ]; }
mark_built() { touch "$prefix/.$1-$2"; }

build_libdeflate() {
  built libdeflate "$LIBDEFLATE_VERSION" && return
  local src
  src="$(fetch_source libdeflate "$LIBDEFLATE_VERSION")"
  make -C "$src" -s -j"$JOBS" CC="$CC" AR="$AR" STATIC_LIB_SUFFIX=.a DISABLE_SHARED=1 libdeflate.a
  cp "$src/libdeflate.a" "$prefix/lib/"
  cp "$src/libdeflate.h" "$prefix/include/"
  write_pc libdeflate "libdeflate (static, MinGW)" -ldeflate "" "${LIBDEFLATE_VERSION%-*}"
  mark_built libdeflate "$LIBDEFLATE_VERSION"
}

# Brotli's own build makes shared and static libraries under different names; its three
# static libraries are plain C, so they are compiled here directly.
build_brotli() {
  built brotli "$BROTLI_VERSION" && return
  local src objects part
  src="$(fetch_source brotli "$BROTLI_VERSION")"
  objects="$work/brotli-objects"
  for part in common dec enc; do
    mkdir -p "$objects/$part"
    find "$src/c/$part" -name '*.c' -print0 |
      xargs -0 -P"$JOBS" -I{} sh -c \
        '"$0" -O2 -I"$1/c/include" -c "$2" -o "$3/$(basename "$2" .c).o"' \
        "$CC" "$src" {} "$objects/$part"
    rm -f "$prefix/lib/libbrotli$part.a"
    "$AR" rcs "$prefix/lib/libbrotli$part.a" "$objects/$part"/*.o
  done
  cp -r "$src/c/include/brotli" "$prefix/include/"
  local version=${BROTLI_VERSION%-*}
  write_pc libbrotlicommon "Brotli common (static, MinGW)" -lbrotlicommon "" "$version"
  write_pc libbrotlidec "Brotli decoder (static, MinGW)" "-lbrotlidec -lbrotlicommon" "" "$version"
  write_pc libbrotlienc "Brotli encoder (static, MinGW)" "-lbrotlienc -lbrotlicommon" "" "$version"
  mark_built brotli "$BROTLI_VERSION"
}

# libpng decodes the PNG writer's output in the unit tests, independently of the writer.
build_libpng() {
  built libpng "$LIBPNG_VERSION" && return
  local src objects
  src="$(fetch_source libpng1.6 "$LIBPNG_VERSION")"
  objects="$work/libpng-objects"
  mkdir -p "$objects"
  cp "$src/scripts/pnglibconf.h.prebuilt" "$objects/pnglibconf.h"
  printf '%s\0' png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
    pngtrans pngwio pngwrite pngwtran pngwutil |
    xargs -0 -P"$JOBS" -I{} "$CC" -O2 -I"$objects" -I/usr/$HOST/include -c "$src/{}.c" \
      -o "$objects/{}.o"
  rm -f "$prefix/lib/libpng16.a"
  "$AR" rcs "$prefix/lib/libpng16.a" "$objects"/*.o
  cp "$src/png.h" "$src/pngconf.h" "$objects/pnglibconf.h" "$prefix/include/"
  write_pc libpng "libpng (static, MinGW)" "-lpng16 -lz" "" "${LIBPNG_VERSION%-*}"
  mark_built libpng "$LIBPNG_VERSION"
}

# nlohmann-json is header-only: Debian's copy is staged into the prefix, so the cross build
# finds it without seeing the build machine's /usr/include.
stage_nlohmann_json() {
  local version
  version="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
  built nlohmann-json "$version" && return
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  mark_built nlohmann-json "$version"
}

# The SDK comes from NuGet through the machine's own client: a project file that only
# references the package, restored into a folder of its own. Nothing of it is built.
restore_webview2_sdk() {
  local dir
  dir="$(dirname "$prefix")/webview2"
  [ -f "$dir/sdk/include/WebView2.h" ] &&
    [ "$(readlink "$dir/sdk")" = "microsoft.web.webview2/$WEBVIEW2_VERSION/build/native" ] && return
  if ! command -v dotnet >/dev/null; then
    echo "dotnet (the .NET SDK) is needed to restore the WebView2 SDK from NuGet" >&2
    exit 1
  fi
  local framework
  framework="net$(dotnet --version | cut -d. -f1).0"
  mkdir -p "$dir/project"
  cat >"$dir/project/webview2-sdk.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$WEBVIEW2_VERSION" />
  </ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
    dotnet restore "$dir/project/webview2-sdk.csproj" --packages "$dir" >&2
  # The build looks for the SDK here, whatever its version.
  ln -sfn "microsoft.web.webview2/$WEBVIEW2_VERSION/build/native" "$dir/sdk"
}

build_libdeflate
build_brotli
build_libpng
stage_nlohmann_json
restore_webview2_sdk
echo "Windows dependencies in $prefix"
