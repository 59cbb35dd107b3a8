"""The health document (GET /api/health) on the real binary: simulated
controllers whose /json/info carries Wi-Fi, uptime and free heap, announced
by one responder in a peer namespace (fake_mdns.py, fake_info.py), cycles
driven by POST /api/scan.

A controller is asked again only once its details are 20 s old, so the
second reading of each comes from a cycle at least that long after the
first."""

import json
import time

from fake_mdns import Fake
from helpers import (ROUTED_PEER_IP, document, listener_open, routed_pair, scan_done_after,
                     start_fake_info, wait_for, wait_until)
from lab import request

# The info pass asks a controller again once its details are older than this.
INFO_MAX_AGE = 20.0

SOUND_WIFI = {"signal": 80, "rssi": -55, "channel": 6, "bssid": "02:00:00:00:00:aa"}


def body(name=None, wifi=None, heap=60000, **extra):
    b = {"ver": "2.1.0", "brand": "Corvalite", "product": "Strip", "leds": {"count": 60},
         "wifi": SOUND_WIFI if wifi is None else wifi, "freeheap": heap, **extra}
    if name is not None:
        b["name"] = name
    return json.dumps(b)


def reply(text, uptime=None):
    """A /json/info behaviour; `uptime` as fake_info.py takes it (default: a
    controller up for a day, its uptime growing with time)."""
    return {"kind": "json", "body": text, "uptime": uptime or {"base": 86400}}


def instance(name, ip, mac, host=None):
    return {"name": name, "service": "_corvalite._tcp.local",
            "host": host or name.lower().replace(" ", "-") + ".local", "port": 80,
            "txt": [f"mac={mac}"], "ip": ip}


def device_id(name):
    return name.lower() + "._corvalite._tcp.local"


def health(ns, headers=None):
    status, fields, raw = request(ns, path="/api/health", headers=headers)
    return status, {k.lower(): v for k, v in fields.items()}, raw


def health_document(ns):
    status, fields, raw = health(ns)
    assert status == 200
    assert fields["content-type"] == "application/json"
    assert fields["cache-control"] == "no-store"
    return json.loads(raw)


def scan(ns):
    """One cycle from POST /api/scan to its end (its info pass included)."""
    before = document(ns)["lastScan"]
    assert request(ns, "POST", "/api/scan")[0] == 204
    return scan_done_after(ns, before, timeout=20)


def lan(lab, announced, info_by_ip):
    """The tool and a peer namespace whose responder announces `announced`
    and whose addresses answer /json/info as `info_by_ip` says."""
    tool_ns, peer_ns = routed_pair(lab)
    start_fake_info(lab, peer_ns, [{
        "host": "0.0.0.0", "port": 80, "routes": {},
        "by_address": {ip: {"/json/info": b} for ip, b in info_by_ip.items()}}])
    fake = Fake(lab, peer_ns, ROUTED_PEER_IP, announced)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    return tool, tool_ns, fake


def wait_checked(ns, ids, after, timeout):
    """Scans until each of `ids` was read after `after` (Unix ms); the
    health document then."""
    deadline = time.monotonic() + timeout
    while True:
        doc = health_document(ns)
        devices = {d["id"]: d for d in doc["devices"]}
        if all(devices.get(i) and (devices[i]["checkedAt"] or 0) > after for i in ids):
            return doc
        assert time.monotonic() < deadline, doc
        scan(ns)


SOUND = [instance(f"Sound {k}", f"10.89.1.{k}", f"02:00:00:00:01:0{k}") for k in (1, 2, 3)]


