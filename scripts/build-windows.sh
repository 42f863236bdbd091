#!/usr/bin/env bash
# Installs what is missing and cross-builds the program for Windows with MinGW-w64: the
# 64-bit tree in build-mingw/ and the 32-bit one beside it in build-mingw-i686/. Each holds
# bin/dorvik-selto.exe (one statically linked executable), its locale folder, the uploader
# stand-in bin/uploader-stub.exe and the Windows test programs. Then the Linux programs of
# the test rig go to build-mingw/native/: the far side of Wine's COM3 (pty-helper) and the
# modem-line shim, once for the 64-bit and once for the 32-bit Wine, in lib/<multiarch>/ so
# that LD_PRELOAD="$native/\$LIB/pty-modem-shim.so" gives each Wine its own.
#
#   BUILD_DIR=DIR        the 64-bit tree (default build-mingw); the 32-bit one is DIR-i686
#   WINDOWS_ARCHES="..." which to build: x86_64, i686 or both (the default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-mingw}

scripts/setup-deps.sh
for arch in ${WINDOWS_ARCHES:-x86_64 i686}; do
  case $arch in
    x86_64) dir=$build toolchain=cmake/mingw-w64.cmake ;;
    i686) dir=$build-i686 toolchain=cmake/mingw-w64-i686.cmake ;;
    *) echo "unknown Windows architecture: $arch" >&2; exit 1 ;;
  esac
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=$toolchain \
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DWARNINGS_AS_ERRORS=ON >/dev/null
  ninja -C "$dir" -j2
done

native=$build/native
mkdir -p "$native/lib/x86_64-linux-gnu" "$native/lib/i386-linux-gnu"
cc -O2 -Wall -Wextra -Werror -o "$native/pty-helper" tests/windows/pty-helper.c -lpthread
for target in "x86_64-linux-gnu -m64" "i386-linux-gnu -m32"; do
  set -- $target
  cc "$2" -O2 -Wall -Wextra -Werror -shared -fPIC -o "$native/lib/$1/pty-modem-shim.so" \
    tests/support/pty-modem-shim.c -ldl -lpthread
done
