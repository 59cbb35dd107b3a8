"""What the lab tests share: the links between the tool's namespace and its
peers, the devices document and waiting on it, the scan cycle seen from
/proc, the simulated controllers (fake_info.py, fake_mdns.py, fleets of
them, the hostile names flood), process figures, and the wrk, nginx and
Chromium peers. The fixtures built on them are in conftest.py.

Durations come from the environment so that scripts/perf can run the same
tests for longer against the release build:
    CORVALITE_PERF_SECONDS   length of the wrk run (default 8)
    CORVALITE_FLOOD_SECONDS  length of the malformed-datagram flood (default 8)
    CORVALITE_FLOOD_RATE     datagrams a second (default 10000)
    CORVALITE_PERF_CYCLES    info passes timed against faulty controllers (default 2)
and the scale tests (tests/lab/test_scale.py) their sizes:
    CORVALITE_SCALE_COUNTS   controllers of each well-behaved fleet (default "1000")
    CORVALITE_SCALE_FLEET    real controllers known during the names flood (default 100)
    CORVALITE_NAMES_RATE     new instance names a second from the hostile host (default 10000)
    CORVALITE_NAMES_SECONDS  length of the names flood (default 3)
    CORVALITE_NAMES_PER_DATAGRAM  names in each of its datagrams; a list runs one
                             flood for each (default "10")
    CORVALITE_NOFILE_COUNT   controllers under an open-files limit of 1,024 (default 1500)
    CORVALITE_PAGE_COUNT     devices drawn by Chromium; 0 skips that test (default 0)
Every figure is printed; run pytest with -s to see them."""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import threading
import time

import pytest

from fake_mdns import Fake
from lab import connect, request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The test-only driver of the info pass (tests/tools/info_probe.cpp).
INFO_PROBE = os.environ.get("CORVALITE_INFO_PROBE",
                            os.path.join(ROOT, "build", "dev", "tests", "info_probe"))

# The two ends of the `pair` fixture's link (conftest.py).
TOOL_IP, PEER_IP = "10.77.0.1", "10.77.0.2"
# The two ends of routed_pair's link.
ROUTED_TOOL_IP, ROUTED_PEER_IP = "10.88.0.1", "10.88.0.2"
# The controllers' own addresses: a block local to the peer namespace (on its
# loopback), routed there from the tool's namespace. Nothing else knows it.
CONTROLLER_NET = "10.89.0.0/16"
TICKS = os.sysconf("SC_CLK_TCK")
# A scan cycle: 6 s of queries; the last pause ends at about 6.6 s.
CYCLE = 6.6

# Chromium as every lab test and scripts/lab start it: headless on a machine
# without a GPU or a sandbox, and asking nothing of the network but the tool.
CHROMIUM = "/usr/bin/chromium"
CHROMIUM_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync"]
# playwright-core from the browser tests' own packages (scripts/setup).
BROWSER_DIR = os.path.join(ROOT, "tests", "browser")

LIVING = {"name": "Living Room", "service": "_corvalite._tcp.local", "host": "lr-1.local",
          "port": 80, "txt": ["mac=aabbccddeeff", "v=2.0"], "ip": "10.77.0.21"}


def env_number(name, default):
    value = os.environ.get(name)
    return type(default)(value) if value else default


def env_numbers(name, default):
    """A comma-separated list of integers, e.g. "1000,5000"."""
    value = os.environ.get(name) or default
    return [int(x) for x in value.split(",") if x.strip()]


def controller_ip(i):
    return f"10.89.{i // 250 + 1}.{i % 250 + 1}"


def controllers(count, service="_corvalite._tcp.local"):
    return [{"name": f"Controller {i:04d}", "service": service, "host": f"ctl-{i:04d}.local",
             "port": 80, "txt": [f"mac=02000{i:07x}"], "ip": controller_ip(i)}
            for i in range(count)]


def routed_pair(lab):
    """The tool's namespace and a peer namespace on one veth link,
    ROUTED_TOOL_IP and ROUTED_PEER_IP; the peer also owns CONTROLLER_NET,
    reachable from the tool through the link."""
    tool_ns, peer_ns = lab.netns("tool"), lab.netns("peer")
    lab.link(tool_ns, ROUTED_TOOL_IP + "/24", peer_ns, ROUTED_PEER_IP + "/24")
    subprocess.run(["ip", "-n", peer_ns, "addr", "add", CONTROLLER_NET, "dev", "lo"], check=True)
    subprocess.run(["ip", "-n", tool_ns, "route", "add", CONTROLLER_NET, "via", ROUTED_PEER_IP],
                   check=True)
    return tool_ns, peer_ns


