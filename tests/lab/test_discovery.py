"""Discovery end to end: the tool in one namespace, responders in a peer
namespace on a veth link."""

import subprocess
import time

import pytest

from fake_mdns import Fake
from helpers import CYCLE, LIVING, PEER_IP, TOOL_IP, by_id, scan_done_after, wait_for
from lab import request

KITCHEN = {"name": "kitchen", "service": "_wled._tcp.local", "host": "wled-k.local",
           "port": 8080, "txt": ["ver=0.14.4"], "ip": "10.77.0.22"}


EXPECTED = {
    "living room._corvalite._tcp.local": {
        "instance": "Living Room", "name": "Living Room", "service": "corvalite",
        "host": "lr-1.local", "ip": "10.77.0.21", "port": 80,
        "txt": ["mac=aabbccddeeff", "v=2.0"], "online": True},
    "kitchen._wled._tcp.local": {
        "instance": "kitchen", "name": "kitchen", "service": "wled",
        "host": "wled-k.local", "ip": "10.77.0.22", "port": 8080,
        "txt": ["ver=0.14.4"], "online": True},
}


@pytest.mark.parametrize("mode", [
    # Everything in the answer to the service query, as controllers send it.
    {"additionals": True},
    # Only the pointer: host and TXT need the ANY follow-up, the address the A one.
    {"additionals": False},
])
def test_both_service_types_resolved(lab, pair, mode):
    tool_ns, peer_ns = pair
    Fake(lab, peer_ns, PEER_IP, [LIVING, KITCHEN], **mode)
    before = int(time.time() * 1000)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: len(d["devices"]) == 2 and all(
        x["ip"] and x["txt"] is not None for x in d["devices"]), CYCLE)
    assert doc["interfaces"] == [f"veth0 ({TOOL_IP})"]
    got = by_id(doc)
    assert set(got) == set(EXPECTED)
    for key, want in EXPECTED.items():
        dev = got[key]
        assert dev["id"] == key
        assert {k: dev[k] for k in want} == want
        assert before <= dev["lastSeen"] <= int(time.time() * 1000)


def test_offline_after_silence_and_back(lab, pair):
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [LIVING])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    first = scan_done_after(tool_ns, 0)
    dev = by_id(first)["living room._corvalite._tcp.local"]
    assert dev["online"] and dev["ip"] == LIVING["ip"]

    fake.silence()
    status, _, _ = request(tool_ns, "POST", "/api/scan")
    assert status == 204
    quiet = scan_done_after(tool_ns, first["lastScan"])
    gone = by_id(quiet)["living room._corvalite._tcp.local"]
    assert gone["online"] is False
    assert {k: v for k, v in gone.items() if k != "online"} == \
        {k: v for k, v in dev.items() if k != "online"}, "fields are kept"

    fake.speak()
    request(tool_ns, "POST", "/api/scan")
    back = wait_for(tool_ns, lambda d: d["devices"][0]["online"], CYCLE)
    assert back["devices"][0]["lastSeen"] > quiet["lastScan"]
    assert back["devices"][0]["ip"] == LIVING["ip"]


# Extra interfaces of the tool's namespace: (name, addresses, link settings).
# Each is one end of a veth pair whose other end stays down with no address.
EXTRA_INTERFACES = [
    ("dm", ["10.79.0.1/24"], ["up"]),
    ("idle", ["10.80.0.1/24"], ["down"]),
    ("nomc", ["10.81.0.1/24"], ["multicast", "off", "up"]),
    ("v6only", ["fd01::1/64"], ["up"]),
    ("ll", ["169.254.9.9/16"], ["up"]),
]


def test_interface_labels(lab):
    """Only up, multicast, non-loopback interfaces with masked, non-link-local
    IPv4 addresses; one label per address, in the system's order."""
    tool_ns, peer_ns = lab.netns("tool"), lab.netns("peer")
    lab.link(tool_ns, "10.77.0.1/24", peer_ns, "10.77.0.2/24")
    for addr in ("10.78.0.1/16", "169.254.7.7/16", "fd00::1/64"):
        lab_ip(tool_ns, "addr", "add", addr, "dev", "veth0")
    for name, addrs, settings in EXTRA_INTERFACES:
        lab_ip(tool_ns, "link", "add", name, "type", "veth", "peer", "name", name + "-p")
        for addr in addrs:
            lab_ip(tool_ns, "addr", "add", addr, "dev", name)
        lab_ip(tool_ns, "link", "set", name, *settings)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: d["interfaces"] is not None, 3)
    assert doc["interfaces"] == ["veth0 (10.77.0.1)", "veth0 (10.78.0.1)", "dm (10.79.0.1)"]


def lab_ip(ns, *args):
    subprocess.run(["ip", "-n", ns, *args], check=True, capture_output=True)
