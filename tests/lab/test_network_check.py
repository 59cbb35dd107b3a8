"""The network check (GET /api/network) on the real binary: each finding
from a namespace built to show it, and a sound LAN that gives none.

    only loopback                          no-network
    down, multicast off, link-local only,  each skipped with its reason;
      IPv6 only; a veth to a silent peer   nothing-heard on the veth
    port 5353 held without address reuse   listener-failed, controllers
                                             still found by unicast answers
    a peer announcing a printer            no-controller-answered
    tun0 holding the default route         tunnel-route
    the same, and port 5353 held           listener-failed before tunnel-route
    routed: controllers whose /json/info   details.failed with each reason,
      fails; one on the own subnet and       no-details, silent-to-search,
      one beyond the router, swept           other-network
    a peer with controllers                no finding
"""

import json
import subprocess
import time

import pytest

import lab as lablib
from fake_mdns import Fake
from helpers import (CYCLE, PEER_IP, ROUTED_PEER_IP, ROUTED_TOOL_IP, TOOL_IP, document,
                     routed_pair, start_fake_info, wait_for)
from lab import request
from network_shape import check_shape

# The first info pass ends at most its 2-second limit after the cycle.
INFO_PASS = 2 + 3
CONTROLLER_INFO = json.dumps({"name": "", "ver": "2.1.0", "mac": "0a0b0c0d0e0f",
                              "brand": "Corvalite", "product": "Strip",
                              "leds": {"count": 144}})
LIVING = {"name": "Living Room", "service": "_corvalite._tcp.local", "host": "lr.local",
          "port": 80, "txt": ["v=2.0"], "ip": PEER_IP}
KITCHEN = {"name": "Kitchen", "service": "_wled._tcp.local", "host": "kitchen.local",
           "port": 80, "txt": ["ver=0.14.4"], "ip": PEER_IP}
NO_ROUTES = {"multicast": None, "default": None}
LOOPBACK = {"name": "lo", "reason": "loopback"}


def network(ns):
    status, headers, body = request(ns, path="/api/network")
    assert status == 200, body
    assert headers["content-type"] == "application/json"
    net = json.loads(body)
    check_shape(net)
    return net


def after_first_cycle(ns):
    """The network document once the first cycle has ended."""
    doc = wait_for(ns, lambda d: d["lastScan"] > 0 and not d["scanning"], CYCLE + 5)
    net = network(ns)
    assert net["lastScan"] == doc["lastScan"]
    return net


def after_info_pass(ns, asked):
    """The network document once the first info pass, of `asked`
    controllers, has ended."""
    after_first_cycle(ns)
    return wait_network(ns, lambda n: n["details"]["asked"] == asked and
                        n["details"]["answered"] + len(n["details"]["failed"]) == asked,
                        INFO_PASS)


def wait_network(ns, pred, timeout):
    deadline = time.monotonic() + timeout
    while True:
        net = network(ns)
        if pred(net):
            return net
        if time.monotonic() > deadline:
            pytest.fail(f"timed out; last network document: {net}")
        time.sleep(0.1)


def started(lab, ns):
    tool = lab.tool(ns)
    assert tool.wait_listening()
    return tool


