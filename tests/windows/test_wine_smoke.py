"""Smoke test of corvalite-finder.exe under Wine.

Everything Wine runs lives in a network namespace made for this test (the
tool multicasts on every interface it finds): the wineserver, which owns the
sockets of every Wine process, is started inside it first, and the test makes
sure of that before the exe runs. HTTP requests are made with curl inside the
same namespace. The browser launch goes rundll32 -> url.dll -> winebrowser ->
xdg-open; a fake xdg-open on PATH records the address it was given.

Needs root (ip netns). CORVALITE_EXE names the exe; the Wine prefix and HOME
live beside it in the build tree."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "lab"))
from network_shape import check_shape  # noqa: E402

EXE = Path(os.environ.get("CORVALITE_EXE", ""))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
PORT = 47521
PAGE = f"http://127.0.0.1:{PORT}/"

FAKE_MDNS = Path(__file__).resolve().parent.parent / "lab" / "fake_mdns.py"
TOOL_IPS = ["10.77.0.1", "10.77.1.1"]
PEER_IP = "10.77.0.2"
MDNS_GROUP = "224.0.0.251"

START_LIMIT = 60.0   # seconds for a copy to answer its first request
EXIT_LIMIT = 15.0    # seconds for a copy to end after it was asked to


def netns_id(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino)


class Lab:
    """A network namespace with a wineserver of its own."""

    def __init__(self, work):
        self.name = f"cvwin{os.getpid()}"
        self.peer = self.name + "p"
        self.work = work
        build = EXE.parent.parent.parent
        self.env = {
            "PATH": f"{work / 'bin'}:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(build / "wine-home"),
            "WINEPREFIX": str(build / "wineprefix"),
            "WINEDEBUG": "-all",
            # No Mono or Gecko installer prompts in a fresh prefix.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LANG": "C.UTF-8",
        }
        self.browser_log = work / "browser.log"
        self.server = None

    def run(self, *argv, **kw):
        return self.run_in(self.name, *argv, **kw)

    def run_in(self, ns, *argv, **kw):
        return subprocess.run(["ip", "netns", "exec", ns, *argv], env=self.env, **kw)

    def spawn(self, *argv, stdout=subprocess.PIPE):
        return subprocess.Popen(["ip", "netns", "exec", self.name, *argv], env=self.env,
                                stdout=stdout, stderr=subprocess.DEVNULL)

    def up(self):
        (self.work / "bin").mkdir()
        fake = self.work / "bin" / "xdg-open"
        fake.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> {self.browser_log}\n')
        fake.chmod(0o755)
        Path(self.env["HOME"]).mkdir(parents=True, exist_ok=True)
        # The wineserver starts in the prefix, so it must exist already.
        Path(self.env["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)

        subprocess.run(["ip", "netns", "add", self.name], check=True)
        self.run("ip", "link", "set", "lo", "up", check=True)
        # The tool's namespace and a peer one for fake controllers, joined by
        # cv0 (two addresses, and a self-assigned one that does not count)
        # and cv1. The tool's cvd0 is down, so it does not count either.
        subprocess.run(["ip", "netns", "add", self.peer], check=True)
        self.run_in(self.peer, "ip", "link", "set", "lo", "up", check=True)
        self.run("ip", "link", "add", "cv0", "type", "veth", "peer", "name", "cv1",
                 "netns", self.peer, check=True)
        self.run("ip", "link", "add", "cvd0", "type", "veth", "peer", "name", "cvd1", check=True)
        for dev, addr in (("cv0", "10.77.0.1/24"), ("cv0", "10.77.1.1/24"),
                          ("cv0", "169.254.7.7/16"), ("cvd0", "10.78.0.1/24")):
            self.run("ip", "addr", "add", addr, "dev", dev, check=True)
        self.run("ip", "link", "set", "cv0", "up", check=True)
        for addr in ("10.77.0.2/24", "10.77.1.2/24"):
            self.run_in(self.peer, "ip", "addr", "add", addr, "dev", "cv1", check=True)
        self.run_in(self.peer, "ip", "link", "set", "cv1", "up", check=True)

        # A wineserver left over for this prefix could sit in another
        # namespace: end it, then start ours here, in the foreground.
        self.run(WINESERVER, "-k", stderr=subprocess.DEVNULL)
        # Lingers 30 s after its last client at most, should the test be killed.
        self.server = self.spawn(WINESERVER, "-f", "-p30", stdout=subprocess.DEVNULL)
        # The pid is that of "ip netns exec" until it has entered the
        # namespace and run the wineserver in its place.
        lab_ns = netns_id(f"/run/netns/{self.name}")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.server.poll() is None:
            if netns_id(f"/proc/{self.server.pid}/ns/net") == lab_ns:
                break
            time.sleep(0.05)
        assert self.server.poll() is None, "wineserver did not start"
        assert netns_id(f"/proc/{self.server.pid}/ns/net") == lab_ns, \
            "wineserver is not inside the lab namespace"
        self.run(WINE, "wineboot", "--init", check=True, timeout=300,
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def down(self):
        if self.server is not None:
            self.run(WINESERVER, "-k", stderr=subprocess.DEVNULL)
            try:
                self.server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        for ns in (self.name, self.peer):
            subprocess.run(["ip", "netns", "del", ns], check=False, stderr=subprocess.DEVNULL)

    def start_copy(self, exe=EXE, cwd=None):
        return subprocess.Popen(["ip", "netns", "exec", self.name, WINE, str(exe)], env=self.env,
                                cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def http(self, method, path, headers=()):
        """One request with curl inside the namespace: (status, headers, body)."""
        head, body = self.work / "head", self.work / "body"
        argv = ["curl", "-s", "-o", str(body), "-D", str(head), "-X", method,
                "--max-time", "10", "-w", "%{http_code}"]
        for h in headers:
            argv += ["-H", h]
        done = self.run(*argv, f"http://127.0.0.1:{PORT}{path}", capture_output=True, text=True)
        status = int(done.stdout or 0)
        fields = {}
        if head.exists():
            for line in head.read_text(errors="replace").splitlines()[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    fields[k.strip().lower()] = v.strip()
        data = body.read_bytes() if body.exists() else b""
        for f in (head, body):
            f.unlink(missing_ok=True)
        return status, fields, data

    def wait_serving(self, copy):
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            assert copy.poll() is None, f"copy ended early with status {copy.returncode}"
            if self.http("GET", "/")[0] == 200:
                return
            time.sleep(0.25)
        pytest.fail("the exe did not serve / in time")

    def document(self):
        status, _, body = self.http("GET", "/api/devices")
        assert status == 200
        return json.loads(body)

    def network(self):
        status, headers, body = self.http("GET", "/api/network")
        assert status == 200
        assert headers["content-type"].startswith("application/json")
        return json.loads(body)

    def wait_network(self, pred, timeout):
        return self._wait(self.network, pred, timeout, "network document")

    def wait_document(self, pred, timeout):
        return self._wait(self.document, pred, timeout, "document")

    @staticmethod
    def _wait(read, pred, timeout, what):
        """The first value of read() for which pred holds; fails after
        timeout seconds, naming the last one read."""
        deadline = time.monotonic() + timeout
        while True:
            value = read()
            if pred(value):
                return value
            if time.monotonic() > deadline:
                pytest.fail(f"timed out; last {what}: {value}")
            time.sleep(0.3)

    def start_fake(self, instances, **options):
        """A fake controller in the peer namespace; returns it and a function
        that gives every datagram it has heard."""
        log = self.work / f"fake-{time.monotonic_ns()}.jsonl"
        config = log.with_suffix(".json")
        config.write_text(json.dumps(dict(options, address=PEER_IP, instances=instances,
                                          log=str(log))))
        proc = subprocess.Popen(["ip", "netns", "exec", self.peer, "/usr/bin/python3",
                                 str(FAKE_MDNS), str(config)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        assert proc.stdout.readline().strip() == b"ready", "fake responder did not start"

        def heard():
            if not log.exists():
                return []
            return [json.loads(line) for line in log.read_text().splitlines(keepends=True)
                    if line.endswith("\n")]
        return proc, heard

    def browser_calls(self):
        return self.browser_log.read_text().splitlines() if self.browser_log.exists() else []

    def wait_browser_calls(self, count):
        deadline = time.monotonic() + 20
        while len(self.browser_calls()) < count and time.monotonic() < deadline:
            time.sleep(0.2)
        return self.browser_calls()


def end(copy):
    if copy.poll() is None:
        copy.kill()
    copy.wait()


@pytest.fixture(scope="module")
def lab():
    assert EXE.is_file(), f"CORVALITE_EXE does not name a file: {EXE}"
    if os.geteuid() != 0:
        pytest.fail("the Wine smoke test needs root for its network namespace")
    work = Path(tempfile.mkdtemp(prefix="cvwin"))
    the_lab = Lab(work)
    try:
        the_lab.up()
        yield the_lab
    finally:
        the_lab.down()
        shutil.rmtree(work, ignore_errors=True)


@pytest.fixture
def fake(lab):
    started = []

    def start(instances, **options):
        proc, heard = lab.start_fake(instances, **options)
        started.append(proc)
        return heard
    yield start
    for proc in started:
        end(proc)


@pytest.fixture
def running(lab):
    copy = lab.start_copy()
    try:
        lab.wait_serving(copy)
        yield copy
    finally:
        if copy.poll() is None:
            lab.http("POST", "/api/quit")
            try:
                copy.wait(timeout=EXIT_LIMIT)
            except subprocess.TimeoutExpired:
                pass
        end(copy)


# First in this file, so that no launch of an earlier copy can still be on
# its way: the start opens the browser exactly once, on the page address.
def test_browser_opens_on_the_page_address(lab):
    copy = lab.start_copy()
    try:
        lab.wait_serving(copy)
        lab.wait_browser_calls(1)
        time.sleep(2)
        assert lab.browser_calls() == [PAGE]
    finally:
        lab.http("POST", "/api/quit")
        end(copy)


def test_rundll32_beside_the_exe_is_not_run(lab):
    """A rundll32.exe planted in the exe's own folder (a downloads folder,
    say), which is also the current directory, is not what opens the page."""
    folder = lab.work / "downloads"
    folder.mkdir()
    marker = folder / "planted-ran"
    source = folder / "planted.c"
    source.write_text('#include <stdio.h>\nint main(void) {\n'
                      f'  FILE* f = fopen("Z:{marker}", "w");\n'
                      '  if (f) fclose(f);\n  return 0;\n}\n')
    subprocess.run(["x86_64-w64-mingw32-gcc", "-o", str(folder / "rundll32.exe"), str(source)],
                   check=True)
    shutil.copy(EXE, folder / EXE.name)
    before = len(lab.browser_calls())

    copy = lab.start_copy(folder / EXE.name, cwd=folder)
    try:
        lab.wait_serving(copy)
        calls = lab.wait_browser_calls(before + 1)
        assert calls[before:] == [PAGE]
        assert not marker.exists()
    finally:
        lab.http("POST", "/api/quit")
        end(copy)


def test_serves_the_page_and_the_devices_document(lab, running):
    status, headers, body = lab.http("GET", "/")
    assert status == 200
    assert headers["content-type"].startswith("text/html")
    assert body.lower().startswith(b"<!doctype html")

    status, headers, body = lab.http("GET", "/api/devices")
    assert status == 200
    assert headers["content-type"].startswith("application/json")
    json.loads(body)

    status, _, body = lab.http("GET", "/nothing-here")
    assert (status, body) == (404, b"404 page not found\n")


@pytest.mark.parametrize("headers", [
    ["Host: evil.example:47521"],
    ["Host: evil.example"],
    ["Origin: http://evil.example"],
], ids=["foreign host with port", "foreign host", "foreign origin"])
def test_foreign_host_or_origin_is_refused(lab, running, headers):
    for method, path in (("GET", "/api/devices"), ("POST", "/api/quit")):
        status, fields, body = lab.http(method, path, headers)
        assert (status, body) == (403, b"forbidden\n"), (method, path)
        assert fields["content-type"] == "text/plain; charset=utf-8"
    assert running.poll() is None, "a refused quit ended the process"


def test_second_copy_takes_over_and_quit_ends_it_with_status_0(lab):
    first = lab.start_copy()
    second = None
    try:
        lab.wait_serving(first)
        second = lab.start_copy()
        assert first.wait(timeout=START_LIMIT) == 0
        lab.wait_serving(second)
        assert second.poll() is None

        status, _, body = lab.http("POST", "/api/quit")
        assert (status, body) == (204, b"")
        assert second.wait(timeout=EXIT_LIMIT) == 0
        # Nothing on standard output from either copy: a GUI program has none.
        assert first.stdout.read() == b""
        assert second.stdout.read() == b""
    finally:
        end(first)
        if second is not None:
            end(second)


CONTROLLER = {"name": "Desk Lamp", "service": "_corvalite._tcp.local", "host": "desk.local",
              "port": 80, "txt": ["v=2.0"], "ip": PEER_IP}
CONTROLLER_ID = "desk lamp._corvalite._tcp.local"


@pytest.mark.parametrize("options", [
    {"additionals": True},
    {"answer": False, "announce_every": 1},
], ids=["answers to the query sockets", "announcements to the multicast listener"])
def test_finds_a_controller_through_the_windows_sockets(lab, fake, options):
    heard = fake([CONTROLLER], **options)
    copy = lab.start_copy()
    try:
        lab.wait_serving(copy)
        doc = lab.wait_document(
            lambda d: any(dev["id"] == CONTROLLER_ID and dev["ip"] for dev in d["devices"]), 20)
        device = next(dev for dev in doc["devices"] if dev["id"] == CONTROLLER_ID)
        assert (device["ip"], device["port"], device["online"]) == (PEER_IP, 80, True)
        # Both addresses of cv0, in order; not the self-assigned one, not the
        # down link, not loopback.
        assert doc["interfaces"] == [f"cv0 ({ip})" for ip in TOOL_IPS]
        # Each query socket sends from its own address, to the group, with
        # the time-to-live of 255 that setMulticastIF sets.
        queries = [h for h in heard() if h["src"] in TOOL_IPS]
        assert {h["src"] for h in queries} == set(TOOL_IPS)
        assert {(h["dst"], h["ttl"]) for h in queries} == {(MDNS_GROUP, 255)}
    finally:
        lab.http("POST", "/api/quit")
        end(copy)


def test_network_check_answers_with_what_wine_can_tell(lab, fake):
    """Wine reads no firewall settings, so they are unknown; its Network List
    Manager files every adapter as public, which the check takes as told.
    A controller heard on cv0 whose /json/info refuses gives one finding."""
    fake([CONTROLLER], additionals=True)
    copy = lab.start_copy()
    try:
        lab.wait_serving(copy)
        doc = lab.wait_document(lambda d: d["lastScan"] > 0 and not d["scanning"], 30)
        net = lab.wait_network(lambda n: n["details"]["asked"] == 1 and n["details"]["failed"], 10)
        check_shape(net, windows=True)
        assert net["lastScan"] == doc["lastScan"]
        assert [(i["name"], i["address"], i["prefix"]) for i in net["interfaces"]] == [
            ("cv0", ip, 24) for ip in TOOL_IPS]
        for i in net["interfaces"]:
            assert (i["query"], i["listener"]) == ({"ok": True}, {"ok": True}), i
            # The peer answers the second address from its own second one too.
            assert i["sent"] > 0 and i["received"] > 0 and i["hosts"] >= 1 and i["named"] == 1, i
        view = net["windows"]
        assert (view["blockRules"], view["unicastReplies"]) == (None, None), view
        assert "cv0" in {n["interface"] for n in view["networks"]}, view
        assert all(n["firewall"] is None for n in view["networks"]), view
        assert net["details"]["failed"] == [
            {"id": CONTROLLER_ID, "ip": PEER_IP, "reason": "refused"}]
        assert net["findings"] == [{"key": "no-details", "count": 1}]
        status, _, body = lab.http("POST", "/api/network")
        assert (status, body) == (405, b"GET only\n")
    finally:
        lab.http("POST", "/api/quit")
        end(copy)


FAKE_INFO = Path(__file__).resolve().parent.parent / "lab" / "fake_info.py"


def test_identify_sends_its_frames_through_the_windows_socket(lab):
    """A controller found by address answers /json/info and records the
    realtime datagrams it gets: the exe's identify reaches it, is confirmed,
    and every datagram is an indexed RGB frame with the 2-second timeout."""
    config = lab.work / "identify-info.json"
    config.write_text(json.dumps({"servers": [{
        "host": PEER_IP, "port": 80,
        "routes": {"/json/info": {"kind": "json", "body": json.dumps(
            {"name": "Desk Lamp", "ver": "0.15.0", "leds": {"count": 600}})}},
        "udp": {"port": 21324, "reception": "on"}}]}))
    fake = subprocess.Popen(["ip", "netns", "exec", lab.peer, "/usr/bin/python3", str(FAKE_INFO),
                             str(config)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    copy = lab.start_copy()
    try:
        assert fake.stdout.readline().strip() == "ready"
        lab.wait_serving(copy)
        sweep = lab.work / "sweep.json"
        sweep.write_text(json.dumps([PEER_IP]))
        done = lab.run("curl", "-s", "--max-time", "20", "-X", "POST", "--data-binary", f"@{sweep}",
                       f"http://127.0.0.1:{PORT}/api/sweep", capture_output=True, text=True)
        assert json.loads(done.stdout)["found"] == 1, done.stdout
        body = lab.work / "identify.json"
        body.write_text(json.dumps({"id": PEER_IP + ".address"}))
        started = time.monotonic()
        done = lab.run("curl", "-s", "--max-time", "20", "-X", "POST", "--data-binary", f"@{body}",
                       f"http://127.0.0.1:{PORT}/api/identify", capture_output=True, text=True)
        assert json.loads(done.stdout) == {"confirmed": True, "seconds": 10}, done.stdout
        time.sleep(max(0.0, started + 12.5 - time.monotonic()))
        out, _ = fake.communicate(input="", timeout=20)
        heard = [bytes.fromhex(d["hex"]) for d in json.loads(out)["udp"]]
        # 600 LEDs: two packets a send (489 + 111), about four sends a second.
        assert 2 * 36 <= len(heard) <= 2 * 41, len(heard)
        assert {(p[0], p[1], p[2] << 8 | p[3], len(p)) for p in heard} == {
            (4, 2, 0, 4 + 489 * 3), (4, 2, 489, 4 + 111 * 3)}
    finally:
        lab.http("POST", "/api/quit")
        end(copy)
        if fake.poll() is None:
            fake.kill()
            fake.wait()
