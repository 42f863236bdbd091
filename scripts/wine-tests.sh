#!/usr/bin/env bash
# Cross-builds the program for Windows (MinGW-w64: build-mingw/ for x86_64, build-mingw-i686/
# for i686) and runs each tree's tests under Wine in a throw-away prefix of its kind (64-bit,
# 32-bit): headless, but for the window's tests (label gui), which get a virtual display.
# Wine's COM3 is a pseudo-terminal held by tests/windows/pty-helper.c; the test programs
# get tests/support/pty-modem-shim.c preloaded (the build of the Wine's own word size),
# which answers the modem-line calls a pty refuses. Prints CTest's summary for each and one
# line for all, and exits non-zero when a test failed.
#
#   scripts/wine-tests.sh [extra ctest arguments, e.g. -R PortOnCom3]
#   WINDOWS_ARCHES=i686 scripts/wine-tests.sh    only one of the two
#
# With SCREENSHOTS=FOLDER it also saves the window's pages in FOLDER/<arch> as PNG files
# (the same pages as QT_QPA_PLATFORM=offscreen build/bin/screenshot-pages FOLDER saves on
# Linux).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-prefix.sh
build=${BUILD_DIR:-build-mingw}
arches=${WINDOWS_ARCHES:-x86_64 i686}

echo "== build (MinGW-w64: $arches)"
started=$(date +%s)
BUILD_DIR=$build WINDOWS_ARCHES=$arches scripts/build-windows.sh
native="$(cd "$build/native" && pwd)"
shim="$native/\$LIB/pty-modem-shim.so"  # ld.so picks the library of the process's word size
built=$(date +%s)
echo "cross build: $((built - started)) s"

unset WAYLAND_DISPLAY
rig=$(mktemp -d /tmp/cport-wine.XXXXXX)
helper_pid=
xvfb_pid=
cleanup() {
  for pid in $helper_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  rm -rf "$rig"
}
trap cleanup EXIT

# A display free at this moment, kept without resets for the whole run. Wine gets it from
# the start: the window's tests need one, and Wine's desktop takes its display when the
# prefix starts.
display=
for n in $(seq 200 299); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=":$n"
    break
  fi
done
Xvfb "$display" -noreset -nolisten tcp -screen 0 1024x768x24 >"$rig/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY=$display

status=0
logs=()
for arch in $arches; do
  dir=$build
  [ "$arch" = i686 ] && dir=$build-i686
  arch_started=$(date +%s)
  echo "== Wine prefix for $dir ($(wine_arch_of "$arch"))"
  wine_prefix "$rig/$arch" "$(wine_arch_of "$arch")"
  mkdir -p "$rig/$arch-rig"
  # COM3 is the link dosdevices/com3. The helper runs in a session of its own, so that
  # wineserver never takes the pty as its controlling terminal.
  setsid "$native/pty-helper" "$WINEPREFIX/dosdevices/com3" "$rig/$arch-rig/lines" \
    "$rig/$arch-rig/port" </dev/null >"$rig/$arch-rig/helper.log" 2>&1 &
  helper_pid=$!
  for _ in $(seq 100); do
    [ -s "$rig/$arch-rig/port" ] && break
    sleep 0.05
  done
  if [ ! -s "$rig/$arch-rig/port" ]; then
    echo "pty-helper did not start:" >&2
    cat "$rig/$arch-rig/helper.log" >&2
    exit 1
  fi
  echo "prefix and far side: $(($(date +%s) - arch_started)) s"

  echo "== test $dir (Wine, $arch)"
  export PTY_HELPER_PORT PTY_SHIM_LINES="$rig/$arch-rig/lines"
  PTY_HELPER_PORT=$(cat "$rig/$arch-rig/port")
  LD_PRELOAD="$shim" ctest --test-dir "$dir" --output-on-failure -j2 -LE gui "$@" 2>&1 |
    tee "$rig/$arch-headless.log" || status=1
  LD_PRELOAD="$shim" ctest --test-dir "$dir" --output-on-failure -L gui "$@" 2>&1 |
    tee "$rig/$arch-gui.log" || status=1
  logs+=("$rig/$arch-headless.log" "$rig/$arch-gui.log")
  if [ -n "${SCREENSHOTS:-}" ]; then
    mkdir -p "$SCREENSHOTS/$arch"
    LD_PRELOAD="$shim" wine "$dir/bin/screenshot-pages.exe" \
      "$(winepath -w "$SCREENSHOTS/$arch")" </dev/null || status=1
    echo "screenshots ($arch): $(ls "$SCREENSHOTS/$arch")"
  fi
  kill "$helper_pid" 2>/dev/null || true
  helper_pid=
  wineserver -k 2>/dev/null || true
  echo "Wine run ($arch): $(($(date +%s) - arch_started)) s"
done

# One summary line for every run, as the test command counts them.
passed=0
total=0
for log in "${logs[@]}"; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1 || true)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total=$((total + BASH_REMATCH[2]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  elif ! grep -q 'No tests were found' "$log"; then
    status=1
  fi
done
echo "Wine: $((passed * 100 / (total > 0 ? total : 1)))% tests passed, $((total - passed)) tests failed out of $total"
echo "Wine runs: $(($(date +%s) - built)) s (cross build $((built - started)) s)"
exit $status
