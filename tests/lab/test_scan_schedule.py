"""The queries of a scan cycle as a peer on the link hears them."""

import struct
import time

import pytest

from fake_mdns import Fake, questions
from helpers import CYCLE, LIVING, PEER_IP, TOOL_IP, scan_done_after
from lab import request

# Pass times after the window opens, and the tolerance for each.
PASS_TIMES = [0.0, 0.7, 1.4, 2.1, 3.6, 5.1]
SLACK = 0.15


QU, QM = 0x8001, 1  # class IN with and without the unicast-response bit


def name_wire(name):
    return b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"


def service_query(qclass):
    """Header with ID 0, no flags and two questions of type PTR (12)."""
    return (struct.pack("!6H", 0, 0, 2, 0, 0, 0)
            + name_wire("_corvalite._tcp.local") + struct.pack("!HH", 12, qclass)
            + name_wire("_wled._tcp.local") + struct.pack("!HH", 12, qclass))


SERVICE_QUERY, SERVICE_QUERY_QM = service_query(QU), service_query(QM)
assert len(SERVICE_QUERY) == 61
# The first pass asks for unicast answers only; each later pass asks the same
# again without the bit, for responders that ignore such questions.
CYCLE_QUERIES = [SERVICE_QUERY] + [SERVICE_QUERY, SERVICE_QUERY_QM] * 5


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
    """The first service query of each pass."""
    return [q for q in heard if q["data"] == SERVICE_QUERY]


def test_six_passes_on_schedule(lab, pair):
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    heard = wait_heard(fake, lambda h: len(h) >= len(CYCLE_QUERIES), CYCLE + 2)
    time.sleep(1.5)  # a seventh pass would come by now
    heard = from_tool(fake)
    assert [q["data"] for q in heard] == CYCLE_QUERIES, "nothing but the service queries"
    start = heard[0]["t"]
    pass_of = [0] + [i for i in range(1, 6) for _ in range(2)]
    for q, index in zip(heard, pass_of):
        assert abs(q["t"] - start - PASS_TIMES[index]) <= SLACK, \
            [round(x["t"] - start, 3) for x in heard]
        assert q["dst"] == "224.0.0.251"
        assert q["ttl"] == 255
        assert q["src"] == TOOL_IP
    ports = {q["sport"] for q in heard}
    assert len(ports) == 1 and 5353 not in ports, "one query socket, on a port of its own"


def follow_ups(heard):
    """(pass index, type, class, names) of every query other than the service
    queries."""
    starts = [q["t"] for q in service_queries(heard)]
    out = []
    for q in heard:
        if q["data"] in (SERVICE_QUERY, SERVICE_QUERY_QM):
            continue
        qs = questions(q["data"])
        assert qs, "every datagram from the tool is a query"
        kinds = {(t, c) for _, t, c in qs}
        assert len(kinds) == 1, "one type and one class per query"
        index = sum(1 for t in starts if t <= q["t"]) - 1
        out.append((index, *kinds.pop(), sorted(n for n, _, _ in qs)))
    return out


# Asked for as announced: the instance and host names in their letter case.
ANY_LIVING = (255, ["Living Room._corvalite._tcp.local"])
A_LIVING = (1, ["LR-1.local"])


def both(index, kind):
    return [(index, kind[0], QU, kind[1]), (index, kind[0], QM, kind[1])]


@pytest.mark.parametrize("options,want", [
    # Everything arrives with the pointer: nothing to follow up.
    ({"additionals": True}, []),
    # The pointer alone: the instance is asked for once, then its host once,
    # each with and without the bit.
    ({"additionals": False}, both(1, ANY_LIVING) + both(2, A_LIVING)),
    # A host that never answers is asked for on every later pass.
    ({"additionals": False, "answer_a": False},
     both(1, ANY_LIVING) + [q for i in range(2, 6) for q in both(i, A_LIVING)]),
], ids=["resolved-at-once", "resolved-by-follow-ups", "address-never-known"])
def test_follow_ups_until_resolved(lab, pair, options, want):
    tool_ns, peer_ns = pair
    # The answers come a little after the question, as from a real controller:
    # on a busy machine an instant answer could reach the table before the
    # pass has copied its follow-up lists.
    fake = Fake(lab, peer_ns, PEER_IP, [dict(LIVING, host="LR-1.local")], delay=0.1, **options)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    scan_done_after(tool_ns, 0)
    heard = from_tool(fake)
    assert len(service_queries(heard)) == 6
    assert follow_ups(heard) == want


def test_scan_request_during_a_cycle_starts_no_second_one(lab, pair):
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
    n = len(CYCLE_QUERIES)
    assert len(heard) == n and len({q["sport"] for q in heard}) == 1

    # Once the cycle is over, the same request does start one.
    assert request(tool_ns, "POST", "/api/scan")[0] == 204
    heard = wait_heard(fake, lambda h: len(h) >= n + 1, 2)
    assert heard[n]["data"] == SERVICE_QUERY
    assert heard[n]["sport"] != heard[0]["sport"]
    assert heard[n]["t"] * 1000 > doc["lastScan"]


def test_periodic_cycle_comes_25_s_after_the_last_returned(lab, pair):
    tool_ns, peer_ns = pair
    fake = Fake(lab, peer_ns, PEER_IP, [])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    first = scan_done_after(tool_ns, 0)
    n = len(CYCLE_QUERIES)
    heard = wait_heard(fake, lambda h: len(h) >= n + 1, 30)
    # No controller to ask for details: the cycle returns as it marks offline.
    assert abs(heard[n]["t"] - first["lastScan"] / 1000 - 25) <= 0.5
    assert heard[n]["sport"] != heard[0]["sport"]


def test_follow_ups_for_300_devices_fit_one_datagram_each(lab, pair):
    """300 devices, none of whose hosts gives an address: each pass still asks
    for every one, with and without the bit, in queries of at most 1,472
    bytes (beyond that a query leaves in IP fragments)."""
    tool_ns, peer_ns = pair
    instances = [dict(LIVING, name=f"Étagère {i:03d}", host=f"Shelf-{i:03d}.local")
                 for i in range(300)]
    fake = Fake(lab, peer_ns, PEER_IP, instances, additionals=False, answer_a=False)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    scan_done_after(tool_ns, 0)
    heard = from_tool(fake)
    assert max(len(q["data"]) for q in heard) <= 1472
    asked = {}
    for index, qtype, qclass, names in follow_ups(heard):
        asked.setdefault((index, qtype, qclass), []).extend(names)
    full = sorted(f"{i['name']}._corvalite._tcp.local" for i in instances)
    hosts = sorted(i["host"] for i in instances)
    for qclass in (QU, QM):
        assert sorted(asked[(1, 255, qclass)]) == full
        for index in range(3, 6):
            assert sorted(asked[(index, 1, qclass)]) == hosts