def holder(lab, ns, script):
    """A Python process in `ns` that runs `script` (which prints "ready"
    once it holds what it holds) until the lab closes."""
    proc = lab.exec(ns, "/usr/bin/python3", "-c", script, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def ip(ns, *args):
    subprocess.run(["ip", "-n", ns, *args], check=True, capture_output=True)


def interface(net, name):
    [entry] = [i for i in net["interfaces"] if i["name"] == name]
    return entry


def test_only_loopback_is_no_network(lab, ns):
    started(lab, ns)
    # The first cycle takes 6 s: nothing is recorded yet, and nothing found.
    first = network(ns)
    assert {k: v for k, v in first.items() if k != "scanning"} == {
        "lastScan": 0, "interfaces": [], "skipped": [], "routes": NO_ROUTES,
        "details": {"asked": 0, "answered": 0, "failed": []}, "windows": None, "findings": []}

    net = after_first_cycle(ns)
    assert net["findings"] == [{"key": "no-network"}]
    assert (net["interfaces"], net["skipped"], net["routes"]) == ([], [LOOPBACK], NO_ROUTES)


# Links of the tool's namespace that it must not use: (name, addresses,
# settings), each a veth whose other end is up in the peer namespace.
UNUSABLE = [
    ("idle", ["10.80.0.1/24"], ["down"], "down"),
    ("nomc", ["10.81.0.1/24"], ["multicast", "off", "up"], "no multicast"),
    ("ll", ["169.254.9.9/16"], ["up"], "link-local only"),
    ("v6only", ["fd01::1/64"], ["up"], "no IPv4"),
]


def test_unusable_interfaces_are_skipped_and_a_silent_lan_is_nothing_heard(lab, pair):
    tool_ns, peer_ns = pair
    for name, addresses, settings, _ in UNUSABLE:
        ip(tool_ns, "link", "add", name, "type", "veth", "peer", "name", name + "-p",
           "netns", peer_ns)
        ip(peer_ns, "link", "set", name + "-p", "up")
        for address in addresses:
            ip(tool_ns, "addr", "add", address, "dev", name)
        ip(tool_ns, "link", "set", name, *settings)
    started(lab, tool_ns)
    net = after_first_cycle(tool_ns)

    assert sorted(net["skipped"], key=lambda s: s["name"]) == sorted(
        [LOOPBACK] + [{"name": n, "reason": r} for n, _, _, r in UNUSABLE],
        key=lambda s: s["name"])
    [veth] = net["interfaces"]
    assert {k: veth[k] for k in ("name", "address", "prefix", "query", "listener")} == {
        "name": "veth0", "address": TOOL_IP, "prefix": 24, "query": {"ok": True},
        "listener": {"ok": True}}
    # The tool's own queries come back to its listener on no other host's behalf.
    assert veth["sent"] > 0 and (veth["received"], veth["hosts"], veth["named"]) == (0, 0, 0)
    assert net["findings"] == [{"key": "nothing-heard", "interface": "veth0"}]
    assert net["routes"] == NO_ROUTES


# A plain socket on port 5353 of every address, without SO_REUSEADDR, as a
# program that holds it for itself does.
HOLD_5353 = """
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 5353))
print("ready", flush=True)
sys.stdin.read()
"""


def test_port_5353_held_is_listener_failed_and_unicast_answers_still_come(lab, pair):
    tool_ns, peer_ns = pair
    holder(lab, tool_ns, HOLD_5353)
    start_fake_info(lab, peer_ns, [{"host": PEER_IP, "port": 80, "routes": {
        "/json/info": {"kind": "json", "body": CONTROLLER_INFO}}}])
    Fake(lab, peer_ns, PEER_IP, [LIVING])
    started(lab, tool_ns)
    net = after_info_pass(tool_ns, 1)

    [veth] = net["interfaces"]
    assert veth["query"] == {"ok": True}
    assert veth["listener"] == {"ok": False, "error": "EADDRINUSE", "code": 98}
    assert veth["received"] > 0 and veth["hosts"] == 1 and veth["named"] == 1, veth
    assert net["findings"] == [
        {"key": "listener-failed", "interface": "veth0", "error": "EADDRINUSE"}]
    [device] = document(tool_ns)["devices"]
    assert (device["id"], device["ip"], device["online"]) == (
        "living room._corvalite._tcp.local", PEER_IP, True)


def test_a_host_announcing_other_services_is_no_controller_answered(lab, pair):
    tool_ns, peer_ns = pair
    Fake(lab, peer_ns, PEER_IP, [
        {"name": "Office Printer", "service": "_ipp._tcp.local", "host": "printer.local",
         "port": 631, "txt": ["ty=Printer"], "ip": PEER_IP}], announce_every=1)
    started(lab, tool_ns)
    net = after_first_cycle(tool_ns)

    [veth] = net["interfaces"]
    assert veth["received"] > 0 and (veth["hosts"], veth["named"]) == (1, 0), veth
    assert net["findings"] == [
        {"key": "no-controller-answered", "interface": "veth0", "hosts": 1}]
    assert document(tool_ns)["devices"] == []


# A tun interface held open, as a VPN client holds its own: TUNSETIFF with
# IFF_TUN | IFF_NO_PI; every packet routed to it is read and dropped.
HOLD_TUN = """
import fcntl, os, struct
fd = os.open("/dev/net/tun", os.O_RDWR)
fcntl.ioctl(fd, 0x400454CA, struct.pack("16sH", b"tun0", 0x0001 | 0x1000))
print("ready", flush=True)
while True:
    os.read(fd, 65536)
"""


def tun_holding_default_route(lab, ns):
    """A tun device tun0 with 10.99.0.2/24, up, holding the default route."""
    holder(lab, ns, HOLD_TUN)
    ip(ns, "addr", "add", "10.99.0.2/24", "dev", "tun0")
    ip(ns, "link", "set", "tun0", "up")
    ip(ns, "route", "add", "default", "dev", "tun0")


def test_a_tun_holding_the_default_route_is_tunnel_route(lab, ns):
    tun_holding_default_route(lab, ns)
    started(lab, ns)
    net = after_first_cycle(ns)

    assert net["routes"] == {"multicast": "tun0", "default": "tun0"}
    assert interface(net, "tun0")["kind"] == "tunnel"
    # Both routes through it make one finding; no peer there answers either.
    assert net["findings"] == [{"key": "tunnel-route", "interface": "tun0"},
                               {"key": "nothing-heard", "interface": "tun0"}]


def test_a_failed_listener_comes_before_a_tunnel_route(lab, ns):
    holder(lab, ns, HOLD_5353)
    tun_holding_default_route(lab, ns)
    started(lab, ns)
    net = after_first_cycle(ns)

    assert interface(net, "tun0")["listener"] == {"ok": False, "error": "EADDRINUSE",
                                                  "code": 98}
    # Most useful first: the port held, then the route, then the silence.
    assert net["findings"] == [
        {"key": "listener-failed", "interface": "tun0", "error": "EADDRINUSE"},
        {"key": "tunnel-route", "interface": "tun0"},
        {"key": "nothing-heard", "interface": "tun0"}]


def test_a_sound_lan_has_no_finding(lab, pair):
    tool_ns, peer_ns = pair
    start_fake_info(lab, peer_ns, [{"host": PEER_IP, "port": 80, "routes": {
        "/json/info": {"kind": "json", "body": CONTROLLER_INFO}}}])
    Fake(lab, peer_ns, PEER_IP, [LIVING, KITCHEN])
    started(lab, tool_ns)
    net = after_info_pass(tool_ns, 2)

    assert net["findings"] == []
    [veth] = net["interfaces"]
    assert {k: veth[k] for k in ("name", "address", "prefix", "query", "listener")} == {
        "name": "veth0", "address": TOOL_IP, "prefix": 24, "query": {"ok": True},
        "listener": {"ok": True}}
    assert veth["sent"] > 0 and veth["received"] > 0, veth
    assert (veth["hosts"], veth["named"]) == (1, 2), veth
    assert net["details"] == {"asked": 2, "answered": 2, "failed": []}
    assert net["skipped"] == [LOOPBACK]


# --- the routed lab: the info pass's failures and controllers found by address

# Controllers announced by multicast DNS from the peer, each on its own
# address of the peer's block, with how its /json/info goes wrong (None:
# nothing listens there) and the reason the check gives.
SILENT = {"kind": "silent"}
INFO_CASES = [
    ("Sound", "10.89.0.1", {"kind": "json", "body": CONTROLLER_INFO}, None),
    ("Hang", "10.89.0.2", SILENT, "timeout"),
    ("Closed", "10.89.0.3", None, "refused"),
    ("Missing", "10.89.0.4", {"kind": "json", "status": 404, "body": ""}, "http 404"),
    ("Printer", "10.89.0.5", {"kind": "json", "body": json.dumps({"name": "Printer",
                                                                  "model": "LaserJet"})},
     "not a controller"),
    ("Huge", "10.89.0.6", {"kind": "huge", "size": 100_000_000}, "too large"),
    ("Loop", "10.89.0.7", {"kind": "redirect", "location": "/json/info"}, "too many redirects"),
    # Hangs up halfway through the body; resets before a byte of the reply;
    # answers with what is not HTTP (another service on port 80).
    ("Halfway", "10.89.0.8", {"kind": "cut", "body": CONTROLLER_INFO}, "cut short"),
    ("Reset", "10.89.0.9", {"kind": "reset"}, "cut short"),
    ("Garbled", "10.89.0.10", {"kind": "raw", "bytes": "SSH-2.0-OpenSSH_9.2\r\n" * 8},
     "bad reply"),
    # The tool's namespace has an "unreachable" route for it.
    ("Away", "10.98.0.1", None, "unreachable"),
]
# Found only by a sweep: one on the tool's own subnet whose multicast DNS is
# silent, one on a subnet beyond the peer.
SILENT_HERE, BEYOND = "10.88.0.20", "10.89.9.9"


@pytest.fixture(scope="module")
def routed():
    with lablib.Lab() as lab:
        tool_ns, peer_ns = routed_pair(lab)
        ip(peer_ns, "addr", "add", SILENT_HERE + "/32", "dev", "veth0")
        ip(tool_ns, "route", "add", "unreachable", "10.98.0.0/24")
        info = {"kind": "json", "body": CONTROLLER_INFO}
        start_fake_info(lab, peer_ns, [
            {"host": address, "port": 80, "routes": {"/json/info": behaviour}}
            for _, address, behaviour, _ in INFO_CASES if behaviour and address.startswith("10.89")
        ] + [{"host": a, "port": 80, "routes": {"/json/info": info}} for a in (SILENT_HERE, BEYOND)])
        Fake(lab, peer_ns, ROUTED_PEER_IP, [
            {"name": name, "service": "_corvalite._tcp.local", "host": name.lower() + ".local",
             "port": 80, "txt": [], "ip": address} for name, address, _, _ in INFO_CASES])
        started(lab, tool_ns)
        yield tool_ns


FAILED = sorted(({"id": name.lower() + "._corvalite._tcp.local", "ip": address, "reason": reason}
                 for name, address, _, reason in INFO_CASES if reason), key=lambda f: f["id"])


def test_each_failed_fetch_with_its_reason_and_no_details(routed):
    net = after_info_pass(routed, len(INFO_CASES))
    details = net["details"]
    assert sorted(details["failed"], key=lambda f: f["id"]) == FAILED
    assert (details["asked"], details["answered"]) == (len(INFO_CASES), 1)
    assert net["findings"] == [{"key": "no-details", "count": len(FAILED)}]
    # The peer answers for the controllers: its LAN is sound.
    [veth] = net["interfaces"]
    assert (veth["address"], veth["hosts"], veth["named"]) == (ROUTED_TOOL_IP, 1,
                                                                len(INFO_CASES)), veth


def test_controllers_found_by_a_sweep_are_silent_to_search_and_other_network(routed):
    after_info_pass(routed, len(INFO_CASES))
    status, _, body = request(routed, "POST", "/api/sweep",
                              body=json.dumps([SILENT_HERE, BEYOND]).encode())
    assert (status, json.loads(body)) == (200, {"probed": 2, "found": 2})
    net = network(routed)
    assert net["findings"] == [{"key": "no-details", "count": len(FAILED)},
                               {"key": "silent-to-search", "count": 1},
                               {"key": "other-network", "count": 1}]

