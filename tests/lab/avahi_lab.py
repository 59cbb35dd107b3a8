"""avahi-daemon in a lab namespace, with its own configuration and static
service files.

`ip netns exec NS` bind-mounts /etc/netns/NS/* over /etc/*, which gives the
daemon of each namespace its own /etc/avahi. Its run directory is a tmpfs
private to the daemon's mount namespace, so that daemons in several
namespaces do not see each other's pid file. D-Bus is off unless asked for;
with it on, a private system bus runs in the same mount namespace and
`avahi-browse` can be run there through `run_in`.
"""

import os
import select
import shutil
import signal
import subprocess
import time
from xml.sax.saxutils import escape

CONF = """[server]
host-name={host}
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces={interfaces}
enable-dbus={dbus}
ratelimit-interval-usec=1000000
ratelimit-burst=10000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
[rlimits]
"""

SERVICE = """<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>{name}</name>
  <service>
    <type>{type}</type>
    <port>{port}</port>
{txt}
  </service>
</service-group>
"""


class Avahi:
    """One avahi-daemon in namespace `ns`; closed with the lab or by close()."""

    def __init__(self, lab, ns, host, services=(), interfaces="veth0", dbus=False):
        self.lab, self.ns = lab, ns
        self.etc = f"/etc/netns/{ns}"
        try:
            self._start(lab, ns, host, services, interfaces, dbus)
        except BaseException:
            self.close()
            raise

    def _start(self, lab, ns, host, services, interfaces, dbus):
        conf_dir = os.path.join(self.etc, "avahi")
        os.makedirs(os.path.join(conf_dir, "services"))
        with open(os.path.join(conf_dir, "avahi-daemon.conf"), "w") as f:
            f.write(CONF.format(host=host, interfaces=interfaces, dbus="yes" if dbus else "no"))
        self.files = {}
        for svc in services:
            self._write(svc)
        os.makedirs("/run/avahi-daemon", exist_ok=True)
        os.makedirs("/run/dbus", exist_ok=True)
        bus = ("mount -t tmpfs tmpfs /run/dbus && dbus-daemon --system --fork --nopidfile && "
               if dbus else "")
        self.proc = lab.exec(
            ns, "sh", "-c",
            "mount -t tmpfs tmpfs /run/avahi-daemon && " + bus +
            "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --debug",
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = b""
        if not self.wait_log(b"Server startup complete", 15):
            raise RuntimeError("avahi-daemon did not start: " + self.log.decode(errors="replace"))

    def _write(self, svc):
        path = os.path.join(self.etc, "avahi", "services", f"s{len(self.files)}.service")
        self.files[svc["name"]] = path
        txt = "\n".join(f"    <txt-record>{escape(t)}</txt-record>" for t in svc.get("txt", []))
        with open(path, "w") as f:
            f.write(SERVICE.format(name=escape(svc["name"]), type=svc["type"],
                                   port=svc["port"], txt=txt))

    def _reload(self, until):
        self.log = b""
        self.proc.send_signal(signal.SIGHUP)
        if not self.wait_log(until, 15):
            raise RuntimeError("avahi-daemon did not reload: " + self.log.decode(errors="replace"))

    def add(self, svc):
        """Publishes one more service; returns once it is established."""
        self._write(svc)
        self._reload(f'Service "{svc["name"]}"'.encode() + b" (" +
                     self.files[svc["name"]].replace(self.etc, "/etc").encode() +
                     b") successfully established")

    def remove(self, name):
        """Withdraws a service (avahi says goodbye for it)."""
        os.remove(self.files.pop(name))
        self._reload(b"Got SIGHUP, reloading.")

    def wait_log(self, text, timeout):
        deadline = time.monotonic() + timeout
        fd = self.proc.stderr.fileno()
        while text not in self.log and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                self.log += chunk
        return text in self.log

    def run_in(self, *args, **kwargs):
        """Runs a command in the daemon's network and mount namespaces."""
        return subprocess.run(["nsenter", "-t", str(self.proc.pid), "-n", "-m", *args], **kwargs)

    def close(self):
        if getattr(self, "proc", None) and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=5)
        shutil.rmtree(self.etc, ignore_errors=True)
