"""Discovery against real multicast DNS responders from Debian (avahi-daemon,
mdnsd, python3-zeroconf) and against our fake in the two ways small
responders part from it: one ignores questions that ask for a unicast
answer, one matches names byte for byte but for ASCII letters and answers a
PTR question with the PTR record alone.

Each responder publishes the same mix (both service types, several on one
host, TXT with several strings, a name with accented capitals) before the
tool starts. Run with -s to see how long each took to resolve everything."""

import json
import socket
import time

import pytest

import lab as lablib
from avahi_lab import Avahi
from fake_mdns import Fake
from helpers import CYCLE, PEER_IP, TOOL_IP, document, start_fake_info
from lab import request
from mdnsd_lab import Mdnsd
from zeroconf_responder import ZeroconfResponder

SERVICES = [
    {"name": "ÉTAGÈRE Haute", "type": "_corvalite._tcp", "port": 8080,
     "txt": ["mac=0a1b2c3d4e5f", "fw=2.1.0", "leds=120"]},
    {"name": "Porch Light", "type": "_corvalite._tcp", "port": 8081,
     "txt": ["mac=0a1b2c3d4e60", "fw=2.0.3"]},
    {"name": "Garage", "type": "_wled._tcp", "port": 8082,
     "txt": ["ver=0.14.4", "mac=0a1b2c3d4e61"]},
]
ADDED = {"name": "Atelier Nord", "type": "_wled._tcp", "port": 8083,
         "txt": ["ver=0.15.0", "mac=0a1b2c3d4e62", "rgbw=1"]}
REMOVED = "Porch Light"
# The published fields: the names kept as announced stay inside the tool.
KEYS = {"id", "instance", "name", "service", "host", "ip", "port", "txt", "version", "mac", "leds",
        "product", "online", "lastSeen"}
INFO = {"ver": "0.15.0", "brand": "Corvalite", "product": "Strip", "leds": {"count": 300}}
# How long the link must stay silent before the tool starts: the responders'
# own start-up announcements are over (mdnsd sends its four 2 s apart).
QUIET = 2.5
# After a goodbye, before the next cycle: it must not name the device.
GOODBYE_GAP = 1.5


def fake(**options):
    host = "ÉTAGÈRE-Lab.local"

    class FakeResponder:
        def __init__(self, lab, ns, services):
            self.services = list(services)
            self.fake = Fake(lab, ns, PEER_IP, self.instances(), **options)

        def instances(self):
            return [{"name": s["name"], "service": s["type"] + ".local", "host": host,
                     "port": s["port"], "txt": s["txt"], "ip": PEER_IP} for s in self.services]

        def add(self, svc):
            self.services.append(svc)
            self.fake.set_instances(self.instances())

        def remove(self, name):
            self.services = [s for s in self.services if s["name"] != name]
            self.fake.set_instances(self.instances())

        @staticmethod
        def host(_svc):
            return host.lower()

    return FakeResponder


class AvahiResponder(Avahi):
    def __init__(self, lab, ns, services):
        super().__init__(lab, ns, "Avahi-Lab", services)

    @staticmethod
    def host(_svc):
        return "avahi-lab.local"


class MdnsdResponder(Mdnsd):
    txt_order = sorted  # its TXT record holds the strings in an order of its own

    @staticmethod
    def host(svc):
        return svc["name"].lower() + ".local"  # a host of its own per service


class ZeroconfLab(ZeroconfResponder):
    def __init__(self, lab, ns, services):
        super().__init__(lab, ns, PEER_IP, [dict(s, host="Zeroconf-Lab") for s in services])

    def add(self, svc):
        super().add(dict(svc, host="Zeroconf-Lab"))

    @staticmethod
    def host(_svc):
        return "zeroconf-lab.local"


RESPONDERS = {
    "avahi": AvahiResponder,
    "mdnsd": MdnsdResponder,
    "zeroconf": ZeroconfLab,
    # Everything with the pointer, to either kind of question.
    "fake": fake(),
    # Deaf to the unicast-response bit, answers to the group.
    "fake-plain-class-only": fake(plain_class_only=True),
    # Pointers alone; the instance and the host must be asked for by the
    # names as announced.
    "fake-ascii-case": fake(ascii_case=True, additionals=False),
}


def device_id(svc):
    return f"{svc['name']}.{svc['type']}.local".lower()


def resolved(doc, services, responder):
    """The services whose every discovery field is right."""
    got = {d["id"]: d for d in doc["devices"]}
    ok = []
    for svc in services:
        dev = got.get(device_id(svc))
        txt = getattr(responder, "txt_order", list)
        if dev and (dev["instance"], dev["host"], dev["ip"], dev["port"], txt(dev["txt"] or [])) == \
                (svc["name"], responder.host(svc), PEER_IP, svc["port"], txt(svc["txt"])):
            ok.append(svc["name"])
    return ok