def start_fake_info(lab, ns, servers, **options):
    """fake_info.py in `ns` with `servers` and the other keys of its
    configuration (`workers`, `backlog`, `gates`); it ends when the lab closes."""
    path = os.path.join(lab.tmp, f"info-{time.monotonic_ns()}.json")
    with open(path, "w") as f:
        json.dump({"servers": servers, **options}, f)
    # Thousands of controllers are thousands of open connections at once.
    proc = lab.exec(ns, "/usr/bin/python3", os.path.join(HERE, "fake_info.py"), path,
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                    preexec_fn=_all_open_files)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def fake_seen(proc):
    """What a fake_info.py process saw, once its stdin closes: its
    connections, and the most open at once."""
    out, _ = proc.communicate(timeout=60)
    return json.loads(out)


def _all_open_files():
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def chromium_launch():
    """playwright-core's launch options for Chromium, as JSON: a node script
    run by a lab test takes them as an argument."""
    return json.dumps({"executablePath": CHROMIUM, "headless": True, "args": CHROMIUM_ARGS})


def playwright_missing():
    return not os.path.isdir(os.path.join(BROWSER_DIR, "node_modules", "playwright-core"))


def open_files_limit(pid):
    """(soft, hard) limit of open files of process `pid`."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    raise LookupError("no open-files line")


def limited_binary(lab, soft, hard, binary=None):
    """A wrapper that starts the tool with the open-files limit (soft, hard);
    the tool keeps the wrapper's process id (each step execs the next)."""
    binary = binary or os.environ["CORVALITE_BIN"]
    path = os.path.join(lab.tmp, f"nofile-{soft}-{hard}")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nexec prlimit --nofile={soft}:{hard} -- "{binary}" "$@"\n')
    os.chmod(path, 0o755)
    return path


INFO_BODY = json.dumps({"name": "Strip", "ver": "0.15.0", "mac": "a1b2c3d4e5f6", "brand": "WLED",
                        "product": "FOSS", "leds": {"count": 300},
                        "wifi": {"bssid": "02:00:00:00:00:01", "rssi": -61, "signal": 78,
                                 "channel": 6},
                        "uptime": 86400, "freeheap": 150000})

# A reply of a real controller's size and shape (about 900 bytes): the same
# values as INFO_BODY among the fields the tool skips (segments, usermods,
# the file system, reset reasons), as the firmware sends it, compact.
REAL_INFO_BODY = json.dumps({
    "ver": "0.15.0", "vid": 2412100,
    "leds": {"count": 300, "pwr": 412, "fps": 42, "maxpwr": 850, "maxseg": 32, "bootps": 0,
             "seglc": [1], "lc": 1, "rgbw": False, "wv": 0, "cct": 0},
    "str": False, "name": "Strip", "udpport": 21324, "simplifiedui": False, "live": False,
    "liveseg": -1, "lm": "", "lip": "", "ws": 1, "fxcount": 187, "palcount": 71, "cpalcount": 0,
    "maps": [{"id": 0}],
    "wifi": {"bssid": "02:00:00:00:00:01", "rssi": -61, "signal": 78, "channel": 6, "ap": False},
    "fs": {"u": 12, "t": 983, "pmt": 1767225600},
    "ndc": 1, "arch": "esp32", "core": "v3.3.6-16-gcc5440f6a2", "clock": 240, "flash": 4,
    "lwip": 0, "freeheap": 150000, "uptime": 86400, "time": "2026-6-1, 14:03:07", "opt": 79,
    "brand": "WLED", "product": "FOSS", "mac": "a1b2c3d4e5f6", "ip": "10.89.0.1",
    "u": {"Temperature": [21.5, "\u00b0C"], "Estimated current": [412, "mA"],
          "Uptime": ["1 day", ""], "Signal strength": [78, "% (-61 dBm)"]},
    "psram": 0, "freepsram": 0, "resetReason0": "Software reset",
    "resetReason1": "Software reset"}, separators=(",", ":"))


ANSWER_GAP = 0.0005
# Above this many controllers, one answer takes the responder a second or
# more to build (15 s at 10,000 on a busy machine): it falls behind the queries.
PREBUILT_FROM = 1000


