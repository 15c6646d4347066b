#!/bin/sh
# Runs a command against a real, unlocked GNOME Keyring of its own: a private session bus, and the
# daemon started with a throwaway password and its files in a temporary home. Needs no desktop
# session and no display. The command keeps the caller's environment (display, home, settings)
# apart from the session bus. The daemon is stopped again however the command ends.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -m 700 "$dir/runtime"
export TAVRIN_KEYRING_DIR="$dir"
status=0
dbus-run-session -- sh -c '
  # Creates and unlocks the "login" keyring, the default collection, with the password on stdin.
  # The daemon alone gets the temporary home, and no display to prompt on.
  d=$TAVRIN_KEYRING_DIR
  printf "%s" tavrin-test-keyring |
    env -u DISPLAY -u WAYLAND_DISPLAY -u GNOME_KEYRING_CONTROL HOME="$d" \
      XDG_RUNTIME_DIR="$d/runtime" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
      XDG_CACHE_HOME="$d/cache" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  unset TAVRIN_KEYRING_DIR
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "run_with_keyring: no keyring after 10 s" >&2; break; fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"' keyring "$@" || status=$?
exit "$status"
