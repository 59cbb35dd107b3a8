"""A fake controller: a multicast DNS responder for a configurable set of
service instances, and a log of every query it hears.

Run inside a lab namespace only:
    fake_mdns.py CONFIG.json
CONFIG holds
    {"address": "10.0.0.2",          # this end's IPv4 address (the interface to use)
     "log": "/path/queries.jsonl",   # one JSON line per datagram heard (optional)
     "additionals": true,            # PTR answers carry SRV, TXT and A too
     "answer_a": true,               # answer A questions at all
     "answer": true,                 # answer questions at all
     "plain_class_only": false,      # ignore questions whose class is not exactly 1 (IN)
     "ascii_case": false,            # names match byte for byte but for ASCII letters;
                                     # else every letter matches either case
     "announce_every": 0,            # seconds between unsolicited multicast announcements
     "gap": 0,                       # seconds between the datagrams of one answer
     "delay": 0,                     # seconds before the first datagram of an answer
     "prebuilt": false,              # answers built once per question, those to the
                                     # service PTR questions before "ready" (zones of
                                     # thousands, whose answers take seconds to build)
     "instances": [{"name": "Living Room", "service": "_corvalite._tcp.local",
                    "host": "lr.local", "port": 80, "txt": ["a=b"], "ip": "10.0.0.2"}]}
SIGUSR1 silences the responder (it still logs), SIGUSR2 lets it answer again,
SIGHUP reads the instances from CONFIG again (and prints "reloaded").
Answers go by unicast to the asker's address and port when the question
carries the unicast-response bit (0x8000 of the class), else to the group.
Names are UTF-8 text used as raw labels (an instance name is one label,
whatever it holds), never IDNA-encoded.
"""

import json
import signal
import socket
import struct
import sys
import threading
import time

import dns.flags
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.rrset
from dns.rdtypes.ANY.PTR import PTR as PTRData
from dns.rdtypes.ANY.TXT import TXT as TXTData
from dns.rdtypes.IN.SRV import SRV as SRVData

GROUP = "224.0.0.251"
PORT = 5353
UNICAST_BIT = 0x8000
# Instances per answer datagram: keeps each datagram well under the link MTU.
PER_DATAGRAM = 6
IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
IP_TTL = getattr(socket, "IP_TTL", 2)
IN = dns.rdataclass.IN

silent = False


def _silence(*_):
    global silent
    silent = True


def _speak(*_):
    global silent
    silent = False


def rrset(owner, rdata, ttl=120):
    rs = dns.rrset.RRset(owner, dns.rdataclass.IN, rdata.rdtype)
    rs.add(rdata, ttl)
    return rs


def raw_name(*parts):
    """A name of raw UTF-8 labels: each part is one label, or several when
    it is a dotted service or host name."""
    labels = []
    for part, split in parts:
        labels.extend(part.split(".") if split else [part])
    return dns.name.Name([label.encode() for label in labels if label] + [b""])


def match_key(labels, ascii_case):
    """What two names must share to match: their bytes with ASCII letters
    folded, or their text with every letter folded."""
    raw = b".".join(label for label in labels if label)
    if ascii_case:
        return raw.lower()  # bytes.lower() folds A-Z only
    return raw.decode("utf-8", "replace").lower().encode()


