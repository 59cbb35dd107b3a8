"""Faults from the network: a flood of malformed multicast DNS datagrams while
a cycle runs, and controllers whose info endpoint hangs, trickles, redirects
in a loop or sends 100 MB. The tool keeps answering, keeps finding the real
controllers, ends each info pass at its 2-second limit and keeps its memory
bounded. Figures are printed (pytest -s); scripts/perf runs longer floods and
more passes."""

import json
import os
import subprocess
import time

from fake_mdns import Fake
from lab import request
from helpers import (CYCLE, HERE, ROUTED_PEER_IP, ROUTED_TOOL_IP, PeakRSS, controller_ip,
                     controllers, cpu_seconds, document, env_number, fleet, listener_open,
                     load_average, percentile, routed_pair, rss_kb, start_fake_info, wait_for,
                     wait_until)

FLOOD_SECONDS = env_number("CORVALITE_FLOOD_SECONDS", 8.0)
FLOOD_RATE = env_number("CORVALITE_FLOOD_RATE", 10000)
PASSES = env_number("CORVALITE_PERF_CYCLES", 2)
# A poll must come back within this even while the flood runs: the page
# polls every 1.5 s and must not fall behind (sanitized build, shared cores).
POLL_LIMIT = 1.5
# The info pass: 2 s for the slowest fetch, and the margin of a busy machine.
PASS_LIMIT = 2.8
# What one pass against two 100 MB replies may add to the resident size.
PASS_GROWTH_KB = 40 * 1024


def poll_latencies(ns, seconds, pause=0.05):
    out = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        t = time.monotonic()
        status, _, _ = request(ns, path="/api/devices")
        out.append(time.monotonic() - t)
        assert status == 200
        time.sleep(pause)
    return out


