#!/bin/sh
# Runs a command against a real, unlocked GNOME Keyring of its own: a private session bus, a
# temporary home for the keyring files, and the daemon started with a throwaway password. Needs
# no desktop session and no display. The daemon is stopped again however the command ends.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -m 700 "$dir/runtime"
export HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data" \
  XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
exec dbus-run-session -- sh -c '
  # Creates and unlocks the "login" keyring, the default collection, with the password on stdin.
  printf "%s" tavrin-test-keyring |
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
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
  exit "$status"' keyring "$@"
