#!/usr/bin/env bash
# A real IKEv2 responder and an initiator daemon for the strongSwan driver's test, then the command
# given as arguments with the rig described in TAVRIN_RIG_* variables.
#
# Two network namespaces joined by a veth pair; in each a charon with kernel-libipsec (the kernel
# here has no ESP), its own configuration, its own private /run and its own VICI socket. The
# responder authenticates with a certificate made now by `pki`, accepts one EAP-MSCHAPv2 user and
# hands out virtual IPs and a DNS server from a pool (no IPv6 pool); the initiator is left for the
# driver to configure. Everything is removed again on exit, daemons stopped by their PIDs.
#
# So that a leak would show, the client's namespace is dual-stack like a home network: an outer
# IPv6 path with a default route, and a "local network" resolver reached over it in its
# resolv.conf (/etc/netns/NS/resolv.conf, which `ip netns exec` shows as /etc/resolv.conf). The
# client's daemon keeps that file with its resolve plugin. Two small DNS servers log the questions
# they receive: the tunnel's, inside the responder, and the local network's.
#
# The client's daemon also reads the package's strongSwan setting (how soon a silent server is given
# up), as an installed daemon would. The test may stop the responder's daemon outright and start it
# again with the command in TAVRIN_RIG_SERVER_CONTROL ("stop" or "start").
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
for tool in ip pki swanctl ping timeout tcpdump python3; do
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
  rm -rf "/etc/netns/$ns"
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
  # Also what the test started in the namespaces (a restarted responder).
  for ns in "${namespaces[@]}"; do
    for pid in $(timeout 10 ip netns pids "$ns" 2>/dev/null || true); do pids+=("$pid"); done
  done
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}"; do
    timeout 10 ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
  done
  rmdir /etc/netns 2>/dev/null || true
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
# IPv6 from the documentation range: the client's outer path, the local network's resolver on it
# and a host beyond the router, all held by the responder's namespace.
client_address6=2001:db8:7a::2
router_address6=2001:db8:7a::1
lan_resolver6=2001:db8:7a::53
outside_address6=2001:db8:7b::1
lookup_name=inside.tavrin.test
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
timeout 10 ip -n "$ns_server" addr add "$router_address6/64" dev vsrv0 nodad
timeout 10 ip -n "$ns_server" addr add "$lan_resolver6/64" dev vsrv0 nodad
timeout 10 ip -n "$ns_server" addr add "$outside_address6/128" dev lo nodad
timeout 10 ip -n "$ns_client" addr add "$client_address6/64" dev vcli0 nodad
timeout 10 ip -n "$ns_server" link set vsrv0 up
timeout 10 ip -n "$ns_client" link set vcli0 up
timeout 10 ip -n "$ns_client" -6 route add default via "$router_address6" dev vcli0
mkdir -p "/etc/netns/$ns_client"
client_resolv_conf="/etc/netns/$ns_client/resolv.conf"
printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$lan_resolver6" >"$client_resolv_conf"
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

source_dir="$(cd "$(dirname "$0")/../../.." && pwd)"
packaged_setting="$source_dir/packaging/strongswan.d/tavrin-vpn-timers.conf"
[ -f "$packaged_setting" ] || { echo "rig: $packaged_setting is missing" >&2; exit 1; }
write_daemon_conf() { # NAME RESOLV_CONF [INCLUDE]
  cat >"$work/$1.conf" <<EOF
${3:+include $3}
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
      file = $2
      resolvconf {
        path = $work/no-resolvconf
      }
    }
  }
}
EOF
}
write_daemon_conf server "$work/server-resolv.conf"
write_daemon_conf client "$client_resolv_conf" "$packaged_setting"

start_daemon() { # NAME NAMESPACE
  STRONGSWAN_CONF="$work/$1.conf" ip netns exec "$2" \
    sh -c 'mount --bind "$1" /run && exec "$2"' sh "$work/run-$1" "$charon" \
    >>"$work/$1-stdout.log" 2>&1 &
  pids+=($!)
  echo $! >"$work/$1.pid"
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

started=$(now)
dns_responder="$(dirname "$0")/dns_responder.py"
start_resolver() { # NAME ADDRESS ANSWER
  ip netns exec "$ns_server" python3 "$dns_responder" "$2" "$work/$1-dns-queries.log" \
    "$lookup_name=$3" >"$work/$1-dns.log" 2>&1 &
  pids+=($!)
}
# The tunnel's resolver and the local network's answer the same name differently.
start_resolver tunnel "$inner_address" 198.19.255.7
start_resolver lan "$lan_resolver6" 198.18.0.66
for name in tunnel lan; do
  for _ in $(seq 100); do
    grep -qs listening "$work/$name-dns-queries.log" && break
    sleep 0.05
  done
  grep -qs listening "$work/$name-dns-queries.log" ||
    { echo "rig: the $name DNS server did not start" >&2; cat "$work/$name-dns.log" >&2; exit 1; }
done
echo "rig: DNS servers $(took "$started") s"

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
export TAVRIN_RIG_CLIENT_RESOLV_CONF="$client_resolv_conf"
export TAVRIN_RIG_CLIENT_IF=vcli0
export TAVRIN_RIG_LAN_RESOLVER6="$lan_resolver6"
export TAVRIN_RIG_OUTSIDE6="$outside_address6"
export TAVRIN_RIG_LOOKUP_NAME="$lookup_name"
export TAVRIN_RIG_LOOKUP_INSIDE=198.19.255.7
export TAVRIN_RIG_LOOKUP_LAN=198.18.0.66
export TAVRIN_RIG_TUNNEL_DNS_LOG="$work/tunnel-dns-queries.log"
export TAVRIN_RIG_LAN_DNS_LOG="$work/lan-dns-queries.log"
export TAVRIN_RIG_WORK="$work"
export TAVRIN_RIG_SERVER_NS="$ns_server"
export TAVRIN_RIG_SERVER_CONTROL
TAVRIN_RIG_SERVER_CONTROL="$(cd "$(dirname "$0")" && pwd)/server_control.sh"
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
