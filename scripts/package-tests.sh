#!/usr/bin/env bash
# Builds both packages (scripts/package.sh) and tries each as a user meets it:
#  - Debian: lintian, the package installed on this machine, the installed program run end to
#    end (the analyser simulator on a pseudo-terminal as COM3, the uploader stand-in, one
#    block, an upload for each of its values), its desktop entry validated, then the package purged and
#    nothing of it left;
#  - Windows, under Wine in a throw-away 64-bit prefix and then a 32-bit one: the installer
#    run silently, the program built for that system installed, run end to end the same way
#    (the pseudo-terminal as Wine's COM3, the Windows stand-in), the uninstaller run
#    silently, nothing of the program left.
# Installs the Debian package system-wide (as root, or through sudo). Ends with a line
# "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-prefix.sh
started=$(date +%s)
bash scripts/package.sh
version=$(sed -n 's/^project(dorvik_selto VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
out=build-pkg
deb="$out/dorvik-selto_${version}_amd64.deb"
setup="$out/dorvik-selto-${version}-setup.exe"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)

# The rig's own programs: the simulator and the stand-ins, the modem-line shim for Wine.
ninja -C "$out/linux" -j2 analyser-sim uploader-stub >/dev/null
ninja -C "$out/windows" -j2 uploader-stub-win >/dev/null
ninja -C "$out/windows-i686" -j2 uploader-stub-win >/dev/null
for target in "x86_64-linux-gnu -m64" "i386-linux-gnu -m32"; do
  set -- $target
  mkdir -p "$out/native/lib/$1"
  cc "$2" -O2 -Wall -Wextra -Werror -shared -fPIC -o "$out/native/lib/$1/pty-modem-shim.so" \
    tests/support/pty-modem-shim.c -ldl -lpthread
done

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

work=$(mktemp -d /tmp/dorvik-pkg.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  if dpkg-query -W -f='${Status}' dorvik-selto 2>/dev/null | grep -q installed; then
    "${as_root[@]}" dpkg --purge dorvik-selto >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
display=
for n in $(seq 400 499); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -noreset -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display

# One block from the simulator on a fresh pseudo-terminal; its path in $work/com3, what it
# printed in $work/expect-BARCODE (barcode, code, value, test number).
start_simulator() {
  rm -f "$work/com3" "$work/expect-$1"
  setsid "$out/linux/bin/analyser-sim" --pty "$work/com3" --blocks 1 --barcode "$1" \
    --expect "$work/expect-$1" 2>>"$work/sim.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/com3" ] && break; sleep 0.05; done
}
uploads_of() {  # the uploads recorded for a barcode
  [ -f "$2" ] && grep -c "\"LabSonuc\",\"$1\"," "$2" || echo 0
}
wait_uploads() {  # as many as the block carried values
  local want
  want=$("$out/linux/bin/analyser-sim" --values)
  for _ in $(seq 300); do
    [ "$(uploads_of "$1" "$2")" -ge "$want" ] && return 0
    sleep 0.1
  done
  return 1
}
# Each test number the block's values should reach, once, and five fields each.
uploads_exact() {
  [ "$(grep "\"LabSonuc\",\"$1\"," "$2" | sed -E 's/.*,"([0-9]+)","[^"]*"\]$/\1/' | sort -n |
    tr '\n' ' ')" = "$(cut -f4 "$work/expect-$1" | sort -n | tr '\n' ' ')" ]
}

echo "== Debian package"
lintian_out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -n "$lintian_out" ] && echo "$lintian_out"
check "lintian reports no error" bash -c '! grep -q "^E:" <<<"$1"' _ "$lintian_out"
check "the package installs" "${as_root[@]}" dpkg -i "$deb"
check "the program is on the path" test "$(command -v dorvik-selto)" = /usr/bin/dorvik-selto
check "its catalogues beside it" test -f /usr/lib/dorvik-selto/locale/tr/LC_MESSAGES/cport.mo
check "the desktop entry validates" desktop-file-validate /usr/share/applications/dorvik-selto.desktop
check "the autostart entry validates" \
  desktop-file-validate /usr/share/dorvik-selto/autostart/dorvik-selto.desktop
check "the icon in the hicolor theme" test -f /usr/share/icons/hicolor/64x64/apps/dorvik-selto.png

start_simulator DEB1
CPORT_DEVICE_COM3="$(cat "$work/com3")" DORVIK_SELTO_UPLOADER="$PWD/$out/linux/bin/uploader-stub" \
  UPLOADER_STUB_LOG="$work/deb-uploads.log" QT_QPA_PLATFORM=xcb LANG=tr_TR.UTF-8 \
  dorvik-selto >"$work/deb-program.log" 2>&1 &
program=$!
pids+=($program)
check "the installed program forwards a block: an upload for each value" wait_uploads DEB1 "$work/deb-uploads.log"
check "each test number once" uploads_exact DEB1 "$work/deb-uploads.log"
kill -TERM "$program"
status=0
wait "$program" || status=$?
check "asked to end, it ends with 0" test "$status" -eq 0

