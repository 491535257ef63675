# shellcheck shell=bash
# Sourced by the scripts that install Debian packages. Another package tool
# may hold dpkg's or apt's lock (a desktop's automatic updates, say): these
# wait for it, up to PACKAGE_LOCK_WAIT seconds (600 by default), instead of
# failing at once.

package_lock_wait=${PACKAGE_LOCK_WAIT:-600}

# missing_packages PKG...: prints those of PKG that are not installed.
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep 'install ok installed' >/dev/null || echo "$pkg"
  done
}

# as_root CMD...: CMD as root, through sudo when not root already.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# lock_waiting CMD...: runs CMD; while it fails because a package tool's
# lock is held (dpkg has no time-out of its own, and apt-get update's
# lists lock ignores apt's), tries again every 2 s until the wait is over.
lock_waiting() {
  local err rc said=0 start=$SECONDS
  err=$(mktemp)
  while :; do
    rc=0
    "$@" 2>"$err" || rc=$?
    cat "$err" >&2
    if [ "$rc" -eq 0 ] || ! grep -Eq 'Could not get lock|dpkg frontend lock|is locked by another process' "$err" ||
       [ $((SECONDS - start)) -ge "$package_lock_wait" ]; then
      rm -f "$err"
      return "$rc"
    fi
    [ "$said" -eq 1 ] || echo "waiting for the package tool that holds the lock (up to ${package_lock_wait} s)" >&2
    said=1
    sleep 2
  done
}

# apt_get ARGS...: apt-get as root, never asking, waiting for the locks.
apt_get() {
  lock_waiting as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="$package_lock_wait" "$@"
}

# install_packages PKG...: installs those of PKG that are missing, saying
# which; WHO names the calling script.
install_packages() {
  local who=$1 missing
  shift
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$who: installing ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}
