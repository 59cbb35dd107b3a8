"""POST /api/identify against simulated controllers that record every
realtime datagram (fake_info.py's "udp"). One tool and one round of
requests serve every check here: the round's identifies run at once, the
flashing ends by itself, and then what the controllers heard is read.

    tool 10.88.0.1 -- peer 10.88.0.2, with 10.89.0.0/16 on its loopback:
      10.89.1.1  1,500 LEDs, reception on         -> confirmed
      10.89.1.2  udpport 21330, reception on      -> confirmed, frames there
      10.89.1.3  reception off (records only)     -> not confirmed
      10.89.1.4  already live                     -> 409 "live data"
      10.89.1.5  answered a sweep, then went away -> offline
      10.89.2.1-14  30 LEDs, reception on: with the first three, 16 flash
                    at once; the 17th (.14) gets 409 "busy"; .1 is asked
                    again 3 s later and flashes 10 s from then
"""

import json
import threading
import time

import pytest

import lab as lablib
from helpers import fake_seen, routed_pair, start_fake_info
from lab import request

# What users and controllers are promised, written out here.
PROTOCOL, TIMEOUT = 4, 2
MOST_PER_PACKET = 489
FLASH_SECONDS = 10
DEFAULT_PORT = 21324
LIVE_WINDOW = 2.0  # the fake goes live while frames came within this

BIG, OTHER_PORT, DEAF, LIVE, GONE = (f"10.89.1.{i}" for i in range(1, 6))
FLEET = [f"10.89.2.{i}" for i in range(1, 15)]
BUSY = FLEET[13]
AGAIN = FLEET[0]


def info_body(leds, **extra):
    return json.dumps({"name": "Strip", "ver": "0.15.0", "leds": {"count": leds}, **extra})


def controller(host, leds=30, reception="on", udpport=None):
    extra = {} if udpport is None else {"udpport": udpport}
    return {"host": host, "port": 80,
            "routes": {"/json/info": {"kind": "json", "body": info_body(leds, **extra)}},
            "udp": {"port": udpport or DEFAULT_PORT, "reception": reception}}


def identify(ns, body, headers=None):
    raw = body if isinstance(body, bytes) else json.dumps(body).encode()
    return request(ns, "POST", "/api/identify", body=raw, headers=headers)


def dev_id(ip):
    return ip + ".address"


def at_once(ns, ips):
    """Identifies every IP of `ips` at the same time: {ip: (status, body)}."""
    out = {}

    def one(ip):
        status, _, body = identify(ns, {"id": dev_id(ip)})
        out[ip] = (status, body)
    threads = [threading.Thread(target=one, args=(ip,)) for ip in ips]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    return out


@pytest.fixture(scope="module")
def run():
    with lablib.Lab() as lab:
        tool_ns, peer_ns = routed_pair(lab)
        servers = [controller(BIG, leds=1500), controller(OTHER_PORT, udpport=21330),
                   controller(DEAF, reception="off"), controller(LIVE, reception="live"),
                   *(controller(ip) for ip in FLEET)]
        # GONE's reception stays, so that a frame sent to it would be heard;
        # its HTTP is a process of its own that ends after the first sweep.
        servers.append({"host": GONE, "port": 8080, "routes": {},
                        "udp": {"port": DEFAULT_PORT, "reception": "on"}})
        fake = start_fake_info(lab, peer_ns, servers)
        gone = start_fake_info(lab, peer_ns, [{"host": GONE, "port": 80, "routes": {
            "/json/info": {"kind": "json", "body": info_body(30)}}}])
        tool = lab.tool(tool_ns)
        assert tool.wait_listening()
        everyone = [BIG, OTHER_PORT, DEAF, LIVE, GONE, *FLEET]
        status, _, body = request(tool_ns, "POST", "/api/sweep",
                                  body=json.dumps(everyone).encode())
        assert (status, json.loads(body)["found"]) == (200, len(everyone))
        fake_seen(gone)
        status, _, body = request(tool_ns, "POST", "/api/sweep", body=json.dumps([GONE]).encode())
        assert (status, json.loads(body)["found"]) == (200, 0)

        r = {"refusals": {
            "offline": identify(tool_ns, {"id": dev_id(GONE)}),
            "unknown": identify(tool_ns, {"id": "nobody.address"}),
            "not json": identify(tool_ns, b"{id:"),
            "array": identify(tool_ns, [dev_id(BIG)]),
            "id a number": identify(tool_ns, {"id": 5}),
            "no id": identify(tool_ns, {"ID": dev_id(BIG)}),
            "empty": identify(tool_ns, b""),
            "get": request(tool_ns, "GET", "/api/identify"),
            "foreign origin": identify(tool_ns, {"id": dev_id(BIG)},
                                       {"Origin": "http://evil.example"}),
            "live": identify(tool_ns, {"id": dev_id(LIVE)}),
        }}
        sixteen = [BIG, OTHER_PORT, DEAF, *FLEET[:13]]
        r["started"] = time.monotonic()
        r["answers"] = at_once(tool_ns, sixteen)
        r["answered"] = time.monotonic()
        r["busy"] = identify(tool_ns, {"id": dev_id(BUSY)})
        time.sleep(max(0.0, r["started"] + 3 - time.monotonic()))
        r["again_at"] = time.monotonic()
        r["again"] = identify(tool_ns, {"id": dev_id(AGAIN)})
        # The last frame of the restarted one, its timeout, and a margin.
        time.sleep(max(0.0, r["again_at"] + FLASH_SECONDS + TIMEOUT + 1 - time.monotonic()))
        r["udp"] = fake_seen(fake)["udp"]
        assert tool.running()
        yield r


