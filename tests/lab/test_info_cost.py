"""The periodic cycle with its info pass, beside a bare HTTP client.

A fleet of controllers (one nginx answering /json/info for every address,
with a reply of a real controller's size and shape, about 900 bytes);
the tool's own periodic cycles, each of which asks every controller again
(its details are older than 20 s by then); the CPU of each cycle and of its
info pass, the resident size after two of them (once the last one's end
work has published its health document); then wrk with
`Connection: close` (a new connection per request, as each fetch opens one)
against the same nginx from the tool's namespace, the CPU of the wrk process
only. Figures on lines starting with [info cost] (pytest -s).

The bound is a ratio: the CPU of a whole periodic cycle (its query window,
the merging of its answers and its info pass) per controller against wrk's
CPU per request, measured in the same run, so that the machine's load
weighs on both. In the suite (dev build) the fleet is small and the bound
a factor looser; `scripts/perf --only cost` runs it on the release build
with 10,000 controllers and holds the release goals (CORVALITE_COST_COUNT).

After the cycles, GET /api/health as the page reads it, with the tag of
the document before them at each poll until the tool's document moves: the
first 200 (the document of the cycle and its info pass, which the tool
refreshes once they end), one naming its tag (304), one of the cached
document, and one after a single device changed (a sweep of its address),
which encodes that device again; each timed from the request to the last
byte, with the tool's CPU and its resident size around them; each within
the budget of a GET."""

import json
import os
import re
import subprocess
import threading
import time

import pytest

from lab import PORT, request
from helpers import (REAL_INFO_BODY, cpu_seconds, document, env_number, fleet, listener_open,
                     load_average, requests_served, rss_kb, sanitized, settle, thread_sanitized,
                     wait_until)

RELEASE = not sanitized(os.environ["CORVALITE_BIN"])
# Under ThreadSanitizer a pass of hundreds of fetches misses its limits; the
# suite runs this test on the ASan build and leaves the tsan tree out.
pytestmark = pytest.mark.skipif(
    thread_sanitized(os.environ["CORVALITE_BIN"]),
    reason="sizes are for the release and ASan builds")
COUNT = env_number("CORVALITE_COST_COUNT", 300)
# The tool's periodic task waits this long after each cycle returns.
PERIODIC_PAUSE = 25.0
# From a cycle's start to the end of its query window (six passes, the last
# pause included); the info pass follows.
WINDOW = 6.6
# A periodic cycle and its pass, with a slow machine's margin.
CYCLE_LIMIT = PERIODIC_PAUSE + 40.0
# Periodic cycles timed.
MEASURED = 2
WRK_SECONDS = env_number("CORVALITE_COST_WRK_SECONDS", 4)
# The page polls the devices document this often, and after a cycle reads
# the health document at each poll until it moves.
PAGE_POLL = 1.5

# Release goals at any size up to 10,000 controllers. Each cycle must ask
# every controller again, one connection each: a bare client's cost is the
# floor, and the cycle comes near it.
CYCLE_VS_WRK_GOAL = 1.5    # periodic cycle CPU per controller against wrk's per request
RSS_GOAL_KB = 48 * 1024    # resident after two periodic cycles at 10,000 controllers
HEALTH_GOAL = 0.005        # s from request to last byte of any GET /api/health at 10,000
# The sanitized build runs several times slower and keeps freed memory back.
DEV_FACTOR = 20




class Poller:
    """Polls the document with If-None-Match every few seconds between
    cycles, as an open page keeps the tool from ending itself (it ends
    30 s after the last poll); no polls while a cycle runs, so that the
    cycle's CPU is its own."""

    def __init__(self, ns, pid, pause=4.0):
        self.ns, self.pid, self.pause = ns, pid, pause
        self.stopped = threading.Event()
        self.tag = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(self.pause):
            if listener_open(self.pid):
                continue
            headers = {"If-None-Match": self.tag} if self.tag else {}
            status, fields, _ = request(self.ns, path="/api/devices", headers=headers)
            self.tag = dict((k.lower(), v) for k, v in fields.items()).get("etag", self.tag)

    def stop(self):
        self.stopped.set()
        self.thread.join()


