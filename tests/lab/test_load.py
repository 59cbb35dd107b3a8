"""The devices document under load: wrk against /api/devices with 1,000
controllers in the table while scan cycles run back to back. No error, no
crash, the table intact and the tool's memory flat. In the same run nginx
serves the same document as a static file in the same namespace, and the
throughput ratio is printed (run pytest with -s; scripts/perf runs this
against the release build for longer)."""

import os
import threading
import time

from lab import request
from perf_lab import (cpu_seconds, document, env_number, fleet, growth_kb, load_average,
                      nginx, rss_kb, sanitized, settle, wrk)

COUNT = 1000
SECONDS = env_number("CORVALITE_PERF_SECONDS", 8)
# Growth of the resident size allowed between the first and the last third
# of the run. A document (about 400 kB) or a device table kept per request or
# per cycle would pass it within seconds.
GROWTH_LIMIT_KB = 6 * 1024
NGINX_PORT = 8088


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