class Zone:
    def __init__(self, cfg):
        self.additionals = cfg.get("additionals", True)
        self.answer_a = cfg.get("answer_a", True)
        self.ascii_case = cfg.get("ascii_case", False)
        self.instances = []
        # Match keys to the instances they name, so that a query with
        # hundreds of questions costs one look-up per question.
        self.by_service, self.by_full, self.by_host = {}, {}, {}
        for inst in cfg["instances"]:
            inst = dict(inst)
            inst["service_name"] = raw_name((inst["service"], True))
            inst["full"] = raw_name((inst["name"], False), (inst["service"], True))
            inst["host_name"] = raw_name((inst["host"], True))
            self.instances.append(inst)
            for index, name in ((self.by_service, inst["service_name"]),
                                (self.by_full, inst["full"]),
                                (self.by_host, inst["host_name"])):
                index.setdefault(self.key(name), []).append(inst)

    def key(self, name):
        return match_key(name.labels, self.ascii_case)

    def ptr(self, inst):
        return rrset(inst["service_name"], PTRData(IN, dns.rdatatype.PTR, inst["full"]))

    def srv(self, inst):
        return rrset(inst["full"],
                     SRVData(IN, dns.rdatatype.SRV, 0, 0, inst["port"], inst["host_name"]))

    def txt(self, inst):
        strings = [t.encode() for t in inst.get("txt", [])] or [b""]
        return rrset(inst["full"], TXTData(IN, dns.rdatatype.TXT, strings))

    def a(self, inst):
        return rrset(inst["host_name"], dns.rdata.from_text(IN, dns.rdatatype.A, inst["ip"]))

    def answer(self, qname, qtype):
        """Groups of (answers, additionals), one group per instance named."""
        q = self.key(qname)
        T = dns.rdatatype
        with_a = self.additionals and self.answer_a
        out = []
        if qtype in (T.PTR, T.ANY):
            for inst in self.by_service.get(q, []):
                extra = [self.srv(inst), self.txt(inst)] if self.additionals else []
                out.append(([self.ptr(inst)], extra + ([self.a(inst)] if with_a else [])))
        if qtype in (T.ANY, T.SRV, T.TXT):
            for inst in self.by_full.get(q, []):
                ans = ([self.srv(inst)] if qtype != T.TXT else []) + \
                      ([self.txt(inst)] if qtype != T.SRV else [])
                out.append((ans, [self.a(inst)] if with_a else []))
        if qtype in (T.A, T.ANY) and self.answer_a:
            for inst in self.by_host.get(q, []):
                out.append(([self.a(inst)], []))
        return out


def parse_query(data):
    """(id, [(name, type, class)]) of a query, or None for anything else."""
    if len(data) < 12 or data[2] & 0x80:
        return None
    try:
        msg = dns.message.from_wire(data, ignore_trailing=True)
    except Exception:
        return None
    # dnspython folds the class into an enum; the raw value is kept here.
    questions = []
    pos = 12
    for q in msg.question:
        _, pos = _skip_name(data, pos)
        qtype, qclass = struct.unpack_from("!HH", data, pos)
        pos += 4
        questions.append((q.name, qtype, qclass))
    return msg.id, questions


def _skip_name(data, pos):
    while True:
        n = data[pos]
        if n & 0xC0 == 0xC0:
            return None, pos + 2
        pos += 1
        if n == 0:
            return None, pos
        pos += n


def build(msg_id, groups):
    """Answer datagrams, a few instances each."""
    out = []
    for i in range(0, len(groups), PER_DATAGRAM):
        msg = dns.message.Message(id=msg_id)
        msg.flags = dns.flags.QR | dns.flags.AA
        seen = set()
        for answers, extra in groups[i:i + PER_DATAGRAM]:
            for rs in answers:
                msg.answer.append(rs)
            for rs in extra:
                key = (rs.name, rs.rdtype)
                if key not in seen:
                    seen.add(key)
                    msg.additional.append(rs)
        out.append(msg.to_wire())
    return out


def announce(sock, zone, every):
    """Sends every record of the zone to the group, as a controller does when
    it comes up, every `every` seconds while not silenced."""
    groups = []
    for service in sorted({inst["service"] for inst in zone.instances}):
        groups.extend(zone.answer(raw_name((service, True)), dns.rdatatype.PTR))
    while True:
        if not silent:
            for wire in build(0, groups):
                sock.sendto(wire, (GROUP, PORT))
        time.sleep(every)


