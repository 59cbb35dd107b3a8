"""The tool's footprint: start time (process start to listening), resident
memory at rest and with 1,000 controllers, and CPU time per scan cycle.
Figures are printed (pytest -s); the bounds are loose enough for the
sanitized build on a shared machine and catch what is off by a factor."""

import ctypes
import os
import socket
import statistics
import subprocess
import time

from fake_mdns import Fake
from lab import PORT, inside
from helpers import (ANSWER_GAP, CYCLE, INFO_BODY, ROUTED_PEER_IP, controllers, cycle_end,
                     document, load_average, next_cycle, routed_pair, rss_kb, start_fake_info,
                     thread_sanitized, threads)

STARTS = 5
# Start to listening: the port is taken before anything slow (interfaces, the
# first cycle, the browser).
START_LIMIT = 1.0
COUNT = 1000
# Memory that 1,000 devices with details may add to the table at rest, in the
# release and ASan builds. ThreadSanitizer's own records (shadow memory, and
# state for every lock and thread it has seen) grow with the run, not with the
# table, so its build is not held to it.
TABLE_GROWTH_KB = 48 * 1024
MEMORY_BOUND_HOLDS = not thread_sanitized(os.environ["CORVALITE_BIN"])
# CPU time of one cycle with 1,000 controllers answering, info pass included.
CPU_PER_CYCLE = 4.0
# From POST /api/scan to the end of the cycle's info pass.
CYCLE_LIMIT = CYCLE + 6
CLONE_NEWNET = 0x40000000


def start_directly(lab, ns):
    """The tool started in `ns` straight from fork, without `ip netns exec`
    in between; returns (process, seconds to listening)."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(f"/var/run/netns/{ns}", os.O_RDONLY)
    bindir = os.path.join(lab.tmp, "bin")
    os.makedirs(bindir, exist_ok=True)
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    env = dict(os.environ, PATH=bindir + ":/usr/bin:/bin")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    with inside(ns):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        started = time.monotonic()
        proc = subprocess.Popen([os.environ["CORVALITE_BIN"]], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=lambda: libc.setns(fd, CLONE_NEWNET))
        lab.processes.append(proc)
        while True:
            if probe.connect_ex(("127.0.0.1", PORT)) == 0:
                return proc, time.monotonic() - started
            if time.monotonic() - started > 10:
                raise AssertionError("the tool did not listen within 10 s")
            time.sleep(0.001)
    finally:
        probe.close()
        os.close(fd)


def test_start_time(lab, ns):
    times = []
    for _ in range(STARTS):
        proc, took = start_directly(lab, ns)
        times.append(took)
        proc.kill()
        proc.wait()
    print(f"\n[start] load average {load_average()}; process start to listening on {PORT}, "
          f"{STARTS} starts: median {statistics.median(times) * 1000:.1f} ms, "
          f"min {min(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms")
    assert statistics.median(times) < START_LIMIT, times


def settled_threads(pid, steady=0.3, limit=3.0):
    """The thread count once it has held still for `steady` seconds (at most
    `limit`): a cycle's listener is gone from /proc a moment before its
    receive loop and the cycle's own thread have ended."""
    deadline = time.monotonic() + limit
    count, since = threads(pid), time.monotonic()
    while time.monotonic() - since < steady and time.monotonic() < deadline:
        time.sleep(0.02)
        now = threads(pid)
        if now != count:
            count, since = now, time.monotonic()
    return count


def test_memory_and_cpu_per_cycle(lab, monkeypatch):
    # Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB,
    # so the resident size would grow with the bytes parsed, not the table.
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=8")
    tool_ns, peer_ns = routed_pair(lab)
    start_fake_info(lab, peer_ns, [{"host": "0.0.0.0", "port": 80, "routes": {
        "/json/info": {"kind": "json", "body": INFO_BODY}}}])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    time.sleep(0.5)
    cycle_end(pid, CYCLE_LIMIT)
    rest_rss = rss_kb(pid)
    empty_cpu = next_cycle(tool_ns, pid, CYCLE_LIMIT)
    rest_threads = settled_threads(pid)

    Fake(lab, peer_ns, ROUTED_PEER_IP, controllers(COUNT), gap=ANSWER_GAP)
    # Finds them all and fetches every one's details.
    first_cpu = next_cycle(tool_ns, pid, CYCLE_LIMIT)
    doc = document(tool_ns)
    resolved = sum(1 for d in doc["devices"] if d["ip"])
    detailed = sum(1 for d in doc["devices"] if d["version"])
    later_cpu = next_cycle(tool_ns, pid, CYCLE_LIMIT)  # details fresh: no info pass
    full_rss = rss_kb(pid)
    full_threads = settled_threads(pid)

    print(f"\n[footprint] load average {load_average()}; RSS at rest {rest_rss} kB, with "
          f"{COUNT} devices {full_rss} kB ({resolved} resolved, {detailed} with details); "
          f"threads {rest_threads} / {full_threads}")
    print(f"[footprint] CPU per cycle: no controllers {empty_cpu:.3f} s; {COUNT} controllers "
          f"found with their details fetched {first_cpu:.3f} s; {COUNT} known, details fresh "
          f"{later_cpu:.3f} s")
    assert resolved == COUNT
    # The fake answers from one Python process: under load it misses some of
    # the 2-second limits, and those are asked again by a later cycle.
    assert detailed >= COUNT // 2
    if MEMORY_BOUND_HOLDS:
        assert full_rss - rest_rss < TABLE_GROWTH_KB
    assert first_cpu < CPU_PER_CYCLE and later_cpu < CPU_PER_CYCLE
    # Between cycles nothing is left running: no receive loop, no fetch.
    assert full_threads == rest_threads
