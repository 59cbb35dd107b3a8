"""200 simulated controllers behind one responder: all resolved within the
first cycle's window, at a small CPU cost per cycle; compared, in the same
run, with avahi-browse resolving the same services through avahi-daemon.

Figures are printed (run pytest with -s to see them)."""

import time

import pytest

from avahi_lab import Avahi
from fake_mdns import Fake
from helpers import PEER_IP, TOOL_IP, cpu_seconds, document, scan_done_after
from lab import request

COUNT = 200
WINDOW = 6.0
# CPU time the tool may spend on one cycle, under sanitizers too: a receive
# loop that spun (6 s and more), or work that grew with the square of the
# table, would go far past it.
CPU_PER_CYCLE = 3.0

CONTROLLERS = [
    {"name": f"Controller {i:03d}", "service": "_corvalite._tcp.local", "host": f"ctl-{i:03d}.local",
     "port": 80, "txt": [f"mac=0200000{i:05x}"], "ip": f"10.91.{i // 250}.{i % 250 + 1}"}
    for i in range(COUNT)
]


def resolved(doc):
    return sum(1 for d in doc["devices"] if d["ip"])


@pytest.mark.parametrize("additionals", [True, False], ids=["full-answers", "follow-ups"])
def test_two_hundred_controllers(lab, additionals):
    tool_ns, peer_ns = lab.netns("tool"), lab.netns("peer")
    lab.link(tool_ns, TOOL_IP + "/24", peer_ns, PEER_IP + "/24")
    Fake(lab, peer_ns, PEER_IP, CONTROLLERS, additionals=additionals)

    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    while True:
        doc = document(tool_ns)
        elapsed = time.monotonic() - tool.started
        if resolved(doc) == COUNT or elapsed > WINDOW + 2:
            break
        time.sleep(0.02)
    assert resolved(doc) == COUNT and len(doc["devices"]) == COUNT
    assert doc["scanning"], "resolved before the first window ended"
    first = scan_done_after(tool_ns, 0)
    cpu_first = cpu_seconds(tool.proc.pid)

    request(tool_ns, "POST", "/api/scan")
    second = scan_done_after(tool_ns, first["lastScan"])
    cpu_second = cpu_seconds(tool.proc.pid) - cpu_first
    assert all(d["online"] for d in second["devices"])
    print(f"\n[{'full' if additionals else 'follow-ups'}] tool: {COUNT} resolved "
          f"{elapsed:.3f} s after start; CPU first cycle (with start-up) {cpu_first:.2f} s, "
          f"second cycle {cpu_second:.2f} s")
    assert cpu_first < CPU_PER_CYCLE and cpu_second < CPU_PER_CYCLE


def test_compared_with_avahi_browse(lab):
    """The same 200 services, the tool in one namespace and avahi-daemon with
    avahi-browse in another, each on its own link to its own copy of the
    responder."""
    tool_ns, peer_ns = lab.netns("tool"), lab.netns("peer")
    lab.link(tool_ns, TOOL_IP + "/24", peer_ns, PEER_IP + "/24")
    avahi_ns, peer2_ns = lab.netns("avahi"), lab.netns("peer2")
    lab.link(avahi_ns, TOOL_IP + "/24", peer2_ns, PEER_IP + "/24")
    Fake(lab, peer_ns, PEER_IP, CONTROLLERS)
    Fake(lab, peer2_ns, PEER_IP, CONTROLLERS)
    daemon = Avahi(lab, avahi_ns, "browser", dbus=True)
    try:
        started = time.monotonic()
        out = daemon.run_in("avahi-browse", "-rtp", "_corvalite._tcp", capture_output=True,
                            text=True, timeout=60)
        avahi_time = time.monotonic() - started
    finally:
        daemon.close()
    avahi_resolved = {line.split(";")[3] for line in out.stdout.splitlines()
                      if line.startswith("=")}

    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    while resolved(document(tool_ns)) < COUNT and time.monotonic() - tool.started < 30:
        time.sleep(0.02)
    tool_time = time.monotonic() - tool.started
    assert resolved(document(tool_ns)) == COUNT
    print(f"\ntool: {COUNT} resolved in {tool_time:.3f} s from process start; "
          f"avahi-browse -rtp _corvalite._tcp: {len(avahi_resolved)} resolved in "
          f"{avahi_time:.3f} s; ratio avahi/tool {avahi_time / tool_time:.2f}")