def fleet(lab, count, gap=None, info="fake", body=INFO_BODY):
    """`count` controllers announced by one responder in the peer namespace,
    each answering /json/info on its own address; returns (tool_ns, peer_ns).
    `gap` spaces the responder's answer datagrams (default ANSWER_GAP).
    `info` "nginx" has nginx answer /json/info instead of fake_info.py: one
    Python process misses the 2-second limit of thousands of fetches at once
    on a busy machine, and then measures itself rather than the tool."""
    tool_ns, peer_ns = routed_pair(lab)
    if info == "nginx":
        lab.info_log = nginx_info(lab, peer_ns, body).access_log
    else:
        start_fake_info(lab, peer_ns, [{"host": "0.0.0.0", "port": 80, "routes": {
            "/json/info": {"kind": "json", "body": body}}}])
    # Real controllers answer a query each after its own short delay; one
    # responder for all of them spreads its answer datagrams likewise.
    # Answers of a large fleet are built once, before the responder is ready.
    Fake(lab, peer_ns, ROUTED_PEER_IP, controllers(count),
         gap=ANSWER_GAP if gap is None else gap,
         prebuilt=count > PREBUILT_FROM)
    return tool_ns, peer_ns


def simulated_controllers(lab, ns, count):
    """`count` controllers announced from `ns` (every third one pre-2.0), whose
    details carry no name of their own, so that each keeps its instance name."""
    if count <= 0:
        return []
    body = json.dumps({"ver": "0.15.0", "brand": "Corvalite", "product": "Strip",
                       "leds": {"count": 300}})
    start_fake_info(lab, ns, [{"host": "0.0.0.0", "port": 80, "routes": {
        "/json/info": {"kind": "json", "body": body}}}])
    instances = controllers(count)
    for i, inst in enumerate(instances):
        if i % 3 == 2:
            inst.update(name=f"WLED-Strip {i:02d}", service="_wled._tcp.local")
    Fake(lab, ns, ROUTED_PEER_IP, instances)
    return instances


def document(ns):
    status, _, body = request(ns, path="/api/devices")
    assert status == 200
    return json.loads(body)


def by_id(doc):
    return {d["id"]: d for d in doc["devices"]}


