# Sourced by the scripts that run the Windows programs under Wine. wine_prefix DIR ARCH
# makes DIR a new prefix of kind ARCH (win64, or win32 for the 32-bit programs) and exports
# what every later wine call needs: Wine must not install Mono or Gecko, and its windows
# are not managed by the X server (without a window manager Wine would otherwise wait two
# seconds for each window it hides or destroys).
wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # The server first, kept running until the caller's wineserver -k. The first wine call
  # makes the prefix and returns once it is made: an explicit wineboot on the empty prefix
  # would set it up a second time, a second set of services started as it returns and still
  # running while the caller installs or tests.
  wineserver -p </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
}

# The Wine kind for a Windows architecture: x86_64 or i686.
wine_arch_of() {
  case $1 in
    x86_64) echo win64 ;;
    i686) echo win32 ;;
    *) echo "unknown Windows architecture: $1" >&2; return 1 ;;
  esac
}
