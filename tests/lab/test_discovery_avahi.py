"""Discovery against avahi-daemon, a real responder, and next to it."""

import pytest

from avahi_lab import Avahi
from fake_mdns import Fake
from helpers import CYCLE, LIVING, PEER_IP, by_id, wait_for


@pytest.fixture
def avahi(lab):
    made = []

    def start(*args, **kwargs):
        daemon = Avahi(lab, *args, **kwargs)
        made.append(daemon)
        return daemon

    yield start
    for daemon in made:
        daemon.close()


SERVICES = [
    {"name": "Porch Light", "type": "_corvalite._tcp", "port": 80,
     "txt": ["mac=001122334455", "fw=2.1"]},
    {"name": "Garage", "type": "_wled._tcp", "port": 81, "txt": ["ver=0.14"]},
]


def test_controllers_published_by_avahi_resolve(lab, pair, avahi):
    tool_ns, peer_ns = pair
    avahi(peer_ns, "avahi-ctl", SERVICES)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: len(d["devices"]) == 2 and all(
        x["ip"] and x["txt"] for x in d["devices"]), CYCLE)
    got = by_id(doc)
    want = {
        "porch light._corvalite._tcp.local": ("Porch Light", "corvalite", 80, SERVICES[0]["txt"]),
        "garage._wled._tcp.local": ("Garage", "wled", 81, SERVICES[1]["txt"]),
    }
    assert set(got) == set(want)
    for key, (instance, service, port, txt) in want.items():
        dev = got[key]
        assert (dev["instance"], dev["name"], dev["service"], dev["port"], dev["txt"]) == \
            (instance, instance, service, port, txt)
        assert (dev["host"], dev["ip"], dev["online"]) == ("avahi-ctl.local", PEER_IP, True)


@pytest.mark.parametrize("with_avahi", [False, True], ids=["alone", "avahi-on-same-host"])
def test_listener_hears_announcements(lab, pair, avahi, with_avahi):
    """A responder that only announces to the group is heard through the
    multicast listener, also while avahi-daemon holds port 5353 on the
    tool's host."""
    tool_ns, peer_ns = pair
    if with_avahi:
        local = avahi(tool_ns, "tool-host")
    Fake(lab, peer_ns, PEER_IP, [LIVING], answer=False, announce_every=1)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: d["devices"] and d["devices"][0]["ip"], CYCLE)
    assert doc["devices"][0]["id"] == "living room._corvalite._tcp.local"
    if with_avahi:
        assert local.proc.poll() is None, "avahi-daemon keeps running beside the tool"