def wait_for(ns, pred, timeout, pause=0.1):
    """The first document for which pred holds; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        doc = document(ns)
        if pred(doc):
            return doc
        if time.monotonic() > deadline:
            devices = doc["devices"]
            if len(devices) > 20:
                doc = (f"{len(devices)} devices ({sum(1 for x in devices if x['version'])} "
                       f"with details), scanning {doc['scanning']}")
            pytest.fail(f"timed out; last document: {doc}")
        time.sleep(pause)


def wait_until(pred, timeout, pause=0.01):
    """Whether pred came to hold within timeout seconds."""
    deadline = time.monotonic() + timeout
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(pause)
    return True


def scan_done_after(ns, last_scan, timeout=CYCLE + 3):
    """The first document of a cycle that ended after `last_scan`."""
    return wait_for(ns, lambda d: d["lastScan"] > last_scan and not d["scanning"], timeout)


def cycle_end(pid, timeout, beside=None):
    """Waits until the running cycle has closed its listener (after its info
    pass); returns the moment. `beside` is called on every check."""
    def ended():
        if beside:
            beside()
        return not listener_open(pid)
    assert wait_until(ended, timeout, 0.02), "the cycle did not end"
    return time.monotonic()


# The tool ends itself 30 s after the last poll of its document, and a cycle
# on a loaded machine can take about that long: a conditional poll this often
# while one runs keeps the tool up, at the cost of a 304 (or of one document
# when it changed).
KEEP_ALIVE_PERIOD = 10.0


class KeepAlive:
    """Polls the document with If-None-Match every KEEP_ALIVE_PERIOD seconds
    when called, as an open page would."""

    def __init__(self, ns):
        self.ns = ns
        _, fields, _ = request(ns, path="/api/devices")
        self.tag = dict((k.lower(), v) for k, v in fields.items()).get("etag")
        self.last = time.monotonic()

    def __call__(self):
        if time.monotonic() - self.last < KEEP_ALIVE_PERIOD:
            return
        headers = {"If-None-Match": self.tag} if self.tag else {}
        _, fields, _ = request(self.ns, path="/api/devices", headers=headers)
        self.tag = dict((k.lower(), v) for k, v in fields.items()).get("etag", self.tag)
        self.last = time.monotonic()


def next_cycle(ns, pid, timeout):
    """Runs one cycle from POST /api/scan to its end, waiting at most
    `timeout` seconds for the end and keeping the tool up meanwhile; returns
    its CPU time."""
    keep_alive = KeepAlive(ns)
    before = cpu_seconds(pid)
    assert request(ns, "POST", "/api/scan")[0] == 204
    assert wait_until(lambda: listener_open(pid), 5, 0.005), "no cycle started"
    cycle_end(pid, timeout, keep_alive)
    return cpu_seconds(pid) - before


def settle(ns, count, timeout=60):
    """Waits until `count` devices have an address and details, asking for a
    cycle whenever none runs: the single Python process that plays every
    controller misses some 2-second limits on a busy machine, and a later
    pass asks those again."""
    deadline = time.monotonic() + timeout
    while True:
        doc = document(ns)
        if sum(1 for d in doc["devices"] if d["ip"] and d["version"]) == count:
            return doc
        if time.monotonic() > deadline:
            pytest.fail(f"not settled; {len(doc['devices'])} devices, "
                        f"{sum(1 for x in doc['devices'] if x['version'])} with details")
        if not doc["scanning"]:
            request(ns, "POST", "/api/scan")
        time.sleep(0.5)


def names_flood(lab, ns, rate, seconds, per_datagram=1):
    """mdns_flood.py in its "names" mode in `ns`, sending from ROUTED_PEER_IP:
    `rate` never-seen instance names a second for `seconds`. Returns the
    process; its last line of output is the JSON summary."""
    path = os.path.join(lab.tmp, f"names-{time.monotonic_ns()}.json")
    with open(path, "w") as f:
        json.dump({"mode": "names", "address": ROUTED_PEER_IP, "rate": rate,
                   "seconds": seconds, "per_datagram": per_datagram}, f)
    proc = lab.exec(ns, "/usr/bin/python3", os.path.join(HERE, "mdns_flood.py"), path,
                    stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


class CurlPoller:
    """curl polling `url` inside `ns` every `pause` seconds, each poll on a
    fresh connection, as a browser reads (curl is no slower at it): with
    `conditional`, If-None-Match names the last tag received, as the page
    does. `stop()` ends it and gives one (status, seconds to the first byte,
    seconds to the last) per poll."""

    def __init__(self, lab, ns, url, conditional=True, pause=0.05):
        tag = os.path.join(lab.tmp, f"etag-{time.monotonic_ns()}")
        open(tag, "w").close()
        etag = f"--etag-compare {tag} --etag-save {tag}" if conditional else ""
        script = (f"while :; do curl -s -o /dev/null --max-time 15 {etag} "
                  f"-w '%{{http_code}} %{{time_starttransfer}} %{{time_total}}\\n' {url}; "
                  f"sleep {pause}; done")
        self.proc = lab.exec(ns, "bash", "-c", script, stdout=subprocess.PIPE, text=True,
                             start_new_session=True)

    def stop(self):
        os.killpg(self.proc.pid, signal.SIGTERM)
        out, _ = self.proc.communicate(timeout=10)
        polls = []
        for line in out.splitlines():
            fields = line.split()
            if len(fields) == 3:
                polls.append((int(fields[0]), float(fields[1]), float(fields[2])))
        return polls


def requests_served(path):
    """Lines in an nginx access log: the requests it has answered."""
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))]


class PeakRSS(threading.Thread):
    """The highest resident size of process `pid`, sampled every `period`
    seconds until `halt` is set or the process ends."""

    def __init__(self, pid, period=0.02):
        super().__init__(daemon=True)
        self.pid, self.period, self.peak = pid, period, 0
        self.halt = threading.Event()

    def run(self):
        while not self.halt.wait(self.period):
            try:
                self.peak = max(self.peak, rss_kb(self.pid))
            except (FileNotFoundError, ProcessLookupError):
                return


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def listener_open(pid):
    """Whether the tool holds a socket on port 5353: its multicast listeners
    live from a cycle's start to the end of that cycle's info pass."""
    with open(f"/proc/{pid}/net/udp") as f:
        return any(line.split()[1].endswith(":14E9") for line in f.readlines()[1:])


def udp_receive_drops(pid):
    """Datagrams the kernel dropped for want of socket buffer space, in the
    namespace of process `pid`."""
    with open(f"/proc/{pid}/net/snmp") as f:
        lines = [line.split() for line in f if line.startswith("Udp:")]
    return int(dict(zip(lines[0][1:], lines[1][1:]))["RcvbufErrors"])


def growth_kb(samples):
    """How much the resident size grew over a run: the highest sample of the
    last third against the highest of the first third (after the warm-up that
    the caller leaves out). A leak shows as a steady climb; allocator noise
    as ups and downs within the same range."""
    third = max(1, len(samples) // 3)
    return max(samples[-third:]) - max(samples[:third])


def udp_datagrams_sent(pid):
    """UDP datagrams sent in the namespace of process `pid` so far."""
    with open(f"/proc/{pid}/net/snmp") as f:
        lines = [line.split() for line in f if line.startswith("Udp:")]
    return int(dict(zip(lines[0][1:], lines[1][1:]))["OutDatagrams"])


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def sanitized(binary):
    """True for a build with a sanitizer runtime (the dev and tsan trees),
    whose memory figures say little about the release build's."""
    out = subprocess.run(["nm", "-D", binary], capture_output=True, text=True).stdout
    return "__asan_init" in out or "__tsan_init" in out


