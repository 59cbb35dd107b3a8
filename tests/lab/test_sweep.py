"""Sweeps by address (POST /api/sweep) across a router: the tool's namespace,
a router namespace, and namespaces behind it on other subnets. No multicast
crosses the router, so controllers there are found only by address.

    tool 10.93.0.1/24 -- router 10.93.0.254 (also .20, .21: controllers on
                         the tool's own subnet, multicast DNS silent or not;
                         .22: an announced one whose HTTP never answers)
                         router 10.94.0.254 -- far 10.94.0.1 (controllers at
                                                .10 to .15)
                         router 10.97.0.254 -- block 10.97.0.1 (10.95.0.0/22
                                                on its loopback)
                         router: 10.96.0.0/20 a black hole (silent addresses)
"""

import json
import subprocess
import threading
import time

import pytest

import lab as lablib
from fake_mdns import Fake
from helpers import document, fake_seen, start_fake_info, wait_for
from lab import PORT, read_response, request

TOOL_IP, ROUTER_TOOL_SIDE = "10.93.0.1", "10.93.0.254"
SILENT_MDNS_IP, ANNOUNCED_IP = "10.93.0.20", "10.93.0.21"
SLOW_HTTP_IP = "10.93.0.22"
ROUTER_FAR_SIDE, FAR_IP = "10.94.0.254", "10.94.0.1"
ROUTER_BLOCK_SIDE, BLOCK_IP = "10.97.0.254", "10.97.0.1"
BLOCK = "10.95.0.0/22"
BLACK_HOLE = "10.96.0.0/24"
SILENT_20 = "10.96.0.0/20"  # 4,094 silent addresses: a minute of sweeping

FAR_CORVALITE = {"name": "Far Strip", "ver": "2.1.0", "mac": "0a0b0c0d0e0f",
                 "brand": "CORVALITE", "product": "Strip", "leds": {"count": 144}}
FAR_WLED = {"name": "", "ver": "0.14.4", "mac": "aabbccddeeff", "brand": "WLED",
            "product": "FOSS", "leds": {"count": 30}}
PLAIN = {"name": "Plain", "ver": "1.0.0", "brand": "WLED", "product": "FOSS",
         "leds": {"count": 60}}


def json_reply(body, status=200, **extra):
    return {"kind": "json", "body": body if isinstance(body, str) else json.dumps(body),
            "status": status, **extra}


def info_server(host, behaviour):
    return {"host": host, "port": 80, "routes": {"/json/info": behaviour}}


# Far side: two controllers and four that are not: a printer's page, a JSON
# 404 with a controller's body, a reply without "ver", JSON null.
FAR_SERVERS = [
    info_server("10.94.0.10", json_reply(FAR_CORVALITE)),
    info_server("10.94.0.11", json_reply(FAR_WLED)),
    info_server("10.94.0.12", json_reply("<html><body>Printer</body></html>")),
    info_server("10.94.0.13", json_reply(FAR_CORVALITE, 404)),
    info_server("10.94.0.14", json_reply({"name": "no version"})),
    info_server("10.94.0.15", json_reply("null")),
]


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


class Poller(threading.Thread):
    """Polls the devices document, as the page would, so the idle watchdog
    keeps the tool alive across the module's tests."""

    def __init__(self, ns):
        super().__init__(daemon=True)
        self.ns, self.halt = ns, threading.Event()

    def run(self):
        while not self.halt.wait(5):
            try:
                request(self.ns, path="/api/devices")
            except OSError:
                pass


