"""Debian's mdnsd (troglobit's small embeddable responder) in a lab namespace.

The daemon runs in the foreground with its service files in a directory of
the lab, in a UTS and mount namespace of its own: its host name is private
and its pid file lands on a tmpfs over /run that only it sees. It never runs
in the machine's own network namespace, nor reads /etc/mdns.d.

What it shows: it ignores every question whose class is not exactly 1 (so
the unicast-response bit makes it deaf), matches names byte for byte (even
ASCII letter case counts), answers a PTR question with the PTR record alone
and an ANY question with one record straight back and the rest to the
group. Each service gets its own host, "<name>.local", on the interface's
address. It keeps TXT strings as key=value pairs in a hash table, so the
record holds them in an order of its own, not the file's.
"""

import os
import shutil
import subprocess


def service_file(svc):
    txt = "".join(f"txt {t}\n" for t in svc.get("txt", []))
    return f"name {svc['name']}\ntype {svc['type']}\nport {svc['port']}\n{txt}"


class Mdnsd:
    """One mdnsd in namespace `ns` publishing `services`; killed with the lab."""

    def __init__(self, lab, ns, services, interface="veth0", host="mdnsd-lab"):
        self.lab, self.ns, self.interface, self.hostname = lab, ns, interface, host
        self.dir = os.path.join(lab.tmp, f"mdns.d-{ns}")
        self.services = list(services)
        self.proc = None
        self._start()

    def _start(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        for i, svc in enumerate(self.services):
            with open(os.path.join(self.dir, f"s{i}.service"), "w") as f:
                f.write(service_file(svc))
        self.proc = self.lab.exec(
            self.ns, "unshare", "--uts", "--mount", "sh", "-c",
            f"hostname {self.hostname} && mount -t tmpfs tmpfs /run && "
            f"exec mdnsd -n -l err -i {self.interface} {self.dir}",
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _restart(self):
        self.proc.kill()
        self.proc.wait(timeout=5)
        self._start()

    # mdnsd reads its service files at start; a restart with one file more or
    # less is a service coming or going (it sends no goodbye).
    def add(self, svc):
        self.services.append(svc)
        self._restart()

    def remove(self, name):
        self.services = [s for s in self.services if s["name"] != name]
        self._restart()
