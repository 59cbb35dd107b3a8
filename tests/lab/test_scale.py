"""The tool at scale: thousands of well-behaved controllers, a hostile host
that names ever-new instances, an open-files limit of 1,024 under thousands
of info fetches, and the page drawing 10,000 devices.

In the suite (dev build) the sizes are small and the bounds loose: every
controller found in the first cycle and nearly all detailed by it, nothing
off by a factor.
`scripts/perf --only scale` runs the same tests on the release build with the
sizes of docs/PERFORMANCE.md ("Scale") and holds the release goals. Sizes come
from the environment (see helpers.py); every figure is printed (pytest -s)
on lines starting with [scale], [names], [nofile] or [page]."""

import json
import math
import os
import statistics
import subprocess
import time

import pytest

from helpers import (BROWSER_DIR, NGINX_PORT, CurlPoller, PeakRSS, chromium_launch, controllers,
                     cpu_seconds, cycle_end, document, env_number, env_numbers, fleet,
                     limited_binary, listener_open, load_average, names_flood, next_cycle, nginx,
                     open_files_limit, percentile, playwright_missing, requests_served, rss_kb,
                     sanitized, settle, thread_sanitized, udp_datagrams_sent, wait_until)
from lab import PORT, connect, request

RELEASE = not sanitized(os.environ["CORVALITE_BIN"])
BUILD = "release" if RELEASE else "sanitized"
# Under ThreadSanitizer the same sizes take several times as long again; the
# suite runs these tests on the ASan build and leaves the tsan tree out.
pytestmark = pytest.mark.skipif(
    thread_sanitized(os.environ["CORVALITE_BIN"]),
    reason="scale sizes are for the release and ASan builds")

COUNTS = env_numbers("CORVALITE_SCALE_COUNTS", "1000")
FLEET = env_number("CORVALITE_SCALE_FLEET", 100)
NAMES_RATE = env_number("CORVALITE_NAMES_RATE", 10000)
NAMES_SECONDS = env_number("CORVALITE_NAMES_SECONDS", 3.0)
NAMES_PER_DATAGRAM = env_numbers("CORVALITE_NAMES_PER_DATAGRAM", "10")
NOFILE_COUNT = env_number("CORVALITE_NOFILE_COUNT", 1500)
PAGE_COUNT = env_number("CORVALITE_PAGE_COUNT", 0)

WINDOW = 6.0
# From a cycle's start to the end of its info pass: the 6-second window, a
# pass of 2-second fetches (a few rounds of them under a low open-files
# limit) and a slow machine's margin.
CYCLE_LIMIT = 40.0
# The most devices the table holds, as the README promises: "at most 20,000
# devices", whatever a host names.
TABLE_BOUND = 20_000
GETS = 20
# Share of the controllers detailed by the first cycle on the sanitized build
# (all of them on the release build, up to FIRST_PASS_ALL controllers). An
# info pass that runs out of descriptors at 1,024 details about two thirds
# of 1,500.
DEV_DETAILED_SHARE = 0.9
FIRST_PASS_ALL = 5000
# Cycles after the first that may still fetch missing details.
EXTRA_CYCLES = 2
# Quiet cycles timed (one more is tried if a pass fetched in one).
QUIET_CYCLES = 2

