"""A multicast DNS responder made with python3-zeroconf, a third-party
library: it registers services and answers for them as the library does.

Run inside a lab namespace only:
    zeroconf_responder.py CONFIG.json
CONFIG holds
    {"address": "10.77.0.2",                 # the only interface address used
     "services": [SERVICE, ...]}
SERVICE is
    {"name": "Porch Light", "type": "_corvalite._tcp", "port": 80,
     "txt": ["a=b", "c"], "host": "Zeroconf-Lab"}   # host without ".local"
Prints "ready" once every service is registered (probed and announced).
Then reads commands, one JSON line each, and answers "ok" when done:
    {"add": SERVICE}       registers one more service
    {"remove": "NAME"}     unregisters a service (the library says goodbye)
Ends when its standard input closes.
"""

import json
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf


def txt_data(strings):
    """TXT record data as given, in order (the library would sort a dict)."""
    return b"".join(bytes([len(s)]) + s for s in (t.encode() for t in strings))


def service_info(svc, address):
    kind = svc["type"] + ".local."
    return ServiceInfo(kind, f"{svc['name']}.{kind}", port=svc["port"],
                       properties=txt_data(svc.get("txt", [])),
                       server=svc["host"] + ".local.",
                       addresses=[socket.inet_aton(address)])


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    zc = Zeroconf(interfaces=[cfg["address"]], ip_version=IPVersion.V4Only)
    registered = {}

    def add(svc):
        info = service_info(svc, cfg["address"])
        zc.register_service(info)
        registered[svc["name"]] = info

    for svc in cfg["services"]:
        add(svc)
    print("ready", flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        if "add" in command:
            add(command["add"])
        elif "remove" in command:
            zc.unregister_service(registered.pop(command["remove"]))
        print("ok", flush=True)
    zc.close()


if __name__ == "__main__":
    main()


class ZeroconfResponder:
    """The responder started in a lab namespace (used by the tests)."""

    def __init__(self, lab, ns, address, services):
        import os
        import subprocess
        path = os.path.join(lab.tmp, f"zeroconf-{ns}.json")
        with open(path, "w") as f:
            json.dump({"address": address, "services": list(services)}, f)
        self.proc = lab.exec(ns, "/usr/bin/python3", os.path.abspath(__file__), path,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("zeroconf responder did not start")

    def _command(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        if self.proc.stdout.readline().strip() != "ok":
            raise RuntimeError(f"zeroconf responder failed: {command}")

    def add(self, svc):
        self._command({"add": svc})

    def remove(self, name):
        self._command({"remove": name})