def thread_sanitized(binary):
    """True for the ThreadSanitizer build, whose run time and memory grow
    with every lock, thread and access it watches."""
    out = subprocess.run(["nm", "-D", binary], capture_output=True, text=True).stdout
    return "__tsan_init" in out


# --- wrk and nginx ---------------------------------------------------------

WRK_RESULT = re.compile(r"Requests/sec:\s+([\d.]+)")


def wrk(lab, ns, url, seconds, connections=8, threads_=2):
    """One wrk run inside `ns`: (requests a second, total requests, errors,
    non-2xx replies, the whole output)."""
    proc = lab.exec(ns, "wrk", "-t", str(threads_), "-c", str(connections), "-d", f"{seconds}s",
                    "--timeout", "5s", "--latency", url,
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out, _ = proc.communicate(timeout=seconds + 30)
    rate = float(WRK_RESULT.search(out).group(1))
    total = int(re.search(r"(\d+) requests in", out).group(1))
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    errors = sum(int(x) for x in m.groups()) if m else 0
    m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    non2xx = int(m.group(1)) if m else 0
    return rate, total, errors, non2xx, out


NGINX_CONF = """\
user root;
worker_processes {workers};
pid {dir}/nginx.pid;
error_log {dir}/error.log;
daemon off;
events {{ worker_connections 256; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    types {{ application/json json; }}
    server {{
        listen 127.0.0.1:{port};
        root {dir}/www;
        location /api/ {{ default_type application/json; add_header Cache-Control no-store; }}
    }}
}}
"""


NGINX_INFO_CONF = """\
user root;
worker_processes 2;
worker_rlimit_nofile 40000;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
daemon off;
events {{ worker_connections 20000; }}
http {{
    access_log {dir}/access.log;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    server {{
        listen 80 backlog=8192;
        root {dir}/www;
        location = /json/info {{ default_type application/json; }}
    }}
}}
"""


def nginx_info(lab, ns, body, ready_at=ROUTED_PEER_IP):
    """nginx answering /json/info with `body` on port 80 of every address of
    `ns` (the controllers' block included); it ends when the lab closes. Its
    access log (`.access_log` of the process returned) counts the fetches.
    `ready_at` is an address of `ns` on which it is awaited."""
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    d = os.path.join(lab.tmp, f"nginx-info-{time.monotonic_ns()}")
    os.makedirs(os.path.join(d, "www", "json"))
    with open(os.path.join(d, "www", "json", "info"), "w") as f:
        f.write(body)
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_INFO_CONF.format(dir=d))
    # A listen backlog past the namespace's default of 4,096.
    subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-qw", "net.core.somaxconn=8192"],
                   check=True)
    proc = lab.exec(ns, binary, "-e", os.path.join(d, "error.log"), "-p", d, "-c", conf,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True, preexec_fn=_all_open_files)
    proc.access_log = os.path.join(d, "access.log")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with connect(ns, port=80, host=ready_at, timeout=1):
                return proc
        except OSError:
            time.sleep(0.05)
    pytest.fail("nginx did not start: " + open(os.path.join(d, "error.log")).read())


# Where nginx serves a document beside the tool, in the tool's namespace.
NGINX_PORT = 8088


def nginx(lab, ns, document_bytes, port=NGINX_PORT, workers=2):
    """nginx inside `ns` on 127.0.0.1:`port`, serving `document_bytes` at
    /api/devices; it ends when the lab closes."""
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    d = os.path.join(lab.tmp, "nginx")
    os.makedirs(os.path.join(d, "www", "api"))
    with open(os.path.join(d, "www", "api", "devices"), "wb") as f:
        f.write(document_bytes)
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(dir=d, port=port, workers=workers))
    proc = lab.exec(ns, binary, "-e", os.path.join(d, "error.log"), "-p", d, "-c", conf,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with connect(ns, port=port, timeout=1):
                return proc
        except OSError:
            time.sleep(0.05)
    pytest.fail("nginx did not start: " + open(os.path.join(d, "error.log")).read())
