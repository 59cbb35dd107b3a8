#!/usr/bin/env python3
"""A flood of malformed multicast DNS datagrams, for fault tests. Run inside a
lab namespace only:
    mdns_flood.py CONFIG.json
CONFIG holds
    {"address": "10.88.0.2",      # this end's address: the interface to send on
     "target": "10.88.0.1",       # the tool's address on the link
     "pid": 1234,                 # the tool's process, to find its query sockets
     "rate": 10000,               # datagrams a second
     "seconds": 10}               # how long
Half of the datagrams go to the group 224.0.0.251:5353 on the link, half to
the tool's query sockets (their ports change every cycle; they are read from
/proc/PID/net/udp). The mix: truncated answers, pointer loops, huge counts,
random bytes, queries whose known answers name a ghost controller, and
oversized answers. None of them is a well-formed answer about a controller:
a ghost named "flood ghost" appearing in the tool means it took one of them
for one. Prints a JSON summary when done.

With "mode": "names" it is a hostile host instead: every datagram is a
well-formed multicast answer to the group, with "per_datagram" PTR records
(default 1) each naming an instance of _corvalite._tcp.local never named
before ("flood 0000000", "flood 0000001", ...). "rate" then counts names a
second, and "pid" and "target" are not needed.
"""

import json
import random
import socket
import struct
import sys
import time

GROUP, PORT = "224.0.0.251", 5353
BATCH_PERIOD = 0.01
POOL = 3000
GHOST = "flood ghost"


def name(text):
    out = b""
    for label in text.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def header(msg_id=0, flags=0x8400, qd=0, an=0, ns=0, ar=0):
    return struct.pack("!6H", msg_id, flags, qd, an, ns, ar)


def rr(owner, rtype, rdata, ttl=120):
    return owner + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def foreign_answer(rng):
    """A well-formed answer about a service this tool does not ask for."""
    inst = f"printer {rng.randrange(10**6)}._http._tcp.local"
    host = f"h{rng.randrange(10**6)}.local"
    body = rr(name("_http._tcp.local"), 12, name(inst))
    body += rr(name(inst), 33, struct.pack("!HHH", 0, 0, 80) + name(host))
    body += rr(name(inst), 16, b"\x05a=bcd")
    body += rr(name(host), 1, bytes([10, 99, rng.randrange(256), rng.randrange(1, 255)]))
    return header(an=1, ar=3) + body


def truncated(rng):
    whole = foreign_answer(rng)
    return whole[:rng.randrange(1, len(whole))]


def pointer_loop(rng):
    kind = rng.randrange(3)
    if kind == 0:  # a question whose name points at itself
        return header(qd=1, flags=0) + b"\xc0\x0c" + struct.pack("!HH", 12, 1)
    if kind == 1:  # two names pointing at each other, in an answer
        return header(an=1) + b"\xc0\x0e\xc0\x0c" + struct.pack("!HHIH", 12, 1, 120, 2) + b"\xc0\x0c"
    # a label, then a pointer back to the label: a loop through data
    return header(an=1) + b"\x03abc\xc0\x0c" + struct.pack("!HHIH", 1, 1, 120, 4) + b"\x0a\0\0\1"


def huge_counts(rng):
    counts = [rng.choice((0xFFFF, 0xFFFE, 0x8000)) for _ in range(4)]
    return header(0, 0x8400, *counts) + rng.randbytes(rng.randrange(0, 64))


def random_bytes(rng):
    return rng.randbytes(rng.randrange(0, 1500))


def ghost_query(rng):
    """A query (QR clear) for our service type with a known answer naming a
    ghost controller: queries must be dropped, known answers included."""
    ghost = f"{GHOST} {rng.randrange(100)}._corvalite._tcp.local"
    q = name("_corvalite._tcp.local") + struct.pack("!HH", 12, 0x8001)
    return header(rng.randrange(65536), 0, qd=1, an=1) + q + rr(name("_corvalite._tcp.local"), 12,
                                                                  name(ghost))