# Release goals.
QUIET_CPU_GOAL = 0.5          # s of CPU per quiet cycle, up to 10,000 controllers
GET_CPU_GOAL = 0.005          # s of CPU per GET of /api/devices, up to 10,000 devices
POLL_P99_GOAL = 0.050         # s per GET of /api/devices while the names flood runs
FIRST_SCREEN_GOAL = 0.300     # s from the document's arrival to the first cards, 10,000 devices
# Loose bounds of the sanitized build (ASan+UBSan runs about ten times slower
# and holds freed memory back): they catch what is off by a factor.
QUIET_CPU_PER_1000_DEV = 4.0
GET_CPU_PER_1000_DEV = 0.5
POLL_P99_DEV = 3.0
# Resident size: at rest, and per device with its details (the table, the
# host index, the encoded document and the allocator's slack), with room
# above what the release build was measured to hold (docs/PERFORMANCE.md,
# "Figures behind the code's limits").
RSS_BASE_KB = (16 if RELEASE else 256) * 1024
RSS_PER_DEVICE_KB = 8 if RELEASE else 48
# The whole resident size while a host floods the table to its bound of
# 20,000 devices, most of them named and never heard of again (release):
# about 2 kB a device, with the document and its copies.
FLOOD_PEAK_GOAL_KB = 48 * 1024
FLOOD_BOUND = 20000
# One device in the document: its keys and typical values are about 250 bytes.
DOC_BYTES_PER_DEVICE = 600
# What one flood device takes in the document (about 238 bytes): the size of
# the file nginx serves beside the tool.
NGINX_BYTES_PER_DEVICE = 240
# The query datagrams of one cycle (src/discovery/scan.cpp and follow_ups.h;
# the README: 4,000 names a pass, no query over 1,472 bytes): 6 passes in the
# 6-second window, the first asking each question in one class and the other
# five in two; per class a pass sends the two service pointers in one
# datagram, then at most 4,000 follow-up names packed into datagrams of 1,472
# bytes. Each name of the flood is asked by an ANY question: its labels and
# a type and class of 2 bytes each, after the query's 12-byte header.
PASSES = 6
CLASS_SETS = 1 + 2 * (PASSES - 1)
FOLLOW_UPS_PER_PASS = 4000
QUERY_PAYLOAD = 1472
FLOOD_NAME = "flood 0000000._corvalite._tcp.local"
# One later pass to spare, so that the check speaks of the bound on names and
# not of the pass schedule (test_scan_schedule.py holds that): asking every
# unresolved name instead sends five times as many once the table is full.
QUERY_MARGIN_PASSES = 1


