"""The devices document under load: wrk against /api/devices with 1,000
controllers in the table while scan cycles run back to back. No error, no
crash, the table intact and the tool's memory flat. In the same run nginx
serves the same document as a static file in the same namespace, and the
throughput ratio is printed (run pytest with -s; scripts/perf runs this
against the release build for longer)."""

import os
import resource
import subprocess
import threading
import time

from lab import request
from helpers import (NGINX_PORT, ROUTED_PEER_IP, cpu_seconds, document, env_number, fleet,
                     growth_kb, listener_open, load_average, nginx, percentile, routed_pair,
                     rss_kb, sanitized, settle, wrk)

COUNT = 1000
SECONDS = env_number("CORVALITE_PERF_SECONDS", 8)
# Growth of the resident size allowed between the first and the last third
# of the run. A document or a device table kept per request or per cycle
# would pass it within seconds (their sizes: docs/PERFORMANCE.md, "Figures
# behind the code's limits").
GROWTH_LIMIT_KB = 6 * 1024


class Sampler(threading.Thread):
    """Samples the tool's resident size every `period` seconds."""

    def __init__(self, pid, period=0.2):
        super().__init__(daemon=True)
        self.pid, self.period, self.samples = pid, period, []
        self.halt = threading.Event()

    def run(self):
        while not self.halt.wait(self.period):
            try:
                self.samples.append(rss_kb(self.pid))
            except (FileNotFoundError, ProcessLookupError):
                return


class Rescanner(threading.Thread):
    """Asks for a scan every `period` seconds; the tool's guard turns away
    those that come while a cycle runs, so cycles follow each other."""

    def __init__(self, ns, period=0.5):
        super().__init__(daemon=True)
        self.ns, self.period, self.statuses = ns, period, []
        self.halt = threading.Event()

    def run(self):
        while not self.halt.wait(self.period):
            self.statuses.append(request(self.ns, "POST", "/api/scan")[0])


def test_devices_document_under_load(lab, monkeypatch):
    # ASan holds freed memory back in a quarantine (256 MB by default), which
    # would read as growth; a small one keeps the figure about the tool.
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=8")
    tool_ns, _ = fleet(lab, COUNT)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    # Details in: the document has its full size from here on.
    first_scan = settle(tool_ns, COUNT)["lastScan"]

    sampler, rescanner = Sampler(pid), Rescanner(tool_ns)
    rescanner.start()
    time.sleep(1)  # the first cycle of the run under way before the figures
    rss_start, cpu_start = rss_kb(pid), cpu_seconds(pid)
    sampler.start()
    rate, total, errors, non2xx, out = wrk(lab, tool_ns, "http://127.0.0.1:47521/api/devices",
                                           SECONDS)
    sampler.halt.set()
    sampler.join()
    cpu_used = cpu_seconds(pid) - cpu_start
    rescanner.halt.set()
    rescanner.join()

    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    assert errors == 0 and non2xx == 0 and total > 0, out
    assert set(rescanner.statuses) == {204}
    after = document(tool_ns)
    assert len(after["devices"]) == COUNT
    assert after["lastScan"] > first_scan, "no cycle ended during the run"
    grown = growth_kb(sampler.samples)
    assert grown < GROWTH_LIMIT_KB, sampler.samples

    # The same document, served as a file by nginx in the same namespace.
    status, _, body = request(tool_ns, path="/api/devices")
    assert status == 200
    nginx(lab, tool_ns, body, NGINX_PORT)
    n_rate, n_total, n_errors, n_non2xx, n_out = wrk(
        lab, tool_ns, f"http://127.0.0.1:{NGINX_PORT}/api/devices", SECONDS)
    assert n_errors == 0 and n_non2xx == 0, n_out

    print(f"\n[load] {'sanitized' if sanitized(os.environ['CORVALITE_BIN']) else 'release'} "
          f"build, load average {load_average()}, document {len(body)} bytes, "
          f"{COUNT} devices, wrk -t2 -c8 -d{SECONDS}s")
    print(f"[load] tool:  {rate:.1f} req/s ({total} requests, 0 errors), CPU {cpu_used:.1f} s, "
          f"cycles requested {len(rescanner.statuses)}")
    print(f"[load] nginx: {n_rate:.1f} req/s ({n_total} requests)")
    print(f"[load] ratio tool/nginx {rate / n_rate:.2f}")
    print(f"[load] RSS kB start {rss_start}, min {min(sampler.samples)}, "
          f"max {max(sampler.samples)}, end {sampler.samples[-1]}, growth first->last third "
          f"{grown} kB ({len(sampler.samples)} samples)")