def periodic_cycle(pid):
    """Waits for the tool's next periodic cycle and follows it: (CPU of the
    whole cycle, CPU of its info pass), in seconds."""
    assert wait_until(lambda: listener_open(pid), CYCLE_LIMIT, 0.005), "no periodic cycle"
    start = cpu_seconds(pid)
    time.sleep(WINDOW - 0.1)
    window_end = cpu_seconds(pid)
    assert wait_until(lambda: not listener_open(pid), 40, 0.01), "the cycle did not end"
    end = cpu_seconds(pid)
    return end - start, end - window_end


def wrk_cost(ns, url, seconds):
    """wrk with one connection per request: (requests, CPU seconds of wrk)."""
    proc = subprocess.Popen(["ip", "netns", "exec", ns, "wrk", "-t1", "-c32", f"-d{seconds}s",
                             "-H", "Connection: close", url],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # ip netns exec execs wrk in the same process: wait4 gives wrk's own usage.
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    out = proc.stdout.read()
    found = re.search(r"(\d+) requests in", out)
    assert found, out
    return int(found.group(1)), usage.ru_utime + usage.ru_stime, out


def timed_get(ns, path, headers=()):
    """curl's time from the request to the last byte, and the status."""
    out = subprocess.run(["ip", "netns", "exec", ns, "curl", "-s", "-o", "/dev/null",
                          "-w", "%{http_code} %{time_total}", *[a for h in headers
                                                                for a in ("-H", h)],
                          f"http://127.0.0.1:{PORT}{path}"],
                         capture_output=True, text=True, check=True).stdout.split()
    return float(out[1]), int(out[0])


def health_tag(ns):
    status, fields, _ = request(ns, path="/api/health")
    assert status == 200
    return {k.lower(): v for k, v in fields.items()}["etag"]


def page_read(ns, tag):
    """The page's read of the health document after the cycles, with `tag`
    (the document's before them), at each poll until the tool's document
    moves: (s from the request to the last byte of the 200, status)."""
    deadline = time.monotonic() + 30
    while True:
        took, status = timed_get(ns, "/api/health", [f"If-None-Match: {tag}"])
        if status != 304:
            return took, status
        assert time.monotonic() < deadline, "the health document did not move"
        time.sleep(PAGE_POLL)


def health_cost(ns, pid, tag):
    """GET /api/health after the cycles: (s of the page's read, of a 304, of
    a cached 200, tool CPU s of the page's read, RSS kB after them, devices
    listed)."""
    cpu = cpu_seconds(pid)
    fresh, status = page_read(ns, tag)
    cpu = cpu_seconds(pid) - cpu
    assert status == 200
    # A record that stamps a device seen may move the document between the
    # two reads; the 304 is then owed to the next tag.
    for _ in range(3):
        status, fields, body = request(ns, path="/api/health")
        tag = {k.lower(): v for k, v in fields.items()}["etag"]
        not_modified, status = timed_get(ns, "/api/health", [f"If-None-Match: {tag}"])
        if status == 304:
            break
    assert status == 304
    cached, status = timed_get(ns, "/api/health")
    assert status == 200
    return fresh, not_modified, cached, cpu, rss_kb(pid), len(json.loads(body)["devices"])


def health_after_one_change(ns, pid, ip):
    """GET /api/health after one device changed: a sweep of one controller's
    address stores its details again. (s from the request to the last byte
    on a fresh connection, tool CPU s of that GET)."""
    status, _, body = request(ns, "POST", "/api/sweep", body=json.dumps([ip]).encode())
    assert status == 200, body
    assert json.loads(body)["found"] == 1, body
    cpu = cpu_seconds(pid)
    took, status = timed_get(ns, "/api/health")
    cpu = cpu_seconds(pid) - cpu
    assert status == 200
    return took, cpu


def test_periodic_cycles_beside_wrk(lab):
    tool_ns, _ = fleet(lab, COUNT, info="nginx", body=REAL_INFO_BODY)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    settle(tool_ns, COUNT, timeout=120)
    assert wait_until(lambda: not listener_open(pid), 60, 0.05)
    tag = health_tag(tool_ns)
    poller = Poller(tool_ns, pid)
    # Cycles started while the fleet settled leave some details younger
    # than 20 s, so the first periodic cycle may ask only the rest; from the
    # second on every periodic cycle asks every controller (a fetch that
    # misses its limit before nginx answers is not in nginx's log, so the
    # count may fall short of the fleet on a busy machine). Those are timed.
    cycles = []
    try:
        for i in range(MEASURED + 1):
            served = requests_served(lab.info_log)
            cycle, info = periodic_cycle(pid)
            fetched = requests_served(lab.info_log) - served
            if i > 0 or fetched >= COUNT * 0.99:
                cycles.append((cycle, info, fetched))
            if len(cycles) == MEASURED:
                break
    finally:
        poller.stop()
    rss = rss_kb(pid)
    with open(f"/proc/{pid}/status") as f:
        hwm = int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))
    health = health_cost(tool_ns, pid, tag)
    doc = document(tool_ns)
    changed, changed_cpu = health_after_one_change(tool_ns, pid, doc["devices"][0]["ip"])
    build = "release" if RELEASE else "sanitized"
    print(f"\n[info cost] {build} build, load average {load_average()}, {COUNT} controllers")
    for i, (cycle, info, fetched) in enumerate(cycles, 1):
        print(f"[info cost] periodic cycle {i}: CPU {cycle:.3f} s, info pass {info:.3f} s for "
              f"{fetched} fetches ({info / max(fetched, 1) * 1e6:.1f} us each)")
    print(f"[info cost] RSS as the last cycle ends (its health refresh running) {rss} kB, "
          f"peak {hwm} kB")
    fresh, not_modified, cached, cpu, rss_after, entries = health
    print(f"[info cost] GET /api/health ({entries} devices): first after the cycles "
          f"{fresh * 1e3:.2f} ms (tool CPU {cpu * 1e3:.2f} ms), 304 {not_modified * 1e3:.2f} ms, "
          f"cached 200 {cached * 1e3:.2f} ms; RSS once the cycle's end has published it "
          f"{rss_after} kB ({rss_after - rss:+d} kB)")
    print(f"[info cost] GET /api/health after one device changed (a sweep of its address): "
          f"{changed * 1e3:.2f} ms (tool CPU {changed_cpu * 1e3:.2f} ms)")
    requests, wrk_cpu, out = wrk_cost(tool_ns, "http://10.89.1.1/json/info", WRK_SECONDS)
    per_request = wrk_cpu / requests
    print(f"[info cost] wrk -t1 -c32 -H 'Connection: close': {requests} requests, CPU "
          f"{wrk_cpu:.3f} s ({per_request * 1e6:.1f} us each)")
    for cycle, info, fetched in cycles:
        print(f"[info cost] per controller against wrk per request: cycle "
              f"{cycle / COUNT / per_request:.2f}, info pass {info / max(fetched, 1) / per_request:.2f}")

    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    assert all(d["online"] and d["version"] for d in doc["devices"])
    assert len(doc["devices"]) == COUNT
    for cycle, info, fetched in cycles:
        # Every controller asked again, nearly all served within the limit.
        assert fetched >= COUNT * 0.5, (fetched, COUNT)
        ratio = cycle / COUNT / per_request
        assert ratio <= CYCLE_VS_WRK_GOAL * (1 if RELEASE else DEV_FACTOR), ratio
    if RELEASE and COUNT <= 10000:
        # After two cycles and their own end work: the health document of
        # the last one encoded (the page's first read finds it so and
        # encodes nothing) and the freed pages given back.
        assert rss_after <= RSS_GOAL_KB, (rss, rss_after)
    assert entries == COUNT
    if RELEASE:
        for took in (fresh, not_modified, cached, changed):
            assert took <= HEALTH_GOAL * max(1, COUNT / 10000), (fresh, not_modified, cached,
                                                                 changed)