def assert_state(doc, responder, online, offline=()):
    got = {d["id"]: d for d in doc["devices"]}
    shown = "\n".join(json.dumps({k: d[k] for k in ("id", "host", "ip", "port", "txt", "online")},
                                 ensure_ascii=False) for d in doc["devices"])
    assert sorted(resolved(doc, online, responder)) == sorted(s["name"] for s in online), shown
    assert [got[device_id(s)]["online"] for s in online] == [True] * len(online), shown
    assert [got[device_id(s)]["online"] for s in offline] == [False] * len(offline), shown
    assert len(got) == len(online) + len(offline), shown
    assert all(set(d) == KEYS for d in doc["devices"]), doc["devices"][0].keys()


def wait_quiet(ns, quiet=QUIET, limit=20):
    """Waits until no multicast DNS datagram has crossed the link into `ns`
    for `quiet` seconds."""
    with lablib.inside(ns):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    with sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("0.0.0.0", 5353))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        socket.inet_aton("224.0.0.251") + socket.inet_aton(TOOL_IP))
        sock.settimeout(quiet)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                sock.recv(9000)
            except socket.timeout:
                return
    pytest.fail(f"the link did not fall silent within {limit} s")


def watch_first_cycle(tool, services, responder):
    """Polls from the tool's start to the end of its first cycle; returns the
    document then and the seconds from the start until every service was
    resolved (None if that did not happen within the cycle)."""
    took = None
    assert tool.wait_listening()
    while True:
        doc = document(tool.ns)
        if took is None and len(resolved(doc, services, responder)) == len(services):
            took = time.monotonic() - tool.started
        if doc["lastScan"] > 0 and not doc["scanning"]:
            return doc, took
        if time.monotonic() - tool.started > CYCLE + 10:
            pytest.fail(f"the first cycle did not end; last document: {doc}")
        time.sleep(0.05)


def cycle(ns, last):
    """Runs one more cycle, started now; returns the document at its end."""
    deadline = time.monotonic() + CYCLE + 10
    while document(ns)["scanning"] and time.monotonic() < deadline:
        time.sleep(0.1)
    assert request(ns, "POST", "/api/scan")[0] == 204
    while time.monotonic() < deadline:
        doc = document(ns)
        if doc["lastScan"] > last["lastScan"] and not doc["scanning"]:
            return doc
        time.sleep(0.1)
    pytest.fail("the cycle did not end")


def wait_details(ns, services, timeout=5):
    """The document once every service has its details from /json/info."""
    want = {device_id(s): f"Info {s['port']}" for s in services}
    deadline = time.monotonic() + timeout
    while True:
        doc = document(ns)
        got = {d["id"]: (d["name"], d["version"], d["leds"]) for d in doc["devices"]}
        if all(got.get(i) == (name, INFO["ver"], 300) for i, name in want.items()):
            return doc
        if time.monotonic() > deadline:
            pytest.fail(f"details missing: {got}")
        time.sleep(0.1)


@pytest.fixture
def started(lab):
    """Starts responders; closes those that leave files behind (avahi's
    /etc/netns entry) when the test ends."""
    made = []

    def start(kind, ns, services):
        responder = RESPONDERS[kind](lab, ns, services)
        made.append(responder)
        return responder

    yield start
    for responder in made:
        if hasattr(responder, "close"):
            responder.close()


@pytest.mark.parametrize("kind", sorted(RESPONDERS))
def test_every_service_found_in_the_first_cycle_and_kept(lab, pair, started, kind):
    tool_ns, peer_ns = pair
    start_fake_info(lab, peer_ns, [
        {"host": PEER_IP, "port": s["port"], "routes": {"/json/info": {
            "kind": "json", "body": json.dumps(dict(INFO, name=f"Info {s['port']}"))}}}
        for s in SERVICES + [ADDED]])
    responder = started(kind, peer_ns, SERVICES)
    wait_quiet(tool_ns)  # the services run before the tool starts

    tool = lab.tool(tool_ns)
    doc, took = watch_first_cycle(tool, SERVICES, responder)
    assert_state(doc, responder, SERVICES)
    print(f"\n{kind}: {len(SERVICES)} services resolved {took:.2f} s after the tool started")
    doc = wait_details(tool_ns, SERVICES)

    # A service added after the first cycle is found by the next one.
    responder.add(ADDED)
    services = SERVICES + [ADDED]
    doc = cycle(tool_ns, doc)
    assert_state(doc, responder, services)
    doc = wait_details(tool_ns, services)

    # One withdrawn goes offline at the end of the next cycle; the others
    # stay online, as they have over the cycles since the first.
    responder.remove(REMOVED)
    time.sleep(GOODBYE_GAP)
    doc = cycle(tool_ns, doc)
    kept = [s for s in services if s["name"] != REMOVED]
    assert_state(doc, responder, kept, [s for s in services if s["name"] == REMOVED])
    doc = cycle(tool_ns, doc)
    assert_state(doc, responder, kept, [s for s in services if s["name"] == REMOVED])