def heard_by(run, ip, port=DEFAULT_PORT):
    return [(d["t"], bytes.fromhex(d["hex"])) for d in run["udp"] if d["to"] == f"{ip}:{port}"]


def sends(datagrams):
    """The datagrams grouped into sends: those within 50 ms of the first of
    a group (a frame's packets leave together, sends are 250 ms apart)."""
    groups = []
    for t, data in datagrams:
        if groups and t - groups[-1][0] < 0.05:
            groups[-1][1].append(data)
        else:
            groups.append((t, [data]))
    return groups


def test_refusals_send_nothing(run):
    refusals = run["refusals"]
    expected = {
        "offline": (409, b"offline\n"),
        "unknown": (404, b"no such device\n"),
        "not json": (400, b"bad request\n"),
        "array": (400, b"bad request\n"),
        "id a number": (400, b"bad request\n"),
        "no id": (400, b"bad request\n"),
        "empty": (400, b"bad request\n"),
        "get": (405, b"POST only\n"),
        "foreign origin": (403, b"forbidden\n"),
        "live": (409, b"live data\n"),
    }
    for name, (status, body) in expected.items():
        got = refusals[name]
        assert (got[0], got[2]) == (status, body), name
        assert got[1]["content-type"].startswith("text/plain"), name
    assert run["busy"][0::2] == (409, b"busy\n")
    # Frames went only to the sixteen that flash.
    flashed = {BIG, f"{OTHER_PORT}", DEAF, *FLEET[:13]}
    targets = {d["to"] for d in run["udp"]}
    assert targets == {f"{ip}:{21330 if ip == OTHER_PORT else DEFAULT_PORT}" for ip in flashed}


def test_answers_confirm_what_arrived(run):
    answers = {ip: (status, json.loads(body)) for ip, (status, body) in run["answers"].items()}
    for ip, answer in answers.items():
        assert answer == (200, {"confirmed": ip != DEAF, "seconds": FLASH_SECONDS}), ip
    # The second read comes about a second after the first frame.
    assert 0.9 < run["answered"] - run["started"] < 4.5
    assert heard_by(run, DEAF), "the deaf controller heard its frames"


def test_frames_of_a_long_strip(run):
    got = sends(heard_by(run, BIG))
    first = got[0][0]
    colours = []
    for t, packets in got:
        covered = []
        colour = set()
        for p in packets:
            assert (p[0], p[1]) == (PROTOCOL, TIMEOUT)
            start, leds = p[2] << 8 | p[3], (len(p) - 4) // 3
            assert (len(p) - 4) % 3 == 0 and 1 <= leds <= MOST_PER_PACKET
            covered += range(start, start + leds)
            colour |= {bytes(p[i:i + 3]) for i in range(4, len(p), 3)}
        assert sorted(covered) == list(range(1500)), f"send at {t - first:.2f} s"
        assert len(colour) == 1
        colours.append(colour.pop())
    # Nothing after 10.5 s; each frame sent twice, a frame per half second.
    assert got[-1][0] - first <= FLASH_SECONDS + 0.5
    assert 36 <= len(got) <= 41, len(got)
    bright = max(colours, key=sum)
    assert sum(bright) >= 200 and set(colours) == {bright, b"\0\0\0"}
    changes = sum(1 for a, b in zip(colours, colours[1:]) if a != b)
    assert 17 <= changes <= 20, colours
    assert all(len({colours[i], colours[i + 1]}) == 1 for i in range(0, len(colours) - 1, 2))


def test_frames_go_to_the_port_the_controller_names(run):
    got = heard_by(run, OTHER_PORT, 21330)
    assert len(got) >= 36
    assert all(p[0] == PROTOCOL and p[1] == TIMEOUT and len(p) == 4 + 30 * 3 for _, p in got)


def test_a_second_identify_restarts_the_time_without_a_second_sender(run):
    assert (run["again"][0], json.loads(run["again"][2])) == (
        200, {"confirmed": True, "seconds": FLASH_SECONDS})
    got = heard_by(run, AGAIN)
    span = got[-1][0] - got[0][0]
    assert run["again_at"] - run["started"] + FLASH_SECONDS - 1 < span
    assert got[-1][0] - run["again_at"] <= FLASH_SECONDS + 0.5
    # One sender: four sends a second, not eight.
    assert len(got) <= span * 4 + 2
    # The others stopped after their 10 s.
    other = heard_by(run, FLEET[1])
    assert other[-1][0] - other[0][0] <= FLASH_SECONDS + 0.5
