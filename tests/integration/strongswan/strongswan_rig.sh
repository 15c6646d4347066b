#!/usr/bin/env bash
# A real IKEv2 responder and an initiator daemon for the strongSwan driver's test, then the command
# given as arguments with the rig described in TAVRIN_RIG_* variables.
#
# Two network namespaces joined by a veth pair; in each a charon with kernel-libipsec (the kernel
# here has no ESP), its own configuration, its own private /run and its own VICI socket. The
# responder authenticates with a certificate made now by `pki`, accepts one EAP-MSCHAPv2 user and
# hands out virtual IPs from a pool; the initiator is left for the driver to configure. Everything
# is removed again on exit, daemons stopped by their PIDs.
#
# Exit 77 (skipped) with the reason when the machine cannot run it.
set -euo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces and a TUN device)"
[ -c /dev/net/tun ] || skip "no /dev/net/tun"
charon=/usr/lib/ipsec/charon
[ -x "$charon" ] || skip "strongSwan is not installed (scripts/bootstrap installs it)"
for tool in ip pki swanctl ping timeout; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap installs it)"
done

# What a run killed outright (no trap ran) left behind: namespaces whose run is gone, with their
# daemons.
for ns in $(timeout 10 ip netns list | awk '/^tavrin-(srv|cli)-[0-9]+-[0-9]+/ { print $1 }'); do
  owner=${ns#tavrin-???-}
  owner=${owner%%-*}
  kill -0 "$owner" 2>/dev/null && continue
  for pid in $(timeout 10 ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  timeout 10 ip netns del "$ns" 2>/dev/null || true
done

run_id="$$-$RANDOM"
ns_server="tavrin-srv-$run_id"
ns_client="tavrin-cli-$run_id"
work="$(mktemp -d /tmp/tavrin-strongswan.XXXXXX)"
chmod 700 "$work"
pids=()
namespaces=()

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  local started
  started=$(now)
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do timeout 10 ip netns del "$ns" 2>/dev/null || true; done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/*.log; do
      [ -f "$log" ] || continue
      echo "----- $(basename "$log") (last lines)"
      tail -n 40 "$log"
    done
  fi
  rm -rf "$work"
  echo "rig: teardown $(took "$started") s"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Addresses from the benchmarking range, which no real network uses; they exist only inside the
# namespaces.
server_address=198.18.0.1
client_address=198.18.0.2
unreachable_address=198.18.0.99
pool=198.19.0.0/24
inner_address=198.19.255.1 # on the responder, reachable only through the tunnel
eap_user=tunnel-user
eap_password="pw-$RANDOM-$RANDOM-$RANDOM"

started=$(now)
timeout 10 ip netns add "$ns_server" || skip "cannot create network namespaces"
namespaces+=("$ns_server")
timeout 10 ip netns add "$ns_client"
namespaces+=("$ns_client")
timeout 10 ip link add vsrv0 netns "$ns_server" type veth peer name vcli0 netns "$ns_client"
timeout 10 ip -n "$ns_server" addr add "$server_address/24" dev vsrv0
timeout 10 ip -n "$ns_client" addr add "$client_address/24" dev vcli0
timeout 10 ip -n "$ns_server" addr add "$inner_address/32" dev lo
for ns in "$ns_server" "$ns_client"; do
  timeout 10 ip -n "$ns" link set lo up
done
timeout 10 ip -n "$ns_server" link set vsrv0 up
timeout 10 ip -n "$ns_client" link set vcli0 up
echo "rig: namespaces $(took "$started") s"

started=$(now)
mkdir -p "$work/ca" "$work/server/x509" "$work/server/private" "$work/server/x509ca" \
  "$work/other-ca" "$work/run-server" "$work/run-client"
export STRONGSWAN_CONF="$work/tools.conf"
cat >"$STRONGSWAN_CONF" <<EOF
pki { load = random nonce sha1 sha2 pem pkcs1 pkcs8 x509 pubkey openssl gmp }
swanctl { load = random nonce sha1 sha2 pem pkcs1 pkcs8 x509 pubkey openssl gmp }
EOF
make_ca() { # DIR NAME
  timeout 30 pki --gen --type ecdsa --size 256 --outform pem >"$1/ca.key"
  timeout 30 pki --self --ca --lifetime 7 --in "$1/ca.key" --type ecdsa --dn "CN=$2" \
    --outform pem >"$1/ca.pem"
}
make_ca "$work/ca" "Tavrin Test CA $run_id"
make_ca "$work/other-ca" "Unrelated CA $run_id"
rm "$work/other-ca/ca.key"
timeout 30 pki --gen --type ecdsa --size 256 --outform pem >"$work/server/private/server.key"
timeout 30 pki --pub --in "$work/server/private/server.key" --type ecdsa |
  timeout 30 pki --issue --lifetime 7 --cacert "$work/ca/ca.pem" --cakey "$work/ca/ca.key" \
    --dn "CN=$server_address" --san "$server_address" --flag serverAuth --flag ikeIntermediate \
    --outform pem >"$work/server/x509/server.pem"
cp "$work/ca/ca.pem" "$work/server/x509ca/"
rm "$work/ca/ca.key"
echo "rig: certificates $(took "$started") s"

write_daemon_conf() { # NAME
  cat >"$work/$1.conf" <<EOF
charon {
  load = random nonce aes sha1 sha2 md5 hmac gcm pem pkcs1 pkcs8 x509 pubkey revocation constraints openssl gmp kdf kernel-libipsec kernel-netlink socket-default vici attr eap-identity eap-mschapv2 resolve
  install_virtual_ip = yes
  filelog {
    $1 {
      path = $work/$1.log
      time_format = %H:%M:%S
      default = 1
      ike = 2
      cfg = 2
    }
  }
  syslog {
    daemon {
      default = -1
    }
  }
  plugins {
    vici {
      socket = unix://$work/$1.vici
    }
    resolve {
      file = $work/$1-resolv.conf
      resolvconf {
        path = $work/no-resolvconf
      }
    }
  }
}
EOF
}
write_daemon_conf server
write_daemon_conf client

start_daemon() { # NAME NAMESPACE
  STRONGSWAN_CONF="$work/$1.conf" ip netns exec "$2" \
    sh -c 'mount --bind "$1" /run && exec "$2"' sh "$work/run-$1" "$charon" \
    >"$work/$1-stdout.log" 2>&1 &
  pids+=($!)
}

started=$(now)
start_daemon server "$ns_server"
start_daemon client "$ns_client"
for name in server client; do
  for _ in $(seq 100); do
    [ -S "$work/$name.vici" ] && break
    sleep 0.05
  done
  [ -S "$work/$name.vici" ] || { echo "rig: the $name daemon did not start" >&2; exit 1; }
done
echo "rig: daemons $(took "$started") s"

cat >"$work/server/swanctl.conf" <<EOF
connections {
  responder {
    version = 2
    local_addrs = $server_address
    pools = clients
    send_certreq = no
    local {
      auth = pubkey
      certs = server.pem
      id = $server_address
    }
    remote {
      auth = eap-mschapv2
      eap_id = %any
    }
    children {
      responder {
        local_ts = 0.0.0.0/0
      }
    }
  }
}
pools {
  clients {
    addrs = $pool
    dns = $inner_address
  }
}
secrets {
  eap-user {
    id = $eap_user
    secret = "$eap_password"
  }
}
EOF
started=$(now)
SWANCTL_DIR="$work/server" timeout 20 swanctl --load-all --noprompt \
  --uri "unix://$work/server.vici" --file "$work/server/swanctl.conf" >"$work/swanctl.log" 2>&1 ||
  { echo "rig: loading the responder failed" >&2; cat "$work/swanctl.log" >&2; exit 1; }
echo "rig: responder loaded $(took "$started") s"
unset STRONGSWAN_CONF

export TAVRIN_RIG_CLIENT_VICI="$work/client.vici"
export TAVRIN_RIG_SERVER_VICI="$work/server.vici"
export TAVRIN_RIG_CLIENT_NS="$ns_client"
export TAVRIN_RIG_SERVER="$server_address"
export TAVRIN_RIG_UNREACHABLE="$unreachable_address"
export TAVRIN_RIG_INNER="$inner_address"
export TAVRIN_RIG_CA_DIR="$work/ca"
export TAVRIN_RIG_OTHER_CA_DIR="$work/other-ca"
export TAVRIN_RIG_USER="$eap_user"
export TAVRIN_RIG_PASSWORD="$eap_password"

started=$(now)
set +e
# Well inside the test's CTest limit, so that the trap still runs.
timeout -k 5 180 "$@" 2>&1 | tee "$work/test-output.log"
status=${PIPESTATUS[0]}
set -e
echo "rig: test $(took "$started") s"

# The password must never reach a log: not the test's output, not either daemon's log.
if grep -rqF -- "$eap_password" "$work"/*.log; then
  echo "rig: the EAP password appears in a log" >&2
  status=1
fi
exit "$status"