files=$(dpkg -L dorvik-selto | while read -r f; do [ -d "$f" ] || echo "$f"; done)
check "the package purges" "${as_root[@]}" dpkg --purge dorvik-selto
left=""
for f in $files /usr/lib/dorvik-selto /usr/share/doc/dorvik-selto /usr/share/dorvik-selto; do
  if [ -e "$f" ] || [ -L "$f" ]; then left="$left $f"; fi
done
check "nothing of it is left${left:+ (left:$left)}" test -z "$left"

# The machine type in a PE file's header: 8664 for x86_64, 14c for i386.
pe_machine() {
  local header
  header=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -tx2 -j $((header + 4)) -N 2 "$1" | tr -d ' '
}

# The installer in a throw-away prefix of the kind ARCH names (x86_64: 64-bit Windows,
# i686: 32-bit Windows): installed silently, the installed program run end to end with the
# stand-in of its own word size, uninstalled silently, nothing of it left.
windows_checks() {
  local arch=$1 machine=$2 stand_in=$3 tag=$4
  echo "== Windows installer under Wine ($(wine_arch_of "$arch"))"
  wine_prefix "$work/wine-$arch" "$(wine_arch_of "$arch")"
  local programs="$WINEPREFIX/drive_c/Program Files/Dorvik Selto"
  local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  # The installer registers in the 64-bit view on 64-bit Windows. With the 32-bit Wine
  # installed, `wine reg` is the 32-bit reg.exe, which reads HKLM\Software through
  # Wow6432Node unless /reg:64 asks for the 64-bit view (a 32-bit prefix has one view).
  local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DorvikSelto'
  wine "$setup" /S /AUTOSTART </dev/null >/dev/null 2>&1  # returns when the installer ends
  check "[$arch] the installer runs silently and installs the program" \
    test -f "$programs/dorvik-selto.exe"
  check "[$arch] the program built for the system (machine $machine)" \
    test "$(pe_machine "$programs/dorvik-selto.exe")" = "$machine"
  check "[$arch] its catalogues beside it" test -f "$programs/locale/tr/LC_MESSAGES/cport.mo"
  check "[$arch] a Start-menu shortcut" test -f "$menu/Dorvik Selto Hemogram.lnk"
  # Wine names the folder StartUp, Windows Startup: the same folder to Windows.
  check "[$arch] the Startup shortcut asked for" \
    bash -c 'ls "$1"/Start[Uu]p/"Dorvik Selto Hemogram.lnk" >/dev/null 2>&1' _ "$menu"
  check "[$arch] the uninstaller is registered" \
    bash -c "wine reg query '$key' /v QuietUninstallString /reg:64 </dev/null 2>/dev/null |
      grep -q 'uninstall.exe'"

  start_simulator "$tag"
  ln -sfn "$(cat "$work/com3")" "$WINEPREFIX/dosdevices/com3"
  DORVIK_SELTO_UPLOADER="$(winepath -w "$stand_in" 2>/dev/null)" \
    UPLOADER_STUB_LOG="$(winepath -w "$work" 2>/dev/null)\\win-$arch-uploads.log" \
    LD_PRELOAD="$PWD/$out/native/\$LIB/pty-modem-shim.so" \
    wine "C:\\Program Files\\Dorvik Selto\\dorvik-selto.exe" >"$work/win-$arch-program.log" 2>&1 &
  pids+=($!)
  check "[$arch] the installed program forwards a block under Wine: a launch for each value" \
    wait_uploads "$tag" "$work/win-$arch-uploads.log"
  check "[$arch] each test number once" uploads_exact "$tag" "$work/win-$arch-uploads.log"
  wineserver -k 2>/dev/null || true

  wine "$programs/uninstall.exe" /S </dev/null >/dev/null 2>&1
  # The uninstaller copies itself away and finishes from there: give it a moment.
  for _ in $(seq 300); do [ -e "$programs" ] || break; sleep 0.1; done
  check "[$arch] the uninstaller runs silently and the program's folder is gone" \
    test ! -e "$programs"
  check "[$arch] the shortcuts are gone" \
    bash -c "test ! -e \"\$1\" && ! ls \"\$2\"/Start[Uu]p/'Dorvik Selto Hemogram.lnk' 2>/dev/null" \
    _ "$menu/Dorvik Selto Hemogram.lnk" "$menu"
  check "[$arch] the uninstall entry is gone" \
    bash -c "! wine reg query '$key' /reg:64 </dev/null >/dev/null 2>&1"
  check "[$arch] nothing named after the program is left in the prefix" \
    bash -c '[ -z "$(find "$1" -iname "*dorvik*" -print -quit)" ]' _ "$WINEPREFIX/drive_c"
  wineserver -k 2>/dev/null || true
}

windows_checks x86_64 8664 "$out/windows/bin/uploader-stub.exe" WIN64
windows_checks i686 014c "$out/windows-i686/bin/uploader-stub.exe" WIN32

echo "packaging checks: $(($(date +%s) - started)) s"
ls -l "$deb" "$setup"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
