#!/bin/sh
# Installs the build tree ($1) into a temporary prefix, checks the layout and the desktop files,
# then starts tavrin-vpn from the PATH (offscreen, the tunnel simulator, a throwaway keyring, $2),
# waits for its first frame and finds its diagnostics log in the user's state folder.
set -eu
build=$1
keyring=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
prefix="$dir/usr"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$dir/install.log" 2>&1 || {
  cat "$dir/install.log"
  echo "FAIL: cmake --install"
  exit 1
}

id=com.tavrinvpn.TavrinVpn
[ -L "$prefix/bin/tavrin-vpn" ] || fail "bin/tavrin-vpn is not a link"
[ "$(readlink -f "$prefix/bin/tavrin-vpn")" = "$(readlink -f "$prefix/lib/tavrin-vpn/tavrin_vpn")" ] ||
  fail "bin/tavrin-vpn does not lead to lib/tavrin-vpn/tavrin_vpn"
for file in lib/tavrin-vpn/tavrin_vpn lib/tavrin-vpn/data/app.so \
    lib/tavrin-vpn/libsecure_storage.so lib/tavrin-vpn/libshare.so lib/tavrin-vpn/liburl_launcher.so \
    lib/tavrin-vpn/data/app_assets/assets/languages/en-US.json \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/man/man1/tavrin-vpn.1.gz \
    share/doc/tavrin-vpn/README.md share/doc/tavrin-vpn/copyright share/doc/tavrin-vpn/changelog.gz \
    libexec/tavrin-vpn-helper share/dbus-1/system.d/$id.Helper.conf \
    share/dbus-1/system-services/$id.Helper.service share/polkit-1/actions/$id.policy \
    lib/systemd/system/tavrin-vpn-helper.service; do
  [ -f "$prefix/$file" ] || fail "$file is missing"
done
[ -e "$prefix/etc/strongswan.d/tavrin-vpn.conf" ] && fail "a strongSwan setting is installed"
# The bus starts the helper the build installed.
grep -qx "Exec=$prefix/libexec/tavrin-vpn-helper" "$prefix/share/dbus-1/system-services/$id.Helper.service" ||
  fail "the activation file does not start the installed helper"
for size in 16 22 24 32 48 64 128 256 512; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" ] || fail "no ${size}px icon"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$dir/appstream.log" 2>&1 ||
    { cat "$dir/appstream.log"; fail "AppStream metadata"; }
fi

# Started the way a user starts it: by name, from the PATH.
mkdir -p "$dir/home"
env -u XDG_STATE_HOME PATH="$prefix/bin:$PATH" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
  XDG_DATA_HOME="$dir/home/.local/share" QT_QPA_PLATFORM=offscreen \
  TAVRIN_TUNNEL_DRIVER=simulator "$keyring" sh -c 'echo $$ >"$0"; exec tavrin-vpn' "$dir/app.pid" \
  >"$dir/app.log" 2>&1 &
app=$!
tries=0
until grep -q "first frame rendered" "$dir/app.log"; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ] || ! kill -0 $app 2>/dev/null; then break; fi
  sleep 0.1
done
if grep -q "first frame rendered" "$dir/app.log"; then
  # SIGTERM closes the window the way the user would; the application then ends with 0.
  kill -TERM "$(cat "$dir/app.pid")"
  wait $app || fail "tavrin-vpn ended with $? after SIGTERM"
else
  fail "tavrin-vpn from the PATH showed no first frame"
  [ -s "$dir/app.pid" ] && kill -KILL "$(cat "$dir/app.pid")" 2>/dev/null
  wait $app || true
fi
# The installed folder is not the user's: the log goes to $HOME/.local/state/tavrin-vpn, made
# private to the user.
log="$dir/home/.local/state/tavrin-vpn/morvekvpn-diagnostics.log"
grep -q " Application started$" "$log" 2>/dev/null || fail "no diagnostics log at $log"
[ "$(stat -c %a "$dir/home/.local/state/tavrin-vpn" 2>/dev/null)" = 700 ] ||
  fail "the log's folder is not private to the user"
if ls "$prefix/lib/tavrin-vpn/"*diagnostics* >/dev/null 2>&1; then
  fail "a diagnostics log beside the installed executable"
fi
[ $failures -eq 0 ] || { cat "$dir/app.log"; exit 1; }
echo "install layout: files in place, desktop files valid, tavrin-vpn started from the PATH," \
  "its log in the user's state folder"
