#!/usr/bin/env bash
# Stops the rig's responder daemon outright, with no word to the client (as a server that loses
# power), or starts it again with the same configuration. Run by the test inside
# strongswan_rig.sh, which exports what it needs: TAVRIN_RIG_WORK, TAVRIN_RIG_SERVER_NS.
set -euo pipefail
work=$TAVRIN_RIG_WORK
charon=/usr/lib/ipsec/charon

case "${1:-}" in
stop)
  pid=$(cat "$work/server.pid")
  kill -KILL "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || exit 0
    sleep 0.05
  done
  echo "server_control: the responder's daemon did not stop" >&2
  exit 1
  ;;
start)
  # What the killed daemon left: its socket and its PID file.
  rm -f "$work/server.vici" "$work/run-server/charon.pid"
  STRONGSWAN_CONF="$work/server.conf" ip netns exec "$TAVRIN_RIG_SERVER_NS" \
    sh -c 'mount --bind "$1" /run && exec "$2"' sh "$work/run-server" "$charon" \
    >>"$work/server-stdout.log" 2>&1 </dev/null &
  echo $! >"$work/server.pid"
  for _ in $(seq 100); do
    [ -S "$work/server.vici" ] && break
    sleep 0.05
  done
  [ -S "$work/server.vici" ] || { echo "server_control: the responder did not start" >&2; exit 1; }
  STRONGSWAN_CONF="$work/tools.conf" SWANCTL_DIR="$work/server" timeout 20 swanctl --load-all \
    --noprompt --uri "unix://$work/server.vici" --file "$work/server/swanctl.conf" \
    >>"$work/swanctl.log" 2>&1 ||
    { echo "server_control: loading the responder failed" >&2; exit 1; }
  ;;
*)
  echo "usage: $0 stop|start" >&2
  exit 2
  ;;
esac