def test_a_sound_lan_gives_no_problem_across_two_readings(lab):
    tool, ns, _ = lan(lab, SOUND, {d["ip"]: reply(body()) for d in SOUND})
    ids = [device_id(d["name"]) for d in SOUND]
    first = wait_checked(ns, ids, 0, 30)
    first_checked = {d["id"]: d["checkedAt"] for d in first["devices"]}
    # Past the details' age, so the next cycle reads every one again.
    time.sleep(INFO_MAX_AGE - (time.time() * 1000 - min(first_checked.values())) / 1000 + 0.5)
    doc = wait_checked(ns, ids, max(first_checked.values()), 30)

    assert doc["problems"] == []
    assert sorted(d["id"] for d in doc["devices"]) == sorted(ids)
    for d in doc["devices"]:
        assert list(d) == ["id", "signal", "rssi", "channel", "bssid", "uptime", "heap",
                           "restarts", "lastRestart", "dropouts", "firstSeen", "checkedAt"]
        assert (d["signal"], d["rssi"], d["channel"], d["bssid"], d["heap"]) == (
            80, -55, 6, "02:00:00:00:00:aa", 60000)
        assert d["uptime"] >= 86400 + INFO_MAX_AGE
        assert (d["restarts"], d["lastRestart"], d["dropouts"]) == (0, None, 0)
        assert d["firstSeen"] <= first_checked[d["id"]] < d["checkedAt"] <= time.time() * 1000

    # Between cycles nothing changes: the tag holds, and naming it gets 304.
    status, fields, _ = health(ns)
    tag = fields["etag"]
    status, fields, raw = health(ns, {"If-None-Match": tag})
    assert (status, raw, fields["etag"]) == (304, b"", tag)
    assert "content-type" not in fields
    assert health(ns, {"If-None-Match": '"other"'})[0] == 200
    assert tool.running()
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


RESTARTING = instance("Restarting", "10.89.2.1", "02:00:00:00:02:01")
DROPPING = instance("Dropping", "10.89.2.2", "02:00:00:00:02:02")
WEAK = instance("Weak", "10.89.2.3", "02:00:00:00:02:03")
LOW = instance("Low", "10.89.2.4", "02:00:00:00:02:04")
TWIN_A = instance("Twin Hall", "10.89.2.5", "02:00:00:00:02:05")
TWIN_B = instance("Twin Yard", "10.89.2.6", "02:00:00:00:02:06")
# Two hosts that claim one address: each announces its own MAC; HTTP at the
# address answers for one of them.
SHARED_A = instance("Shared A", "10.89.2.7", "02:00:00:00:02:07")
SHARED_B = instance("Shared B", "10.89.2.7", "02-00-00-00-02-08")
TROUBLED = [RESTARTING, DROPPING, WEAK, LOW, TWIN_A, TWIN_B, SHARED_A, SHARED_B]
TROUBLED_INFO = {
    # Starts over every 15 s: each reading 20 s or more after the last
    # finds it younger than the time between them.
    RESTARTING["ip"]: reply(body(), {"base": 0, "period": 15}),
    DROPPING["ip"]: reply(body()),
    WEAK["ip"]: reply(body(wifi={"signal": 30, "rssi": -85, "channel": 11})),
    LOW["ip"]: reply(body(heap=8000)),
    TWIN_A["ip"]: reply(body(name="Twin")),
    TWIN_B["ip"]: reply(body(name="twin")),
    SHARED_A["ip"]: reply(body()),
}


