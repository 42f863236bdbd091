#!/usr/bin/env bash
# Prints the path of Debian's kernel for the UART rig, taken from its package into DIR
# without installing it. The 8250 driver and its PCI part are built in; the USB serial
# adapter's driver (ftdi_sio) and the USB host controller's (xhci-pci) are modules: they and
# the modules they depend on go to DIR/modules/, listed in DIR/modules/load-order in the
# order they must be loaded. Downloads the package once.
#
#   scripts/uart-vm-kernel.sh DIR
set -euo pipefail
vm=$1
wanted=(xhci-pci ftdi_sio)
mkdir -p "$vm"
kernel=$(find "$vm" -maxdepth 1 -name 'vmlinuz-*' | head -n1)
if [ -z "$kernel" ] || [ ! -s "$vm/modules/load-order" ]; then
  echo "== kernel" >&2
  rm -f "$vm"/vmlinuz-*
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
  if ! (cd "$vm" && apt-get download "$package" >/dev/null 2>&1); then
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    (cd "$vm" && apt-get download "$package" >/dev/null 2>&1)
  fi
  deb=$(find "$vm" -maxdepth 1 -name "${package}_*.deb" | head -n1)
  tree="$vm/package"
  rm -rf "$tree" "$vm/modules"
  mkdir -p "$tree" "$vm/modules"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards './boot/vmlinuz-*' \
    './lib/modules/*/kernel/drivers/usb/*'
  mv "$tree"/boot/vmlinuz-* "$vm"/
  # The package has no modules.dep (depmod makes it on installation): each module names
  # what it needs in its own modinfo ("depends=a,b"). A name's '-' and '_' are one.
  declare -A module_path=()
  while read -r entry; do
    base=${entry##*/}
    base=${base%.ko}
    module_path[${base//-/_}]=$entry
  done < <(dpkg-deb -c "$deb" | grep -oE '\./lib/modules/[^ ]+\.ko$')
  path_of() {
    local key=${1//-/_}
    if [ -z "${module_path[$key]:-}" ]; then
      echo "uart-vm-kernel.sh: no module $1 in $package" >&2
      return 1
    fi
    echo "${module_path[$key]}"
  }
  declare -A loaded=()
  order=()
  add() {
    local entry dep
    entry=$(path_of "$1")
    [ -n "${loaded[$entry]:-}" ] && return
    loaded[$entry]=1
    [ -f "$tree/$entry" ] || dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" "$entry"
    for dep in $(tr '\0' '\n' <"$tree/$entry" | sed -n 's/^depends=//p' | tr ',' ' '); do
      add "$dep"
    done
    cp "$tree/$entry" "$vm/modules/"
    order+=("$(basename "$entry")")
  }
  for module in "${wanted[@]}"; do
    add "$module"
  done
  printf '%s\n' "${order[@]}" >"$vm/modules/load-order"
  rm -rf "$tree" "$deb"
  kernel=$(find "$vm" -maxdepth 1 -name 'vmlinuz-*' | head -n1)
fi
echo "$kernel"
