#!/usr/bin/env bash
# Captures the reply of a real responder (avahi-daemon) to our service query,
# for the fixture tests/data/avahi_corvalite_response.bin.
#
# avahi runs only inside a network namespace made here, joined by a veth pair
# to a second namespace from which the query is sent; both are removed on exit.
# Needs root. Usage: capture_avahi_response.sh OUTPUT.bin
set -euo pipefail
out=$(realpath -m "$1")
here=$(cd "$(dirname "$0")" && pwd)
responder=cvl-codec-avahi
querier=cvl-codec-query

cleanup() {
  if [ -n "${avahi_pid:-}" ]; then kill "$avahi_pid" 2>/dev/null || true; wait "$avahi_pid" 2>/dev/null || true; fi
  ip netns del "$responder" 2>/dev/null || true
  ip netns del "$querier" 2>/dev/null || true
  rm -rf "/etc/netns/$responder"
}
trap cleanup EXIT

ip netns add "$responder"
ip netns add "$querier"
ip link add cvl-cdc-a netns "$responder" type veth peer name cvl-cdc-q netns "$querier"
ip -n "$responder" addr add 10.231.7.1/24 dev cvl-cdc-a
ip -n "$querier" addr add 10.231.7.2/24 dev cvl-cdc-q
for ns in "$responder" "$querier"; do
  ip -n "$ns" link set lo up
done
ip -n "$responder" link set cvl-cdc-a up multicast on
ip -n "$querier" link set cvl-cdc-q up multicast on

# `ip netns exec` overlays /etc/netns/NS/avahi on /etc/avahi.
conf=/etc/netns/$responder/avahi
mkdir -p "$conf/services"
cat >"$conf/avahi-daemon.conf" <<'CONF'
[server]
host-name=Corvalite-Lab
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=cvl-cdc-a
enable-dbus=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes

[reflector]
enable-reflector=no

[rlimits]
CONF
: >"$conf/hosts"
cat >"$conf/services/corvalite.service" <<'SVC'
<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>Lumière Atelier</name>
  <service>
    <type>_corvalite._tcp</type>
    <port>80</port>
    <txt-record>mac=a0b1c2d3e4f5</txt-record>
    <txt-record>v=2.0.1</txt-record>
  </service>
</service-group>
SVC

# A private /run so that avahi's pid file and socket meet no other instance.
ip netns exec "$responder" unshare -m --propagation private sh -c \
  'mount -t tmpfs none /run && mkdir -p /run/avahi-daemon && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
  >/tmp/cvl-codec-avahi.log 2>&1 &
avahi_pid=$!
sleep 4
ip netns exec "$querier" /usr/bin/python3 "$here/mdns_query.py" 10.231.7.2 _corvalite._tcp.local "$out"
echo "captured $(stat -c %s "$out") bytes to $out"