def test_each_trouble_is_named_with_its_parameters(lab):
    tool, ns, fake = lan(lab, SOUND + TROUBLED,
                         {**{d["ip"]: reply(body()) for d in SOUND}, **TROUBLED_INFO})
    ids = [device_id(d["name"]) for d in SOUND + TROUBLED]
    wait_checked(ns, ids, 0, 30)

    # The dropping controller is silent for a cycle, twice: each time the
    # cycle's end marks it offline and the next one finds it again.
    for _ in range(2):
        fake.set_instances([d for d in SOUND + TROUBLED if d is not DROPPING])
        doc = scan(ns)
        assert not {d["id"]: d for d in doc["devices"]}[device_id("Dropping")]["online"]
        fake.set_instances(SOUND + TROUBLED)
        doc = scan(ns)
        assert {d["id"]: d for d in doc["devices"]}[device_id("Dropping")]["online"]

    # The restarting controller read twice at least 20 s apart.
    def restarted():
        doc = health_document(ns)
        return any(d["id"] == device_id("Restarting") and d["restarts"] > 0
                   for d in doc["devices"])
    deadline = time.monotonic() + 45
    while not restarted():
        assert time.monotonic() < deadline, health_document(ns)
        time.sleep(1)
        scan(ns)

    doc = health_document(ns)
    devices = {d["id"]: d for d in doc["devices"]}
    problems = doc["problems"]
    assert [p["key"] for p in problems] == ["restarting", "dropping", "weak-signal", "low-memory",
                                           "duplicate-name", "shared-address"], problems
    restarting, dropping, weak, low, twins, shared = problems

    r = devices[device_id("Restarting")]
    assert restarting["ids"] == [r["id"]]
    assert restarting["devices"] == [{"id": r["id"], "count": r["restarts"],
                                      "last": r["lastRestart"]}]
    # The latest restart: the reading's time less the uptime it gave.
    assert r["uptime"] < 15
    assert abs(r["lastRestart"] - (r["checkedAt"] - r["uptime"] * 1000)) <= 1
    assert dropping == {"key": "dropping", "ids": [device_id("Dropping")],
                        "devices": [{"id": device_id("Dropping"), "count": 2}]}
    assert devices[device_id("Dropping")]["dropouts"] == 2
    assert devices[device_id("Dropping")]["restarts"] == 0, "a missed cycle is no restart"
    assert weak == {"key": "weak-signal", "ids": [device_id("Weak")],
                    "devices": [{"id": device_id("Weak"), "signal": 30, "rssi": -85,
                                 "channel": 11}]}
    assert low == {"key": "low-memory", "ids": [device_id("Low")],
                   "devices": [{"id": device_id("Low"), "bytes": 8000}]}
    assert twins == {"key": "duplicate-name", "ids": [device_id("Twin Hall"),
                                                      device_id("Twin Yard")], "name": "Twin"}
    assert shared == {"key": "shared-address", "ids": [device_id("Shared A"),
                                                       device_id("Shared B")],
                      "ip": "10.89.2.7"}
    # The sound ones are in no problem.
    named = {i for p in problems for i in p["ids"]}
    assert not named & {device_id(d["name"]) for d in SOUND}
    for d in SOUND:
        assert (devices[device_id(d["name"])]["restarts"],
                devices[device_id(d["name"])]["dropouts"]) == (0, 0)
    assert tool.running()
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


# Never answers: the info pass lasts until its 2 s limit.
SILENT = instance("Silent", "10.89.3.1", "02:00:00:00:03:01")
# First announced in a later cycle; its details come 1 s into the pass.
LATE = instance("Late", "10.89.3.2", "02:00:00:00:03:02")


def test_the_tag_moves_once_the_info_pass_has_ended(lab):
    """While a cycle's info pass runs, a read with the tag gets 304, though
    the devices document already shows what the pass read; once the pass
    has ended the tag moves, and the document holds every value it read."""
    tool, ns, fake = lan(lab, SOUND + [SILENT], {
        **{d["ip"]: reply(body()) for d in SOUND},
        SILENT["ip"]: {"kind": "silent"},
        LATE["ip"]: {**reply(body(heap=50000)), "delay": 1.0}})
    wait_checked(ns, [device_id(d["name"]) for d in SOUND], 0, 30)
    # The last cycle's pass has ended (Silent's limit): the tag is then the
    # one of before the next cycle.
    assert wait_until(lambda: not listener_open(tool.proc.pid), 10)
    tag = health(ns)[1]["etag"]

    fake.set_instances(SOUND + [SILENT, LATE])
    before = document(ns)["lastScan"]
    assert request(ns, "POST", "/api/scan")[0] == 204
    late = device_id("Late")
    wait_for(ns, lambda d: d["lastScan"] > before and any(
        x["id"] == late and x["version"] for x in d["devices"]), 20, pause=0.02)
    status, fields, raw = health(ns, {"If-None-Match": tag})
    assert (status, raw, fields["etag"]) == (304, b"", tag), "the pass still waits for Silent"

    deadline = time.monotonic() + 10
    while (answer := health(ns, {"If-None-Match": tag}))[0] == 304:
        assert time.monotonic() < deadline, "the tag never moved"
        time.sleep(0.05)
    status, fields, raw = answer
    assert status == 200 and fields["etag"] != tag
    entry = {d["id"]: d for d in json.loads(raw)["devices"]}[late]
    assert (entry["heap"], entry["signal"]) == (50000, 80)
    assert entry["checkedAt"] is not None
    assert tool.running()
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]