SCALE_COUNT = env_number("CORVALITE_SCALE_COUNT", 1000)
SCALE_GETS = 50


def timed_gets(ns, count, headers=None):
    """`count` GETs of the document on fresh connections: (seconds each,
    statuses, the last reply's headers)."""
    times, statuses, last = [], set(), {}
    for _ in range(count):
        t = time.monotonic()
        status, last, _ = request(ns, path="/api/devices", headers=headers)
        times.append(time.monotonic() - t)
        statuses.add(status)
    return times, statuses, last


def query_sockets_open(pid):
    """Whether the cycle's query sockets (on the link address, not on port
    5353) are open: they close when the query window ends."""
    want = "0100580A:"  # 10.88.0.1 as /proc writes it
    with open(f"/proc/{pid}/net/udp") as f:
        return any(line.split()[1].startswith(want) and not line.split()[1].endswith(":14E9")
                   for line in f.readlines()[1:])


def measured_cycle(ns, pid):
    """Starts a cycle and follows it in /proc only (polls of the document
    would add their own cost): (CPU of the query window, CPU of the whole
    cycle with its info pass)."""
    before = cpu_seconds(pid)
    assert request(ns, "POST", "/api/scan")[0] == 204
    deadline = time.monotonic() + 5
    while not listener_open(pid):
        assert time.monotonic() < deadline, "no cycle started"
        time.sleep(0.01)
    while query_sockets_open(pid):
        time.sleep(0.02)
    window = cpu_seconds(pid) - before
    while listener_open(pid):
        time.sleep(0.02)
    return window, cpu_seconds(pid) - before


def test_cycle_cpu_and_document_at_scale(lab):
    # SCALE_COUNT controllers (CORVALITE_SCALE_COUNT; perf runs use 10,000):
    # the CPU of a cycle once all are known, and a GET of the document
    # between cycles, whole and as a 304.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # every fetch at once
    try:
        tool_ns, _ = fleet(lab, SCALE_COUNT)
        tool = lab.tool(tool_ns)
        assert tool.wait_listening()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    pid = tool.proc.pid
    deadline = time.monotonic() + 60 + SCALE_COUNT // 100
    while True:
        doc = document(tool_ns)
        resolved = sum(1 for d in doc["devices"] if d["ip"])
        if resolved == SCALE_COUNT:
            break
        assert time.monotonic() < deadline, f"{resolved} of {SCALE_COUNT} resolved"
        if not doc["scanning"]:
            request(tool_ns, "POST", "/api/scan")
        time.sleep(1)
    while listener_open(pid):
        time.sleep(0.05)
    cycles = [measured_cycle(tool_ns, pid) for _ in range(2)]
    time.sleep(0.5)
    cpu_before = cpu_seconds(pid)
    whole, statuses, headers = timed_gets(tool_ns, SCALE_GETS)
    assert statuses == {200}
    tag = headers["etag"]
    same, statuses304, _ = timed_gets(tool_ns, SCALE_GETS, {"If-None-Match": tag})
    assert statuses304 == {304}, "no cycle runs: the document must not have changed"
    cpu_gets = cpu_seconds(pid) - cpu_before
    doc = document(tool_ns)
    detailed = sum(1 for d in doc["devices"] if d["version"])
    assert tool.running()
    ms = lambda xs, p: percentile(xs, p) * 1000  # noqa: E731
    print(f"\n[scale] {'sanitized' if sanitized(os.environ['CORVALITE_BIN']) else 'release'} "
          f"build, load average {load_average()}, {SCALE_COUNT} controllers ({detailed} with "
          f"details), document {headers['content-length']} bytes, RSS {rss_kb(pid)} kB")
    print("[scale] CPU per cycle, query window / whole cycle with its info pass: "
          + "; ".join(f"{w:.2f} / {c:.2f} s" for w, c in cycles))
    print(f"[scale] GET /api/devices, {SCALE_GETS} each, wall ms: whole p50 {ms(whole, 50):.1f} "
          f"p99 {ms(whole, 99):.1f}; 304 p50 {ms(same, 50):.1f} p99 {ms(same, 99):.1f}; tool CPU "
          f"for all {2 * SCALE_GETS}: {cpu_gets:.2f} s")


