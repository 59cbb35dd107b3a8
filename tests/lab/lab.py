"""The lab: network namespaces joined by veth pairs, and the tool run inside one.

Every namespace and link is made here and removed again when the lab closes,
also when a test fails. Nothing here touches the machine's own network
namespace beyond creating and deleting namespaces.
"""

import contextlib
import ctypes
import itertools
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CLONE_NEWNET = 0x40000000
PORT = 47521
_libc = ctypes.CDLL(None, use_errno=True)
_counter = itertools.count()


def _run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


@contextlib.contextmanager
def inside(ns):
    """Switches this thread into namespace `ns` for the block.

    Sockets made inside the block belong to that namespace for good, so a
    test can talk to 127.0.0.1 of a lab namespace from the test process."""
    home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open(f"/var/run/netns/{ns}", os.O_RDONLY)
    try:
        if _libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns into " + ns)
        try:
            yield
        finally:
            if _libc.setns(home, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back home")
    finally:
        os.close(target)
        os.close(home)


class Lab:
    """A set of namespaces that lives as long as the `with` block."""

    def __init__(self):
        self.tag = f"cf{os.getpid()}x{next(_counter)}"
        self.namespaces = []
        self.processes = []
        self.tmp = tempfile.mkdtemp(prefix=self.tag + "-")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def netns(self, name=None):
        """A new namespace with its loopback up; returns its name."""
        ns = f"{self.tag}{name or len(self.namespaces)}"
        _run("ip", "netns", "add", ns)
        self.namespaces.append(ns)
        _run("ip", "-n", ns, "link", "set", "lo", "up")
        return ns

    def link(self, ns_a, addr_a, ns_b, addr_b, name_a="veth0", name_b="veth0"):
        """A veth pair between two namespaces, with an address (CIDR) on each end."""
        tmp_b = f"v{self.tag[-9:]}{len(self.namespaces)}"[:15]
        _run("ip", "-n", ns_a, "link", "add", name_a, "type", "veth", "peer", "name", tmp_b,
             "netns", ns_b)
        _run("ip", "-n", ns_b, "link", "set", tmp_b, "name", name_b)
        for ns, dev, addr in ((ns_a, name_a, addr_a), (ns_b, name_b, addr_b)):
            if addr:
                _run("ip", "-n", ns, "addr", "add", addr, "dev", dev)
            _run("ip", "-n", ns, "link", "set", dev, "up")

    def exec(self, ns, *args, **kwargs):
        """Starts a process inside `ns`; it is killed when the lab closes."""
        proc = subprocess.Popen(["ip", "netns", "exec", ns, *args], **kwargs)
        self.processes.append(proc)
        return proc

    def tool(self, ns, binary=None):
        """Starts the tool inside `ns`."""
        return Tool(self, ns, binary or os.environ["CORVALITE_BIN"])

    def close(self):
        for proc in self.processes:
            if proc.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, signal.SIGKILL) if _own_group(proc) else proc.kill()
                with contextlib.suppress(subprocess.TimeoutExpired):
                    proc.wait(timeout=5)
        for ns in self.namespaces:
            # Anything still running in the namespace goes with it.
            pids = _run("ip", "netns", "pids", ns, check=False).stdout.split()
            for pid in pids:
                with contextlib.suppress(ProcessLookupError, ValueError):
                    os.kill(int(pid), signal.SIGKILL)
            _run("ip", "netns", "del", ns, check=False)
        self.namespaces.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)


def _own_group(proc):
    try:
        return os.getpgid(proc.pid) == proc.pid
    except ProcessLookupError:
        return False


class Tool:
    """The tool running in a lab namespace, with a fake browser opener first on
    PATH that records every address it is given."""

    def __init__(self, lab, ns, binary):
        self.lab, self.ns = lab, ns
        self.dir = tempfile.mkdtemp(dir=lab.tmp)
        bindir = os.path.join(self.dir, "bin")
        os.mkdir(bindir)
        self.browser_log = os.path.join(self.dir, "browser.log")
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.browser_log}"\n')
        os.chmod(opener, 0o755)
        env = dict(os.environ, PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.stdout_path = os.path.join(self.dir, "stdout")
        self.stderr_path = os.path.join(self.dir, "stderr")
        self.started = time.monotonic()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = lab.exec(ns, binary, env=env, stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL)

    def wait(self, timeout):
        """The exit status, or None if still running after `timeout` seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.proc.poll() is None

    @property
    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    @property
    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def browser_calls(self):
        try:
            with open(self.browser_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_listening(self, timeout=10):
        """Waits until 127.0.0.1:PORT accepts connections in the namespace."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with connect(self.ns, timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False


def connect(ns, port=PORT, host="127.0.0.1", timeout=5):
    """A TCP connection to host:port inside namespace `ns`."""
    with inside(ns):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect((host, port))
    except OSError:
        s.close()
        raise
    return s


def read_response(s):
    """Reads one HTTP response from `s`: (status, headers dict lower-cased, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the headers ended")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), value.strip())
    length = int(headers.get("content-length", "0"))
    if status in (204, 304) or 100 <= status < 200:
        length = 0
    while len(rest) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        rest += chunk
    return status, headers, rest[:length]


def request(ns, method="GET", path="/", headers=None, body=b"", raw=None):
    """One request on a fresh connection; raw bytes are sent as they are."""
    with connect(ns) as s:
        if raw is None:
            hdrs = {"Host": f"127.0.0.1:{PORT}", "Connection": "close"}
            hdrs.update(headers or {})
            if body:
                hdrs["Content-Length"] = str(len(body))
            raw = f"{method} {path} HTTP/1.1\r\n".encode() + b"".join(
                f"{k}: {v}\r\n".encode() for k, v in hdrs.items() if v is not None) + b"\r\n" + body
        s.sendall(raw)
        return read_response(s)