def query_datagrams_bound(name=FLOOD_NAME):
    """The most query datagrams one cycle sends while every unresolved
    device is named like `name`, on one interface."""
    question = sum(1 + len(label.encode()) for label in name.split(".")) + 1 + 4
    follow_ups = math.ceil(FOLLOW_UPS_PER_PASS / ((QUERY_PAYLOAD - 12) // question))
    return (CLASS_SETS + 2 * QUERY_MARGIN_PASSES) * (1 + follow_ups)


def addressed(doc):
    return sum(1 for d in doc["devices"] if d["ip"])


def detailed(doc):
    return sum(1 for d in doc["devices"] if d["ip"] and d["version"])


def first_cycle(tool, ns, count):
    """Follows the first cycle from the tool's start: seconds until every
    controller has an address, and until every one has details (None if not
    within the cycle); the document at the cycle's end."""
    pid = tool.proc.pid
    # A poll costs the tool, and this process, some CPU: polls far apart once
    # the addresses are in, so that they do not slow the info pass.
    fast, slow = (0.05, 0.25) if count <= 1000 else (0.2, 0.5)
    t_addr = t_detail = None
    deadline = time.monotonic() + CYCLE_LIMIT
    while time.monotonic() < deadline:
        try:
            doc = document(ns)
        except OSError:
            if tool.wait(2) is None:  # still running: not an exit in progress
                raise
            pytest.fail(f"the tool ended with status {tool.proc.poll()}: "
                        + tool.stderr.decode(errors="replace")[-1500:])
        now = time.monotonic() - tool.started
        if t_addr is None and addressed(doc) >= count:
            t_addr = now
        if t_detail is None and detailed(doc) >= count:
            t_detail = now
        if doc["lastScan"] and not listener_open(pid):
            last = document(ns)
            if t_detail is None and detailed(last) >= count:
                t_detail = time.monotonic() - tool.started  # at most this
            return t_addr, t_detail, last
        time.sleep(fast if t_addr is None else slow)
    pytest.fail("the first cycle did not end")


def timed_get(ns, headers=None, timeout=15):
    """One GET of the document on a fresh connection, read into one buffer
    (lab.request joins its chunks, which costs this process tens of
    milliseconds for a document of megabytes): (status, headers, body,
    seconds to the last byte, seconds to the first)."""
    extra = "".join(f"{k}: {v}\r\n" for k, v in (headers or {}).items())
    t = time.monotonic()
    with connect(ns, timeout=timeout) as s:
        s.sendall(f"GET /api/devices HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n"
                  f"Connection: close\r\n{extra}\r\n".encode())
        data = bytearray()
        chunk = bytearray(1 << 20)
        first = None
        while True:
            n = s.recv_into(chunk)
            if not n:
                break
            first = first or time.monotonic() - t
            data += chunk[:n]
    took = time.monotonic() - t
    head, _, body = bytes(data).partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {k.strip().lower(): v.strip() for k, _, v in (x.partition(":") for x in lines[1:])}
    return int(lines[0].split()[1]), fields, body, took, first or took


def get_costs(ns, pid, n=GETS, headers=None):
    """CPU (s, of the tool) and median wall time (s) of one GET of the
    document, over `n` GETs one after another; the last reply."""
    walls = []
    before = cpu_seconds(pid)
    for _ in range(n):
        status, fields, body, took, _ = timed_get(ns, headers)
        walls.append(took)
    return (cpu_seconds(pid) - before) / n, statistics.median(walls), (status, fields, body)


@pytest.mark.parametrize("count", COUNTS)
def test_well_behaved_fleet(lab, count, monkeypatch):
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=8")
    tool_ns, _ = fleet(lab, count, info="nginx")
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    t_addr, t_detail, doc = first_cycle(tool, tool_ns, count)
    first_cpu = cpu_seconds(pid)
    found, with_details = addressed(doc), detailed(doc)
    extra = 0
    while detailed(document(tool_ns)) < count and extra < EXTRA_CYCLES:
        next_cycle(tool_ns, pid, CYCLE_LIMIT)
        extra += 1
    # Quiet cycles: every controller known, details fresh (under 20 s old),
    # so discovery alone. A cycle whose pass fetched anyway (details turned
    # 20 s old after extra cycles) is left out of the figure.
    quiet, fetched = [], []
    for _ in range(QUIET_CYCLES + 1):
        served = requests_served(lab.info_log)
        cpu = next_cycle(tool_ns, pid, CYCLE_LIMIT)
        fetched.append(requests_served(lab.info_log) - served)
        if fetched[-1] == 0:
            quiet.append(cpu)
        if len(quiet) == QUIET_CYCLES:
            break
    after = document(tool_ns)
    rss = rss_kb(pid)
    get_cpu, get_wall, (status, hdrs, body) = get_costs(tool_ns, pid)
    assert status == 200
    line = (f"GET /api/devices CPU {get_cpu * 1000:.1f} ms, wall median {get_wall * 1000:.1f} ms "
            f"({len(body)} bytes)")
    if "etag" in hdrs:
        c304, w304, (s304, _, _) = get_costs(tool_ns, pid,
                                             headers={"If-None-Match": hdrs["etag"]})
        line += f"; with If-None-Match: {s304}, CPU {c304 * 1000:.2f} ms, wall {w304 * 1000:.1f} ms"
    print(f"\n[scale] {BUILD} build, load average {load_average()}, {count} controllers")
    print(f"[scale] {count}: all with an address {t_addr and round(t_addr, 2)} s after start, "
          f"all with details {t_detail and round(t_detail, 2)} s (first cycle: {found} "
          f"addressed, {with_details} detailed; {extra} more cycles for the rest)")
    print(f"[scale] {count}: CPU first cycle (with start-up) {first_cpu:.2f} s, quiet cycles "
          f"{', '.join(f'{c:.2f}' for c in quiet)} s (fetches in the cycles after: "
          f"{', '.join(map(str, fetched))}); RSS {rss} kB")
    print(f"[scale] {count}: {line}")

    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    assert len(doc["devices"]) == count
    assert found == count, f"first cycle: {found} of {count} addressed"
    # The pass handles every reply on one thread: under sanitizers on a busy
    # machine the last replies of a thousand miss their 2-second limit. Past
    # FIRST_PASS_ALL, the one nginx that plays every controller on this
    # machine's two shared cores answered 6,800 to 10,000 of 10,000 fetches
    # within the limit, depending on the load. The next cycles ask those again (checked below).
    if RELEASE and count <= FIRST_PASS_ALL:
        assert with_details == count, f"first cycle: {with_details} of {count} detailed"
    elif not RELEASE:
        assert with_details >= count * DEV_DETAILED_SHARE, \
            f"first cycle: {with_details} of {count} detailed"
    assert t_addr is not None and t_addr < WINDOW + 2, t_addr
    assert all(d["online"] and d["version"] for d in after["devices"])
    assert quiet, f"no cycle without an info pass: fetches {fetched}"
    quiet_limit = QUIET_CPU_GOAL if RELEASE else QUIET_CPU_PER_1000_DEV * max(1, count / 1000)
    assert max(quiet) <= quiet_limit, f"goal: CPU per quiet cycle <= {quiet_limit} s: {quiet}"
    get_limit = GET_CPU_GOAL if RELEASE else GET_CPU_PER_1000_DEV * max(1, count / 1000)
    assert get_cpu <= get_limit, f"goal: CPU per GET <= {get_limit * 1000} ms: {get_cpu * 1000} ms"
    assert rss <= RSS_BASE_KB + count * RSS_PER_DEVICE_KB, rss


def poll_summary(polls):
    """One line on (status, first byte, last byte) polls."""
    if not polls:
        return "none"
    total = [p[2] for p in polls]
    first = [p[1] for p in polls]
    ms = lambda xs, p: percentile(xs, p) * 1000  # noqa: E731
    return (f"{len(polls)} polls ({sum(p[0] == 304 for p in polls)} answered 304), last byte "
            f"p50 {statistics.median(total) * 1000:.1f} ms, p99 {ms(total, 99):.1f} ms, "
            f"max {max(total) * 1000:.1f} ms; first byte p99 {ms(first, 99):.1f} ms")


@pytest.mark.parametrize("per_datagram", NAMES_PER_DATAGRAM)
def test_names_flood_keeps_the_table_bounded(lab, per_datagram, monkeypatch):
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=8")
    tool_ns, peer_ns = fleet(lab, FLEET, info="nginx")
    real = {c["name"].lower() + "._corvalite._tcp.local" for c in controllers(FLEET)}
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    pid = tool.proc.pid
    settle(tool_ns, FLEET)
    cycle_end(pid, CYCLE_LIMIT)
    rss_before = rss_kb(pid)
    peak = PeakRSS(pid, 0.05)
    peak.start()
    # Side by side: nginx in the same namespace serving as many bytes as the
    # document holds at the table's bound, fetched whole at every poll.
    nginx(lab, tool_ns, b" " * (TABLE_BOUND * NGINX_BYTES_PER_DEVICE), NGINX_PORT)

    # The flood runs inside the cycle's window, while its listeners hear the group.
    cpu_before = cpu_seconds(pid)
    # Only the tool sends UDP in its namespace (the pollers and nginx speak TCP).
    sent_before = udp_datagrams_sent(pid)
    assert request(tool_ns, "POST", "/api/scan")[0] == 204
    assert wait_until(lambda: listener_open(pid), 5, 0.005), "no cycle started"
    flood = names_flood(lab, peer_ns, NAMES_RATE, NAMES_SECONDS, per_datagram)
    pollers = [CurlPoller(lab, tool_ns, f"http://127.0.0.1:{PORT}/api/devices"),
               CurlPoller(lab, tool_ns, f"http://127.0.0.1:{NGINX_PORT}/api/devices",
                          conditional=False)]
    summary = json.loads(flood.communicate(timeout=NAMES_SECONDS + 60)[0].splitlines()[-1])
    polls, nginx_polls = (p.stop() for p in pollers)
    cycle_end(pid, timeout=120)
    cpu_flood = cpu_seconds(pid) - cpu_before
    sent_flood = udp_datagrams_sent(pid) - sent_before
    status, _, body = request(tool_ns, path="/api/devices")
    flooded = json.loads(body)

    # The next cycle: the known controllers answer and stay online.
    started_ms = int(time.time() * 1000)
    sent_before = udp_datagrams_sent(pid)
    quiet_cpu = next_cycle(tool_ns, pid, CYCLE_LIMIT)
    sent_next = udp_datagrams_sent(pid) - sent_before
    peak.halt.set()
    peak.join()
    after = {d["id"]: d for d in document(tool_ns)["devices"]}
    stale = [i for i in real if i not in after or not after[i]["online"]
             or after[i]["lastSeen"] < started_ms]

    print(f"\n[names] {BUILD} build, load average {load_average()}; {FLEET} controllers known; "
          f"sent {summary['names']} new names in {summary['seconds']:.1f} s "
          f"({summary['rate']:.0f}/s, {summary['datagrams']} datagrams of {per_datagram})")
    print(f"[names] devices after the flood {len(flooded['devices'])} (bound {TABLE_BOUND}), "
          f"document {len(body)} bytes; RSS before {rss_before} kB, peak {peak.peak} kB; CPU of "
          f"the flooded cycle {cpu_flood:.2f} s, of the next cycle {quiet_cpu:.2f} s; known "
          f"controllers not updated by the next cycle: {len(stale)}")
    grown = (peak.peak - rss_before) * 1024 / max(len(flooded["devices"]) - FLEET, 1)
    print(f"[names] peak against the goal: {peak.peak} kB (goal {FLOOD_PEAK_GOAL_KB} kB at "
          f"{FLOOD_BOUND} devices, release); {grown:.0f} bytes a flooded device")
    print(f"[names] query datagrams sent (one interface, 6 passes a cycle, 11 of them "
          f"for the services): flooded cycle {sent_flood}, next cycle {sent_next} "
          f"(bound {query_datagrams_bound()})")
    print(f"[names] polls during the flood, as the page polls: {poll_summary(polls)}")
    print(f"[names]   those answered 200 (a changed document): "
          f"{poll_summary([p for p in polls if p[0] == 200])}")
    print(f"[names]   those answered 304 (nothing to encode or send): "
          f"{poll_summary([p for p in polls if p[0] == 304])}")
    print(f"[names] nginx, {TABLE_BOUND * NGINX_BYTES_PER_DEVICE} bytes whole at every poll, "
          f"side by side: {poll_summary(nginx_polls)}")

    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    assert status == 200
    assert summary["names"] > TABLE_BOUND, "the flood must name more instances than the table holds"
    assert len(flooded["devices"]) <= TABLE_BOUND, \
        f"goal: at most {TABLE_BOUND} devices, whatever a host names: {len(flooded['devices'])}"
    assert len(body) <= TABLE_BOUND * DOC_BYTES_PER_DEVICE, len(body)
    assert not stale, f"goal: known controllers keep updating; {len(stale)} did not"
    for cycle, sent in (("flooded", sent_flood), ("next", sent_next)):
        assert sent <= query_datagrams_bound(), \
            f"{cycle} cycle: {sent} query datagrams, bound {query_datagrams_bound()}"
    assert peak.peak - rss_before <= TABLE_BOUND * RSS_PER_DEVICE_KB, (rss_before, peak.peak)
    if RELEASE and len(flooded["devices"]) <= FLOOD_BOUND:
        assert peak.peak <= FLOOD_PEAK_GOAL_KB, \
            f"goal: at most {FLOOD_PEAK_GOAL_KB} kB while the table fills: {peak.peak} kB"
    assert polls and all(p[0] in (200, 304) for p in polls), polls
    limit = POLL_P99_GOAL if RELEASE else POLL_P99_DEV
    latency = percentile([p[2] for p in polls], 99)
    assert latency <= limit, f"goal: p99 of a poll during the flood <= {limit * 1000} ms"


def _hard_limit():
    import resource
    return resource.getrlimit(resource.RLIMIT_NOFILE)[1]


@pytest.mark.parametrize("hard", [1024, _hard_limit()], ids=["hard-1024", "hard-raisable"])
def test_open_files_limit_of_1024(lab, hard, monkeypatch):
    """With the soft limit at 1,024 every controller gets its details in the
    first cycle: the pass holds no more fetches open than the limit allows
    (hard limit 1,024 too), or the tool first raises its soft limit to the
    hard one."""
    if hard <= 1024 and _hard_limit() <= 1024:
        pytest.skip("the hard limit here is 1,024: the first case covers it")
    monkeypatch.setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=8")
    tool_ns, _ = fleet(lab, NOFILE_COUNT, info="nginx")
    tool = lab.tool(tool_ns, limited_binary(lab, 1024, hard))
    assert tool.wait_listening()
    pid = tool.proc.pid
    limits = open_files_limit(pid)
    t_addr, t_detail, doc = first_cycle(tool, tool_ns, NOFILE_COUNT)
    print(f"\n[nofile] {BUILD} build, load average {load_average()}; open files limit 1024:{hard}, "
          f"the tool's {limits[0]}:{limits[1]}; {NOFILE_COUNT} controllers: {addressed(doc)} "
          f"addressed, {detailed(doc)} detailed in the first cycle (all details "
          f"{t_detail and round(t_detail, 2)} s after start)")
    assert tool.running(), tool.stderr.decode(errors="replace")[-4000:]
    assert limits[1] == hard
    if hard > 1024:
        assert limits[0] == hard, f"goal: the soft limit raised to the hard one at start: {limits}"
    least = NOFILE_COUNT if RELEASE else NOFILE_COUNT * DEV_DETAILED_SHARE
    assert detailed(doc) >= least, \
        f"goal: all {NOFILE_COUNT} detailed in the first cycle: {detailed(doc)}"


PAGE_SCRIPT = r"""
// Times come from the page's own clock: the first card drawn (and the frame
// after it) against the end of the first /api/devices reply, the same for
// the first card drawn from the whole document (the page may draw the head
// of a large one before the rest has come), and a search typed into #q
// until a card with the text is in the page.
import { createRequire } from 'node:module';
const { chromium } = createRequire(process.argv[2] + '/')('playwright-core');
const [, , , launch, url, search] = process.argv;
const browser = await chromium.launch(JSON.parse(launch));
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(() => {
    window.__card = null;
    window.__wholeCard = null;
    const seen = new MutationObserver(() => {
      if (window.__card === null && document.querySelector('.card')) {
        window.__card = performance.now();
        requestAnimationFrame(() => { window.__frame = performance.now(); });
      }
      if (window.__wholeCard !== null || !document.querySelector('.card:not([aria-setsize="-1"])')) return;
      window.__wholeCard = performance.now();
      seen.disconnect();
      requestAnimationFrame(() => { window.__wholeFrame = performance.now(); });
    });
    seen.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-setsize'] });
  });
  await page.goto(url);
  await page.waitForSelector('.card', { timeout: 60000 });
  await page.waitForFunction(() => window.__wholeFrame !== undefined, null, { timeout: 60000 });
  // The first document's end, in the window or in a worker that polls for
  // it, on one clock: each context's time origin plus its entry.
  const ends = [];
  for (const context of [page, ...page.workers()]) {
    ends.push(...await context.evaluate(() => performance.getEntriesByType('resource')
      .filter((e) => e.name.endsWith('/api/devices'))
      .map((e) => performance.timeOrigin + e.responseEnd)));
  }
  const first = await page.evaluate((docAt) => ({
    card: window.__card, frame: window.__frame, wholeFrame: window.__wholeFrame,
    docEnd: docAt === null ? null : docAt - performance.timeOrigin,
    cards: document.querySelectorAll('.card').length,
  }), ends.length ? Math.min(...ends) : null);
  const found = await page.evaluate(async (text) => {
    const q = document.getElementById('q');
    const t0 = performance.now();
    q.value = text;
    q.dispatchEvent(new Event('input', { bubbles: true }));
    const hit = () => [...document.querySelectorAll('.card')].some((c) => c.textContent.includes(text));
    while (!hit() && performance.now() - t0 < 10000) await new Promise((r) => requestAnimationFrame(r));
    return { ms: performance.now() - t0, hits: hit() };
  }, search);
  const visible = await page.locator('.card:visible').count();
  const hits = await page.locator('.card', { hasText: search }).count();
  console.log(JSON.stringify({ ...first, searchMs: found.ms, hits, visible,
                               count: await page.textContent('#count') }));
} finally {
  await browser.close();
}
"""


@pytest.mark.skipif(PAGE_COUNT <= 0, reason="CORVALITE_PAGE_COUNT sets the devices (scripts/perf)")
def test_page_draws_ten_thousand(lab):
    if playwright_missing():
        pytest.skip("tests/browser/node_modules missing (scripts/setup)")
    # Details without a name of their own: every card keeps its instance name.
    tool_ns, _ = fleet(lab, PAGE_COUNT, info="nginx", body=json.dumps(
        {"ver": "0.15.0", "brand": "Corvalite", "product": "Strip", "leds": {"count": 300}}))
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    _, _, doc = first_cycle(tool, tool_ns, PAGE_COUNT)
    assert len(doc["devices"]) == PAGE_COUNT
    last = f"Controller {PAGE_COUNT - 1:04d}"
    script = os.path.join(lab.tmp, "page.mjs")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT)
    out = subprocess.run(["ip", "netns", "exec", tool_ns, "node", script,
                          BROWSER_DIR, chromium_launch(), "http://127.0.0.1:47521/", last],
                         capture_output=True, text=True, timeout=180)
    assert out.returncode == 0, out.stderr[-3000:]
    got = json.loads(out.stdout.strip().splitlines()[-1])
    after_doc = (f"{got['frame'] - got['docEnd']:.0f} ms after the document's last byte, "
                 f"the whole list {got['wholeFrame'] - got['docEnd']:.0f} ms after it"
                 if got["docEnd"] is not None else "(no timing of the document)")
    print(f"\n[page] {BUILD} build, load average {load_average()}; {PAGE_COUNT} devices: first "
          f"cards in a frame {got['frame']:.0f} ms after navigation start, {after_doc} "
          f"({got['cards']} cards in the page); search for the last device "
          f"{got['searchMs']:.0f} ms ({got['hits']} found, {got['visible']} cards visible); "
          f"count shown: {got['count']!r}")
    assert got["hits"] >= 1 and got["visible"] == 1, got
    if RELEASE and got["docEnd"] is not None:
        assert got["frame"] - got["docEnd"] <= FIRST_SCREEN_GOAL * 1000, \
            f"goal: the first screen of cards within {FIRST_SCREEN_GOAL * 1000} ms of the document"
