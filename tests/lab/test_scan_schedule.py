"""The queries of a scan cycle as a peer on the link hears them."""

import struct
import time

import pytest

from fake_mdns import Fake, questions
from lab import request
from test_discovery import CYCLE, LIVING, PEER_IP, TOOL_IP, pair, scan_done_after  # noqa: F401

# Pass times after the window opens, and the tolerance for each.
PASS_TIMES = [0.0, 0.7, 1.4, 2.1, 3.6, 5.1]
SLACK = 0.15


def name_wire(name):
    return b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"


# Header with ID 0, no flags and two questions; PTR (12), class IN with the
# unicast-response bit (0x8001).
SERVICE_QUERY = (struct.pack("!6H", 0, 0, 2, 0, 0, 0)
                 + name_wire("_corvalite._tcp.local") + struct.pack("!HH", 12, 0x8001)
                 + name_wire("_wled._tcp.local") + struct.pack("!HH", 12, 0x8001))
assert len(SERVICE_QUERY) == 61


def from_tool(fake):
    return [q for q in fake.heard() if q["src"] == TOOL_IP]


def wait_heard(fake, pred, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        heard = from_tool(fake)
        if pred(heard):
            return heard
        time.sleep(0.05)
    pytest.fail(f"timed out; heard {len(from_tool(fake))} datagrams")


def service_queries(heard):
    return [q for q in heard if q["data"] == SERVICE_QUERY]


def test_six_passes_on_schedule(lab, pair):  # noqa: F811
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    heard = wait_heard(fake, lambda h: len(h) >= 6, CYCLE + 2)
    time.sleep(1.5)  # a seventh pass would come by now
    heard = from_tool(fake)
    assert [q["data"] for q in heard] == [SERVICE_QUERY] * 6, "nothing but six service queries"
    start = heard[0]["t"]
    for q, want in zip(heard, PASS_TIMES):
        assert abs(q["t"] - start - want) <= SLACK, [round(x["t"] - start, 3) for x in heard]
        assert q["dst"] == "224.0.0.251"
        assert q["ttl"] == 255
        assert q["src"] == TOOL_IP
    ports = {q["sport"] for q in heard}
    assert len(ports) == 1 and 5353 not in ports, "one query socket, on a port of its own"


def follow_ups(heard):
    """(pass index, type, names) of every query other than the service query."""
    starts = [q["t"] for q in service_queries(heard)]
    out = []
    for q in heard:
        if q["data"] == SERVICE_QUERY:
            continue
        qs = questions(q["data"])
        assert qs, "every datagram from the tool is a query"
        assert {c for _, _, c in qs} == {0x8001}
        types = {t for _, t, _ in qs}
        assert len(types) == 1
        index = sum(1 for t in starts if t <= q["t"]) - 1
        out.append((index, types.pop(), sorted(n.rstrip(".") for n, _, _ in qs)))
    return out


ANY_LIVING = (255, ["living\\032room._corvalite._tcp.local"])
A_LIVING = (1, ["lr-1.local"])


@pytest.mark.parametrize("options,want", [
    # Everything arrives with the pointer: nothing to follow up.
    ({"additionals": True}, []),
    # The pointer alone: the instance is asked for once, then its host once.
    ({"additionals": False}, [(1, *ANY_LIVING), (2, *A_LIVING)]),
    # A host that never answers is asked for on every later pass.
    ({"additionals": False, "answer_a": False},
     [(1, *ANY_LIVING)] + [(i, *A_LIVING) for i in range(2, 6)]),
], ids=["resolved-at-once", "resolved-by-follow-ups", "address-never-known"])
def test_follow_ups_until_resolved(lab, pair, options, want):  # noqa: F811
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [LIVING], **options)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    scan_done_after(tool_ns, 0)
    heard = from_tool(fake)
    assert len(service_queries(heard)) == 6
    assert follow_ups(heard) == want


def test_scan_request_during_a_cycle_starts_no_second_one(lab, pair):  # noqa: F811
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    wait_heard(fake, lambda h: len(h) >= 2, 3)
    for _ in range(3):
        assert request(tool_ns, "POST", "/api/scan")[0] == 204
    doc = scan_done_after(tool_ns, 0)
    time.sleep(0.5)
    heard = from_tool(fake)
    assert len(heard) == 6 and len({q["sport"] for q in heard}) == 1

    # Once the cycle is over, the same request does start one.
    assert request(tool_ns, "POST", "/api/scan")[0] == 204
    heard = wait_heard(fake, lambda h: len(h) >= 7, 2)
    assert heard[6]["data"] == SERVICE_QUERY
    assert heard[6]["sport"] != heard[0]["sport"]
    assert heard[6]["t"] * 1000 > doc["lastScan"]


def test_periodic_cycle_comes_25_s_after_the_last_returned(lab, pair):  # noqa: F811
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    first = scan_done_after(tool_ns, 0)
    heard = wait_heard(fake, lambda h: len(h) >= 7, 30)
    # No controller to ask for details: the cycle returns as it marks offline.
    assert abs(heard[6]["t"] - first["lastScan"] / 1000 - 25) <= 0.5
    assert heard[6]["sport"] != heard[0]["sport"]