def oversized(rng):
    """Past the tool's 9000-byte buffer: a foreign answer, one huge TXT
    record, and then a ghost pointer that only a reader past the buffer sees."""
    base = foreign_answer(rng)
    size = rng.randrange(9100, 16000)
    txt = b"".join(b"\xff" + b"t" * 255 for _ in range(size // 256))
    ghost = rr(name("_corvalite._tcp.local"), 12, name(f"{GHOST} big._corvalite._tcp.local"))
    an = struct.unpack_from("!H", base, 6)[0]
    msg = bytearray(base + rr(name("pad.local"), 16, txt) + ghost)
    struct.pack_into("!H", msg, 6, an + 2)
    return bytes(msg)


KINDS = {"truncated": truncated, "pointer-loop": pointer_loop, "huge-counts": huge_counts,
         "random": random_bytes, "query": ghost_query, "oversized": oversized}


def query_ports(pid, target):
    """Ports of the tool's sockets bound to its link address (its query sockets)."""
    want = socket.inet_aton(target)[::-1].hex().upper()
    ports = []
    try:
        with open(f"/proc/{pid}/net/udp") as f:
            for line in f.readlines()[1:]:
                addr, port = line.split()[1].split(":")
                if addr == want and int(port, 16) != PORT:
                    ports.append(int(port, 16))
    except FileNotFoundError:
        pass
    return ports


NAME_DIGITS = 7


class NewNames:
    """Answers naming ever-new instances: one template per datagram size, the
    counter written into each instance label in place."""

    def __init__(self, per_datagram, prefix="flood"):
        self.per = per_datagram
        owner = name("_corvalite._tcp.local")
        self.label = f"{prefix} {'0' * NAME_DIGITS}".encode()
        target = bytes([len(self.label)]) + self.label + b"\xc0\x0c"
        msg = bytearray(header(an=per_datagram))
        self.spots = []
        # The first owner is written out; the rest point at it (offset 12).
        for k in range(per_datagram):
            start = len(msg)
            msg += (owner if k == 0 else b"\xc0\x0c") + struct.pack("!HHIH", 12, 1, 120,
                                                                     len(target))
            # The target's own pointer names the owner: "<label>._corvalite._tcp.local".
            self.spots.append(len(msg) + 1 + len(self.label) - NAME_DIGITS)
            msg += target
        self.msg = msg
        self.next = 0

    def datagram(self):
        for spot in self.spots:
            self.msg[spot:spot + NAME_DIGITS] = b"%0*d" % (NAME_DIGITS, self.next)
            self.next += 1
        return bytes(self.msg)


def names_flood(cfg):
    """Sends `rate` new names a second to the group for `seconds`."""
    names = NewNames(cfg.get("per_datagram", 1), cfg.get("prefix", "flood"))
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(cfg["address"]))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.bind((cfg["address"], 0))
    sock.setblocking(False)
    per_batch = max(1, round(cfg["rate"] / names.per * BATCH_PERIOD))
    datagrams = dropped = 0
    print("ready", flush=True)
    start = time.monotonic()
    end = start + cfg["seconds"]
    due = start
    while due < end:
        for _ in range(per_batch):
            try:
                sock.sendto(names.datagram(), (GROUP, PORT))
                datagrams += 1
            except (BlockingIOError, OSError):
                dropped += 1
        due += BATCH_PERIOD
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    took = time.monotonic() - start
    sent = datagrams * names.per
    print(json.dumps({"names": sent, "datagrams": datagrams, "dropped": dropped,
                      "seconds": took, "rate": sent / took}), flush=True)


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    if cfg.get("mode") == "names":
        return names_flood(cfg)
    rng = random.Random(cfg.get("seed", 5353))
    kinds = list(KINDS)
    pool = [(k, KINDS[k](rng)) for k in (kinds[i % len(kinds)] for i in range(POOL))]
    rng.shuffle(pool)

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(cfg["address"]))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sock.bind((cfg["address"], 0))
    sock.setblocking(False)

    per_batch = max(1, round(cfg["rate"] * BATCH_PERIOD))
    sent = {k: 0 for k in kinds}
    unicast = dropped = 0
    ports, ports_at = [], 0.0
    print("ready", flush=True)
    start = time.monotonic()
    end = start + cfg["seconds"]
    due, i = start, 0
    while due < end:
        now = time.monotonic()
        if now - ports_at > 0.1:
            ports, ports_at = query_ports(cfg["pid"], cfg["target"]), now
        for _ in range(per_batch):
            kind, data = pool[i % POOL]
            i += 1
            to = (GROUP, PORT)
            if i % 2 and ports:
                to = (cfg["target"], ports[i // 2 % len(ports)])
            try:
                sock.sendto(data, to)
            except (BlockingIOError, OSError):
                dropped += 1
                continue
            sent[kind] += 1
            unicast += to[0] != GROUP
        due += BATCH_PERIOD
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    took = time.monotonic() - start
    total = sum(sent.values())
    print(json.dumps({"sent": sent, "total": total, "unicast": unicast, "dropped": dropped,
                      "seconds": took, "rate": total / took}), flush=True)


if __name__ == "__main__":
    main()