def start_flood(lab, ns, pid, seconds, rate):
    path = os.path.join(lab.tmp, "flood.json")
    with open(path, "w") as f:
        json.dump({"address": ROUTED_PEER_IP, "target": ROUTED_TOOL_IP, "pid": pid, "rate": rate,
                   "seconds": seconds}, f)
    proc = lab.exec(ns, "/usr/bin/python3", os.path.join(HERE, "mdns_flood.py"), path,
                    stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def test_malformed_flood_during_a_cycle(lab):
    tool_ns, peer_ns = routed_pair(lab)
    real = controllers(3)
    Fake(lab, peer_ns, ROUTED_PEER_IP, real)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    first = wait_for(tool_ns, lambda d: d["lastScan"] > 0 and not d["scanning"], CYCLE + 5)
    baseline = poll_latencies(tool_ns, 1.5)

    flood = start_flood(lab, peer_ns, pid, FLOOD_SECONDS, FLOOD_RATE)
    cpu_before = cpu_seconds(pid)
    flood_started_ms = int(time.time() * 1000)
    assert request(tool_ns, "POST", "/api/scan")[0] == 204
    during = poll_latencies(tool_ns, FLOOD_SECONDS)
    summary = json.loads(flood.communicate(timeout=30)[0])
    cpu_flood = cpu_seconds(pid) - cpu_before

    after = wait_for(tool_ns, lambda d: d["lastScan"] > first["lastScan"] and not d["scanning"],
                     CYCLE + 5)
    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    devices = {d["id"]: d for d in after["devices"]}
    # Exactly the real controllers: nothing in the flood made a device.
    assert set(devices) == {c["name"].lower() + "._corvalite._tcp.local" for c in real}
    for c in real:
        d = devices[c["name"].lower() + "._corvalite._tcp.local"]
        # Found again by the cycle that ran under the flood.
        assert d["online"] and d["ip"] == c["ip"] and d["lastSeen"] >= flood_started_ms, d
    assert summary["unicast"] > 0, "the tool's query sockets were never hit"
    assert summary["total"] >= 0.5 * FLOOD_RATE * FLOOD_SECONDS, summary
    assert max(during) < POLL_LIMIT, sorted(during)[-10:]

    print(f"\n[flood] load average {load_average()}; sent {summary['total']} datagrams in "
          f"{summary['seconds']:.1f} s ({summary['rate']:.0f}/s, {summary['unicast']} to the "
          f"query sockets), mix {summary['sent']}")
    print(f"[flood] /api/devices latency ms: before p50 {percentile(baseline, 50) * 1000:.1f} "
          f"p95 {percentile(baseline, 95) * 1000:.1f} max {max(baseline) * 1000:.1f}; during "
          f"p50 {percentile(during, 50) * 1000:.1f} p95 {percentile(during, 95) * 1000:.1f} "
          f"p99 {percentile(during, 99) * 1000:.1f} max {max(during) * 1000:.1f} "
          f"({len(during)} polls)")
    print(f"[flood] tool CPU during the flood {cpu_flood:.2f} s; "
          f"{len(real)} real controllers found again")


# The faulty controllers, each on its own address behind the link, and one
# sound controller that shows the pass does store what it gets.
FAULTS = [
    ("hang", {"kind": "silent"}),
    ("trickle", {"kind": "trickle", "from": "start", "interval": 0.1,
                 "body": json.dumps({"name": "slow", "pad": "x" * 60})}),
    ("redirect-loop", {"kind": "redirect", "location": "/json/info"}),
    ("huge", {"kind": "huge", "size": 100_000_000}),
    ("huge-until-close", {"kind": "huge", "size": 100_000_000, "length": False}),
    ("sound", {"kind": "json", "body": json.dumps({"name": "Sound", "ver": "0.15.0",
                                                   "leds": {"count": 30}})}),
]


def test_info_pass_against_faulty_controllers(lab):
    tool_ns, peer_ns = routed_pair(lab)
    instances = controllers(len(FAULTS))
    servers = []
    for i, ((label, behaviour), inst) in enumerate(zip(FAULTS, instances)):
        inst["name"] = label
        servers.append({"host": controller_ip(i), "port": 80, "routes": {"/json/info": behaviour}})
    start_fake_info(lab, peer_ns, servers)
    Fake(lab, peer_ns, ROUTED_PEER_IP, instances)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid

    durations, growths = [], []
    for n in range(PASSES):
        if n:
            assert request(tool_ns, "POST", "/api/scan")[0] == 204
        # The cycle's listener opens at its start and closes after its info pass.
        assert wait_until(lambda: listener_open(pid), 5), "no cycle started"
        assert wait_until(lambda: document(tool_ns)["lastScan"] > 0 and
                          not document(tool_ns)["scanning"], CYCLE + 5, 0.05)
        rss_before = rss_kb(pid)
        peak = PeakRSS(pid)
        peak.start()
        ended = wait_until(lambda: not listener_open(pid), 10)
        ended_ms = int(time.time() * 1000)
        peak.halt.set()
        peak.join()
        assert ended, "the info pass did not end"
        doc = document(tool_ns)
        durations.append((ended_ms - doc["lastScan"]) / 1000)
        growths.append(peak.peak - rss_before)
        wait_until(lambda: False, 0.3)  # the cycle's last steps after the listener closed

    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    got = {d["instance"]: d for d in document(tool_ns)["devices"]}
    assert got["sound"]["name"] == "Sound" and got["sound"]["leds"] == 30
    for label, _ in FAULTS[:-1]:
        assert got[label]["version"] == "" and got[label]["name"] == label, got[label]
    # Each pass waits for the controllers that hang and trickle until the
    # limit, and no longer.
    assert all(1.8 <= d < PASS_LIMIT for d in durations), durations
    assert max(growths) < PASS_GROWTH_KB, growths
    print(f"\n[info faults] load average {load_average()}; passes (from lastScan to the "
          f"listener's close) s: {', '.join(f'{d:.2f}' for d in durations)}; RSS growth "
          f"during the pass kB: {', '.join(str(g) for g in growths)}")


def test_a_burst_of_answers_is_received_whole(lab):
    # One responder answers for 1,000 controllers back to back: some 170
    # datagrams at once on each socket, which must all be queued and merged.
    tool_ns, _ = fleet(lab, 1000, gap=0)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: d["lastScan"] != 0, timeout=30)
    with_ip = sum(1 for d in doc["devices"] if d["ip"])
    assert with_ip == 1000, f"{with_ip} of 1000 resolved in the first cycle"
