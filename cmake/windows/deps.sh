#!/usr/bin/env bash
# Builds the Windows program's libraries once, from Debian's source packages, into DEPS (a folder of the Windows
# build tree): SDL2 (static, with SDL2main), Dear ImGui (static, with its SDL2 and SDL_Renderer backends'
# sources) and GoogleTest. A later run finds the stamp and does nothing.
#   cmake/windows/deps.sh DEPS_DIR
set -euo pipefail
deps=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../apt_wait.sh"
stamp="$deps/install/.built-v1"
[[ -f $stamp ]] && exit 0
jobs=${ZANTHOR_DEPS_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

# Source packages need a deb-src entry: the machine's own entries, once more as source entries.
if [[ -z $(apt-cache showsrc libsdl2 2>/dev/null | head -n 1) ]]; then
  list=/etc/apt/sources.list.d/zanthor-deb-src.sources
  echo "Adding source entries ($list) made from the machine's package sources"
  found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f && $f != "$list" ]] || continue
    sed -E 's/^Types:.*$/Types: deb-src/' "$f"
    echo
    found=1
  done >"$list.new"
  if ((!found)); then
    # Old one-line form: the same lines as deb-src.
    grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null | sed -E 's/^deb /deb-src /' >"${list%.sources}.list"
    rm -f "$list.new"
  else
    mv "$list.new" "$list"
  fi
  apt_get update -qq
fi

rm -rf "$deps/src" "$deps/work"
mkdir -p "$deps/src" "$deps/work" "$deps/install"
(cd "$deps/src" && apt-get source --download-only libsdl2 imgui googletest >/dev/null)
unpack() {  # name: the upstream tarball of a source package, unpacked into work/name
  local tarball
  tarball=$(ls "$deps"/src/"$1"_*.orig.tar.* | grep -v '\.asc$' | head -n 1)
  mkdir -p "$deps/work/$1"
  tar -xf "$tarball" -C "$deps/work/$1" --strip-components=1
}
unpack libsdl2
unpack imgui
unpack googletest

cross=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
       -DCMAKE_C_COMPILER=$triple-gcc-posix -DCMAKE_CXX_COMPILER=$triple-g++-posix
       -DCMAKE_RC_COMPILER=$triple-windres -DCMAKE_FIND_ROOT_PATH="/usr/$triple;$deps/install"
       -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
       -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/install")
build() {  # name source-folder [cmake options]
  local name=$1 src=$2
  shift 2
  echo "Building $name for Windows"
  cmake -S "$src" -B "$deps/work/$name-build" "${cross[@]}" "$@" >"$deps/work/$name.log" 2>&1 &&
    cmake --build "$deps/work/$name-build" -j "$jobs" >>"$deps/work/$name.log" 2>&1 &&
    cmake --install "$deps/work/$name-build" >>"$deps/work/$name.log" 2>&1 ||
    { tail -n 40 "$deps/work/$name.log"; echo "Building $name failed (log: $deps/work/$name.log)" >&2; exit 1; }
}
build sdl2 "$deps/work/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_INSTALL_DOCS=ON
build googletest "$deps/work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
build imgui "$here/imgui" -DZANTHOR_IMGUI_SOURCE="$deps/work/imgui"
touch "$stamp"
