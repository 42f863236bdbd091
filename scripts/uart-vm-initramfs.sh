#!/usr/bin/env bash
# Writes DIR/initrd.gz for the UART rig: busybox, PROGRAM as /PROGRAM's name with the shared
# libraries it links (none for a static one), and an /init that mounts the kernel's file
# systems, runs the shell command RUN, prints "MARKER <its exit status>" and powers off.
#   --modules MDIR  loads the modules MDIR/load-order lists (uart-vm-kernel.sh), in order,
#                   before RUN
#   --udev          runs Debian's udev daemon with its serial rules (the stable
#                   /dev/serial/by-id/ names), from before the modules load to the end
#
#   scripts/uart-vm-initramfs.sh [--modules MDIR] [--udev] DIR PROGRAM MARKER RUN
set -euo pipefail
modules="" udev=0
while [ $# -gt 0 ]; do
  case $1 in
    --modules) modules=$2 && shift 2 ;;
    --udev) udev=1 && shift ;;
    *) break ;;
  esac
done
vm=$1 program=$2 marker=$3 run=$4
root="$vm/root"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run}
cp /bin/busybox "$root/bin/busybox"
for tool in sh mount reboot grep cat insmod; do ln -s busybox "$root/bin/$tool"; done

# A program with the libraries at the paths it was linked against, the loader among them.
copy_program() {
  local lib
  mkdir -p "$root$(dirname "$2")"
  cp -L "$1" "$root$2"
  for lib in $(ldd "$1" 2>/dev/null | grep -oE '/[^ ]+' || true); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
copy_program "$program" "/$(basename "$program")"

setup=""
if [ "$udev" -eq 1 ]; then
  # udevadm is the daemon as well, when called by the daemon's name.
  copy_program /bin/udevadm /bin/udevadm
  mkdir -p "$root/lib/systemd" "$root/lib/udev/rules.d" "$root/etc/udev"
  ln -s /bin/udevadm "$root/lib/systemd/systemd-udevd"
  cp /lib/udev/rules.d/60-serial.rules "$root/lib/udev/rules.d/"
  setup+="/lib/systemd/systemd-udevd --daemon 2>/dev/null
"
fi
if [ -n "$modules" ]; then
  mkdir -p "$root/modules"
  cp "$modules/load-order" "$root/modules/"
  while read -r module; do
    cp "$modules/$module" "$root/modules/"
  done <"$modules/load-order"
  setup+="for module in \$(cat /modules/load-order); do insmod /modules/\$module; done
"
fi
if [ "$udev" -eq 1 ]; then
  # The devices that were there before the daemon; the ones that come later it sees itself.
  setup+="/bin/udevadm trigger --action=add
/bin/udevadm settle --timeout=60
"
fi

cat >"$root/init" <<EOF
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
$setup$run
echo "$marker \$?"
reboot -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$vm/initrd.gz"