@pytest.fixture(scope="module")
def net():
    with lablib.Lab() as lab:
        tool_ns, router, far, block = (lab.netns(n) for n in ("tool", "router", "far", "block"))
        lab.link(tool_ns, TOOL_IP + "/24", router, ROUTER_TOOL_SIDE + "/24")
        lab.link(router, ROUTER_FAR_SIDE + "/24", far, FAR_IP + "/24", "veth1", "veth0")
        lab.link(router, ROUTER_BLOCK_SIDE + "/24", block, BLOCK_IP + "/24", "veth2", "veth0")
        sh("ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        for ip in (SILENT_MDNS_IP, ANNOUNCED_IP, SLOW_HTTP_IP):
            sh("ip", "-n", router, "addr", "add", ip + "/32", "dev", "veth0")
        for k in range(10, 16):
            sh("ip", "-n", far, "addr", "add", f"10.94.0.{k}/32", "dev", "veth0")
        sh("ip", "-n", block, "addr", "add", BLOCK, "dev", "lo")
        sh("ip", "-n", tool_ns, "route", "add", "default", "via", ROUTER_TOOL_SIDE)
        sh("ip", "-n", far, "route", "add", "default", "via", ROUTER_FAR_SIDE)
        sh("ip", "-n", block, "route", "add", "default", "via", ROUTER_BLOCK_SIDE)
        sh("ip", "-n", router, "route", "add", BLOCK, "via", BLOCK_IP)
        sh("ip", "-n", router, "route", "add", "blackhole", SILENT_20)

        start_fake_info(lab, far, FAR_SERVERS)
        start_fake_info(lab, router, [
            info_server(SILENT_MDNS_IP, json_reply(PLAIN)),
            info_server(ANNOUNCED_IP, json_reply(PLAIN)),
            info_server(SLOW_HTTP_IP, {"kind": "silent"})])
        # The far controller announces itself; the tool never hears it.
        Fake(lab, far, FAR_IP, [{"name": "Far Strip", "service": "_corvalite._tcp.local",
                                 "host": "far-strip.local", "port": 80, "txt": ["v=2"],
                                 "ip": "10.94.0.10"}])
        tool = lab.tool(tool_ns)
        assert tool.wait_listening()
        poller = Poller(tool_ns)
        poller.start()
        yield {"lab": lab, "tool": tool, "ns": tool_ns, "router": router, "far": far,
               "block": block}
        poller.halt.set()
        assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
        # Nothing printed: no sanitizer report either.
        assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


def post(ns, body, method="POST", headers=None):
    """One request to /api/sweep, waiting as long as a sweep takes."""
    body = body if isinstance(body, bytes) else json.dumps(body).encode()
    hdrs = {"Host": f"127.0.0.1:{PORT}", "Connection": "close",
            "Content-Length": str(len(body)), **(headers or {})}
    raw = f"{method} /api/sweep HTTP/1.1\r\n".encode() + b"".join(
        f"{k}: {v}\r\n".encode() for k, v in hdrs.items()) + b"\r\n" + body
    with lablib.connect(ns, timeout=60) as s:
        s.sendall(raw)
        return read_response(s)


def sweep(ns, targets):
    status, headers, body = post(ns, targets)
    assert status == 200, body
    assert headers["content-type"] == "application/json"
    assert headers["cache-control"] == "no-store"
    return json.loads(body)


def devices_at(ns, ip):
    return [d for d in document(ns)["devices"] if d["ip"] == ip]


def one_scan(ns):
    """Asks for a scan cycle and waits until it has marked devices offline."""
    before = document(ns)["lastScan"]
    assert request(ns, "POST", "/api/scan")[0] == 204
    wait_for(ns, lambda d: d["lastScan"] > before and not d["scanning"], 15)


def test_a_controller_on_another_subnet_is_found_by_a_sweep_of_its_24(net):
    ns = net["ns"]
    wait_for(ns, lambda d: d["lastScan"] > 0 and not d["scanning"], 15)
    assert devices_at(ns, "10.94.0.10") == []  # its multicast DNS stays behind the router
    before = int(time.time() * 1000)
    assert sweep(ns, ["10.94.0.0/24"]) == {"probed": 254, "found": 2}
    after = int(time.time() * 1000)
    found = {d["id"]: d for d in document(ns)["devices"] if d["ip"].startswith("10.94.0.")}
    assert set(found) == {"10.94.0.10.address", "10.94.0.11.address"}
    for d in found.values():
        assert before <= d.pop("lastSeen") <= after
    assert found["10.94.0.10.address"] == {
        "id": "10.94.0.10.address", "instance": "Far Strip", "name": "Far Strip",
        "service": "corvalite", "host": "", "ip": "10.94.0.10", "port": 80, "txt": None,
        "version": "2.1.0", "mac": "0A:0B:0C:0D:0E:0F", "leds": 144,
        "product": "CORVALITE Strip", "online": True}
    # No name of its own: the address stands for it; a WLED brand is "wled".
    assert found["10.94.0.11.address"] == {
        "id": "10.94.0.11.address", "instance": "10.94.0.11", "name": "10.94.0.11",
        "service": "wled", "host": "", "ip": "10.94.0.11", "port": 80, "txt": None,
        "version": "0.14.4", "mac": "AA:BB:CC:DD:EE:FF", "leds": 30, "product": "WLED FOSS",
        "online": True}


def test_a_sweep_of_the_own_subnet_finds_a_controller_whose_multicast_dns_is_silent(net):
    ns = net["ns"]
    result = sweep(ns, [])
    # The tool's /24 without its network and broadcast addresses; .20 and .21
    # answer as controllers.
    assert result == {"probed": 254, "found": 2}
    [d] = devices_at(ns, SILENT_MDNS_IP)
    assert (d["id"], d["name"], d["version"], d["online"]) == (
        "10.93.0.20.address", "Plain", "1.0.0", True)


def test_one_card_when_the_controller_is_also_announced(net):
    ns = net["ns"]
    # Found by address first (again, if the own-subnet sweep ran before) ...
    assert sweep(ns, [ANNOUNCED_IP]) == {"probed": 1, "found": 1}
    # ... then announced by multicast DNS on the tool's own subnet.
    Fake(net["lab"], net["router"], ROUTER_TOOL_SIDE, [
        {"name": "Announced", "service": "_wled._tcp.local", "host": "announced.local",
         "port": 80, "txt": ["a=1"], "ip": ANNOUNCED_IP}])
    one_scan(ns)
    [card] = devices_at(ns, ANNOUNCED_IP)
    assert card["id"] == "announced._wled._tcp.local"
    # A sweep now updates the announced device and adds none.
    before = int(time.time() * 1000)
    assert sweep(ns, [ANNOUNCED_IP]) == {"probed": 1, "found": 1}
    [card] = devices_at(ns, ANNOUNCED_IP)
    assert (card["id"], card["name"], card["online"]) == (
        "announced._wled._tcp.local", "Plain", True)
    # Seen by the sweep itself: the scan's info pass wrote the name already.
    assert card["lastSeen"] >= before


def test_a_sweep_leaves_an_announced_controller_online_when_its_http_is_silent(net):
    ns = net["ns"]
    Fake(net["lab"], net["router"], ROUTER_TOOL_SIDE, [
        {"name": "Slow", "service": "_wled._tcp.local", "host": "slow.local", "port": 80,
         "txt": [], "ip": SLOW_HTTP_IP}])
    one_scan(ns)
    [card] = devices_at(ns, SLOW_HTTP_IP)
    assert (card["id"], card["online"]) == ("slow._wled._tcp.local", True)
    # Its /json/info never answers: only multicast DNS takes it offline.
    assert sweep(ns, [SLOW_HTTP_IP]) == {"probed": 1, "found": 0}
    [card] = devices_at(ns, SLOW_HTTP_IP)
    assert (card["id"], card["online"]) == ("slow._wled._tcp.local", True)


def test_offline_only_after_a_sweep_it_does_not_answer(net):
    ns, far = net["ns"], net["far"]
    ip = "10.94.0.10"
    assert sweep(ns, [ip])["found"] == 1
    one_scan(ns)  # named by no record, and still online
    [d] = devices_at(ns, ip)
    assert d["online"]

    sh("ip", "-n", far, "addr", "del", ip + "/32", "dev", "veth0")
    try:
        assert sweep(ns, [ip]) == {"probed": 1, "found": 0}
    finally:
        sh("ip", "-n", far, "addr", "add", ip + "/32", "dev", "veth0")
    [d] = devices_at(ns, ip)
    assert not d["online"]
    assert (d["name"], d["version"], d["leds"]) == ("Far Strip", "2.1.0", 144)  # kept

    assert sweep(ns, ["10.94.0.8/30"])["found"] == 1  # covers .9 and .10
    [d] = devices_at(ns, ip)
    assert d["online"]


def test_at_most_128_probes_at_once(net):
    # Every address of a /22 answers, each after 0.3 s, so probes overlap.
    fake = start_fake_info(net["lab"], net["block"], [
        {"host": "0.0.0.0", "port": 80, "routes": {"/json/info": json_reply(PLAIN, delay=0.3)}}],
        workers=4, backlog=1024)
    result = sweep(net["ns"], [BLOCK])
    seen = fake_seen(fake)
    print(f"\nsweep of {BLOCK}: {result}, peak {seen['peak']} connections at the fake")
    assert result == {"probed": 1022, "found": 1022}
    assert seen["connections"] == 1022
    assert 100 <= seen["peak"] <= 128


def test_a_24_of_silent_addresses_ends_within_5_seconds(net):
    start = time.monotonic()
    result = sweep(net["ns"], [BLACK_HOLE])
    elapsed = time.monotonic() - start
    print(f"\nsweep of {BLACK_HOLE} (silent): {result} in {elapsed:.2f} s")
    assert result == {"probed": 254, "found": 0}
    assert elapsed <= 5.0


def test_one_sweep_at_a_time(net):
    ns = net["ns"]
    first = {}
    slow = threading.Thread(target=lambda: first.update(result=sweep(ns, [BLACK_HOLE])))
    slow.start()
    time.sleep(1)  # well inside the ~4 s of the silent /24
    status, _, body = post(ns, ["10.94.0.11"])
    slow.join()
    assert (status, body) == (409, b"sweep running\n")
    assert first["result"] == {"probed": 254, "found": 0}
    assert sweep(ns, ["10.94.0.11"]) == {"probed": 1, "found": 1}  # free again


def progress(ns):
    status, headers, body = request(ns, path="/api/sweep")
    assert status == 200
    assert headers["content-type"] == "application/json"
    assert headers["cache-control"] == "no-store"
    return json.loads(body)


def sweep_watched(ns, targets):
    """Sweeps `targets` while reading GET /api/sweep every 50 ms; returns
    the sweep's answer and every progress document read meanwhile."""
    done = {}
    slow = threading.Thread(target=lambda: done.update(result=sweep(ns, targets)))
    slow.start()
    seen = []
    while slow.is_alive():
        seen.append(progress(ns))
        time.sleep(0.05)
    slow.join()
    return done["result"], seen


def test_a_get_tells_the_running_sweeps_progress(net):
    ns = net["ns"]
    assert progress(ns) == {"running": False}
    result, seen = sweep_watched(ns, [BLACK_HOLE])
    assert result == {"probed": 254, "found": 0}
    running = [p for p in seen if p["running"]]
    assert running, seen
    for p in running:
        assert list(p) == ["running", "asked", "total", "found"]
        assert (p["total"], p["found"]) == (254, 0)
        assert 0 <= p["asked"] <= 254
    asked = [p["asked"] for p in running]
    assert asked == sorted(asked), "asked never goes back"
    # 128 probes at once, each given up on after 2 s: the first wave's
    # addresses are counted while the second's are still open.
    assert asked[0] < 128 and any(0 < a < 254 for a in asked), asked
    assert progress(ns) == {"running": False}

    # Controllers found are counted as they answer.
    fake = start_fake_info(net["lab"], net["block"], [
        {"host": "0.0.0.0", "port": 80, "routes": {"/json/info": json_reply(PLAIN, delay=0.5)}}])
    result, seen = sweep_watched(ns, ["10.95.1.0/24"])
    fake_seen(fake)
    assert result == {"probed": 254, "found": 254}
    running = [p for p in seen if p["running"]]
    assert running and all(p["found"] == p["asked"] and p["total"] == 254 for p in running), seen
    assert any(0 < p["found"] < 254 for p in running), seen


def stop(ns):
    status, _, body = request(ns, "POST", "/api/sweep/stop")
    assert (status, body) == (204, b"")


def test_a_stop_ends_the_running_sweep_within_2_seconds(net):
    ns = net["ns"]
    stop(ns)  # none runs: 204 all the same
    done = {}

    def slow_sweep():
        done["result"] = sweep(ns, [SILENT_20])
        done["at"] = time.monotonic()

    slow = threading.Thread(target=slow_sweep)
    slow.start()
    deadline = time.monotonic() + 5
    while not progress(ns)["running"]:
        assert time.monotonic() < deadline, "the sweep never started"
        time.sleep(0.05)
    time.sleep(0.3)  # the first 128 probes are in flight
    asked_at = time.monotonic()
    stop(ns)
    stopped_in = time.monotonic() - asked_at
    slow.join(2)
    assert not slow.is_alive(), "the stopped sweep did not answer within 2 s"
    answered_in = done["at"] - asked_at
    print(f"\nstop answered in {stopped_in:.3f} s, the sweep in {answered_in:.3f} s: "
          f"{done['result']}")
    assert stopped_in <= 2.0 and answered_in <= 2.0
    result = done["result"]
    assert result["stopped"] is True and result["found"] == 0
    assert 0 <= result["probed"] < 4094
    assert progress(ns) == {"running": False}
    stop(ns)
    assert sweep(ns, ["10.94.0.11"]) == {"probed": 1, "found": 1}  # free again


TOO_MANY = ["10.95.0.0/20", "10.95.16.1", "10.95.16.2", "10.95.16.3"]  # 4,094 + 3


@pytest.mark.parametrize("method,body,headers,status,message", [
    ("PUT", b"", None, 405, "GET or POST only"),
    ("post", ["10.95.0.5"], None, 405, "GET or POST only"),
    ("POST", ["10.95.0.5"], {"Origin": "http://evil.example"}, 403, "forbidden"),
    ("POST", b"", None, 400, "bad sweep body"),
    ("POST", b'["10.95.0.5",', None, 400, "bad sweep body"),
    ("POST", {"targets": ["10.95.0.5"]}, None, 400, "bad sweep body"),
    ("POST", "10.95.0.5", None, 400, "bad sweep body"),
    ("POST", ["10.95.0.5", 7], None, 400, "bad sweep body"),
    ("POST", ["10.95.0.5", "10.95.0"], None, 400, "bad target: 10.95.0"),
    ("POST", ["10.95.0.5", "10.95.0.256"], None, 400, "bad target: 10.95.0.256"),
    ("POST", ["10.95.0.5", "010.95.0.5"], None, 400, "bad target: 010.95.0.5"),
    ("POST", ["10.95.0.5", " 10.95.0.5"], None, 400, "bad target:  10.95.0.5"),
    ("POST", ["10.95.0.5", "controller.local"], None, 400, "bad target: controller.local"),
    ("POST", ["10.95.0.5", "10.95.0.0/19"], None, 400, "bad target: 10.95.0.0/19"),
    ("POST", ["10.95.0.5", "10.95.0.0/33"], None, 400, "bad target: 10.95.0.0/33"),
    ("POST", ["10.95.0.5", "10.95.0.0/"], None, 400, "bad target: 10.95.0.0/"),
    ("POST", ["10.95.0.5", "127.0.0.1"], None, 400, "bad target: 127.0.0.1"),
    ("POST", ["10.95.0.5", "0.1.2.3"], None, 400, "bad target: 0.1.2.3"),
    ("POST", ["10.95.0.5", "224.0.0.251"], None, 400, "bad target: 224.0.0.251"),
    ("POST", ["10.95.0.5", "240.0.0.0/24"], None, 400, "bad target: 240.0.0.0/24"),
    ("POST", ["10.95.0.5", "255.255.255.255"], None, 400, "bad target: 255.255.255.255"),
    ("POST", TOO_MANY, None, 400, "too many addresses"),
])
def test_bad_input_is_refused_and_nothing_is_probed(net, method, body, headers, status,
                                                    message):
    fake = start_fake_info(net["lab"], net["block"], [
        {"host": "0.0.0.0", "port": 80, "routes": {"/json/info": json_reply(PLAIN)}}])
    got_status, got_headers, got_body = post(net["ns"], body, method, headers)
    assert (got_status, got_body.decode()) == (status, message + "\n")
    assert got_headers["content-type"] == "text/plain; charset=utf-8"
    assert fake_seen(fake)["connections"] == 0