def ancillary(ancdata):
    ttl, dst = None, None
    for level, kind, value in ancdata:
        if level == socket.IPPROTO_IP and kind == IP_TTL:
            ttl = struct.unpack("i", value[:4])[0]
        elif level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            dst = socket.inet_ntoa(value[8:12])
    return ttl, dst


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    zone = Zone(cfg)
    log = open(cfg["log"], "a", buffering=1) if cfg.get("log") else None
    signal.signal(signal.SIGUSR1, _silence)
    signal.signal(signal.SIGUSR2, _speak)

    def reload(*_):
        nonlocal zone
        with open(sys.argv[1]) as f:
            zone = Zone(dict(cfg, instances=json.load(f)["instances"]))
        print("reloaded", flush=True)

    signal.signal(signal.SIGHUP, reload)

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
    sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    sock.bind(("0.0.0.0", PORT))
    local = socket.inet_aton(cfg["address"])
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + local)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, local)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    cache = {}

    def prebuilt(msg_id, qname, qtype):
        if isinstance(qname, str):
            qname = dns.name.from_text(qname)
        key = (msg_id, qname.to_text().lower().rstrip("."), qtype)
        if key not in cache:
            cache[key] = build(msg_id, zone.answer(qname, qtype))
        return cache[key]

    if cfg.get("prebuilt"):
        for service in sorted({inst["service"] for inst in zone.instances}):
            prebuilt(0, service, dns.rdatatype.PTR)
    if cfg.get("announce_every"):
        threading.Thread(target=announce, args=(sock, zone, cfg["announce_every"]),
                         daemon=True).start()
    print("ready", flush=True)

    while True:
        try:
            data, anc, _, src = sock.recvmsg(65535, socket.CMSG_SPACE(64))
        except InterruptedError:
            continue
        now = time.time()
        ttl, dst = ancillary(anc)
        if log:
            log.write(json.dumps({"t": now, "src": src[0], "sport": src[1], "dst": dst,
                                  "ttl": ttl, "hex": data.hex()}) + "\n")
        if silent or not cfg.get("answer", True) or src[0] == cfg["address"]:
            continue
        parsed = parse_query(data)
        if parsed is None:
            continue
        msg_id, questions = parsed
        if cfg.get("plain_class_only"):
            # As small responders do: a question of any class but exactly IN
            # (the unicast-response bit included) is not for them.
            questions = [q for q in questions if q[2] == IN]
        unicast = any(qclass & UNICAST_BIT for _, _, qclass in questions)
        if cfg.get("prebuilt"):
            wires = [w for qname, qtype, _ in questions for w in prebuilt(msg_id, qname, qtype)]
        else:
            groups = []
            for qname, qtype, _ in questions:
                groups.extend(zone.answer(qname, qtype))
            wires = build(msg_id, groups)
        if not wires:
            continue
        to = src if unicast else (GROUP, PORT)
        if cfg.get("delay"):
            time.sleep(cfg["delay"])
        for n, wire in enumerate(wires):
            # Many controllers answer over a spread of time, not in one burst.
            if n and cfg.get("gap"):
                time.sleep(cfg["gap"])
            sock.sendto(wire, to)


if __name__ == "__main__":
    main()


class Fake:
    """A fake responder started in a lab namespace (used by the tests)."""

    def __init__(self, lab, ns, address, instances, **options):
        import os
        import subprocess
        self.log = os.path.join(lab.tmp, f"fake-{ns}-{time.monotonic_ns()}.jsonl")
        self.cfg = dict(options, address=address, instances=list(instances), log=self.log)
        self.path = self.log + ".json"
        with open(self.path, "w") as f:
            json.dump(self.cfg, f)
        self.proc = lab.exec(ns, "/usr/bin/python3", __file__, self.path, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            raise RuntimeError("fake responder did not start")

    def set_instances(self, instances):
        """Answers for `instances` from now on."""
        self.cfg["instances"] = list(instances)
        with open(self.path, "w") as f:
            json.dump(self.cfg, f)
        self.proc.send_signal(signal.SIGHUP)
        if self.proc.stdout.readline().strip() != b"reloaded":
            raise RuntimeError("fake responder did not reload")

    def silence(self):
        self.proc.send_signal(signal.SIGUSR1)

    def speak(self):
        self.proc.send_signal(signal.SIGUSR2)

    def heard(self):
        """Every datagram heard so far: dicts with t, src, sport, dst, ttl, data."""
        out = []
        try:
            with open(self.log) as f:
                for line in f:
                    if line.endswith("\n"):
                        entry = json.loads(line)
                        entry["data"] = bytes.fromhex(entry.pop("hex"))
                        out.append(entry)
        except FileNotFoundError:
            pass
        return out


def questions(data):
    """[(name, type, class)] of a query datagram, or None if it is not one;
    each name is its labels joined by "." as UTF-8 text."""
    parsed = parse_query(data)
    if parsed is None:
        return None
    return [(b".".join(n.labels[:-1]).decode("utf-8", "replace"), t, c) for n, t, c in parsed[1]]