# Sends one answer per datagram (PTR, SRV, A) for COUNT instances to the
# multicast group, paced; run in the peer namespace only.
ANSWERS_SCRIPT = r"""
import socket, struct, sys, time
address, count, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def name(text):
    return b"".join(bytes([len(l)]) + l.encode() for l in text.split(".")) + b"\0"
def rr(owner, rtype, rdata):
    return owner + struct.pack("!HHIH", rtype, 1, 120, len(rdata)) + rdata
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
sock.bind((address, 5353))
start = time.monotonic()
for i in range(count):
    inst, host = f"Controller {i:05d}._corvalite._tcp.local", f"ctl-{i:05d}.local"
    body = rr(name("_corvalite._tcp.local"), 12, name(inst))
    body += rr(name(inst), 33, struct.pack("!HHH", 0, 0, 80) + name(host))
    body += rr(name(host), 1, bytes([10, 89, i // 250 + 1, i % 250 + 1]))
    sock.sendto(struct.pack("!6H", 0, 0x8400, 0, 3, 0, 0) + body, ("224.0.0.251", 5353))
    pause = start + (i + 1) / rate - time.monotonic()
    if pause > 0:
        time.sleep(pause)
print("sent", flush=True)
"""
DOCUMENT_COUNT = env_number("CORVALITE_DOCUMENT_COUNT", 2000)


def curl_times(lab, ns, count, status, tag=None):
    """`count` GETs of the document by curl on one kept-alive connection:
    the seconds each took, checking that each got `status`."""
    args = ["curl", "-s", "-w", "%{http_code} %{time_total}\\n"]
    if tag:
        args += ["-H", f"If-None-Match: {tag}"]
    for _ in range(count):
        args += ["-o", "/dev/null", "http://127.0.0.1:47521/api/devices"]
    proc = lab.exec(ns, *args, stdout=subprocess.PIPE, text=True)
    out, _ = proc.communicate(timeout=60)
    lines = [line.split() for line in out.splitlines()]
    assert len(lines) == count and {code for code, _ in lines} == {str(status)}, out
    return [float(t) for _, t in lines]


def test_document_get_with_many_devices(lab):
    # DOCUMENT_COUNT devices (CORVALITE_DOCUMENT_COUNT; perf runs use
    # 10,000), announced once during the first cycle: a GET of the document
    # afterwards, whole and as a 304, and what the tool spends on it.
    tool_ns, peer_ns = routed_pair(lab)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    deadline = time.monotonic() + 5
    while not listener_open(pid):
        assert time.monotonic() < deadline, "no cycle started"
        time.sleep(0.01)
    script = os.path.join(lab.tmp, "answers.py")
    with open(script, "w") as f:
        f.write(ANSWERS_SCRIPT)
    sender = lab.exec(peer_ns, "/usr/bin/python3", script, ROUTED_PEER_IP, str(DOCUMENT_COUNT), "4000",
                      stdout=subprocess.PIPE, text=True)
    assert sender.stdout.readline().strip() == "sent"
    while listener_open(pid):
        time.sleep(0.05)
    doc = document(tool_ns)
    assert sum(1 for d in doc["devices"] if d["ip"]) == DOCUMENT_COUNT
    time.sleep(0.5)
    _, headers, _ = request(tool_ns, path="/api/devices")
    cpu_before = cpu_seconds(pid)
    whole = curl_times(lab, tool_ns, SCALE_GETS, 200)
    same = curl_times(lab, tool_ns, SCALE_GETS, 304, headers["etag"])
    cpu_gets = cpu_seconds(pid) - cpu_before
    ms = lambda xs, p: percentile(xs, p) * 1000  # noqa: E731
    print(f"\n[document] {'sanitized' if sanitized(os.environ['CORVALITE_BIN']) else 'release'} "
          f"build, load average {load_average()}, {DOCUMENT_COUNT} devices, document "
          f"{headers['content-length']} bytes, RSS {rss_kb(pid)} kB")
    print(f"[document] GET with curl, one connection, {SCALE_GETS} each, wall ms: whole p50 {ms(whole, 50):.1f} "
          f"p99 {ms(whole, 99):.1f}; 304 p50 {ms(same, 50):.1f} p99 {ms(same, 99):.1f}; "
          f"tool CPU for all {2 * SCALE_GETS}: {cpu_gets:.3f} s")
