# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine (test-windows,
# test-windows-console, screenshots-windows): the prefix, set up once here.
# Before sourcing, WINEPREFIX may name a prefix of the script's own; the
# default is the tests' prefix, which test-windows and test-windows-console
# share.

export WINEPREFIX=${WINEPREFIX:-/tmp/rotorlink-wine-$(id -u)}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# zpath PATH: a Linux path as Wine's Z: drive shows it.
zpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# wine_prefix [REGFILE]: makes the prefix and leaves its persistent server
# running, so no program waits for Wine's services to let go of its output.
# REGFILE (REGEDIT4 text) holds settings the script needs; they are applied
# when the prefix has not taken exactly these before. Wine reads its drivers
# and desktops when its desktop starts, so new settings restart the server;
# so does a new prefix (after a first wineboot two service managers would
# leave a service unstarted, and every program start would wait 10 s).
# wine_own_server is 1 when the server running now was started here: the
# script stops it at exit (wineserver -k).
# shellcheck disable=SC2034,SC2120  # wine_own_server is the caller's; REGFILE is optional
wine_prefix() {
  local settings=${1:-} taken restart=0
  mkdir -p "$WINEPREFIX"
  wine_own_server=0
  # A second server refuses to start (status 2): one is running already.
  if wineserver -p >/dev/null 2>&1; then wine_own_server=1; fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    restart=1
  fi
  if [ -n "$settings" ]; then
    taken=$WINEPREFIX/settings-$(basename "$0").reg
    if ! cmp -s "$settings" "$taken"; then
      wine regedit /S "$(zpath "$settings")"
      cp "$settings" "$taken"
      restart=1
    fi
  fi
  if [ "$restart" -eq 1 ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -p >/dev/null 2>&1
    wine_own_server=1
  fi
  wineboot >/dev/null 2>&1
}
