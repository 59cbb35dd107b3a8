"""Cross-checks the DNS codec against dnspython, an independent implementation.

dnspython builds responses (with name compression, mixed record types and all
three record sections) that our parser must read into the same records, and
decodes our queries into the same questions. No network is used.

MDNS_DUMP names the tests/tools/mdns_dump helper (set by ctest).
"""

import json
import os
import random
import subprocess

import dns.flags
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.rrset
import pytest

DUMP = os.environ.get("MDNS_DUMP", "")

A, PTR, TXT, SRV, AAAA, NSEC = 1, 12, 16, 33, 28, 47


def run_dump(*args, stdin=""):
    assert DUMP and os.path.exists(DUMP), "MDNS_DUMP must name the mdns_dump helper"
    out = subprocess.run([DUMP, *args], input=stdin, capture_output=True, text=True, check=True,
                         timeout=60)
    return out.stdout


def parse_all(wires):
    lines = run_dump("parse", stdin="".join(w.hex() + "\n" for w in wires)).splitlines()
    assert len(lines) == len(wires)
    results = []
    for line in lines:
        got = json.loads(line)
        records = []
        for r in got["records"]:
            records.append({
                "name": bytes.fromhex(r["name"]), "type": r["type"],
                "ptr": bytes.fromhex(r["ptr"]), "target": bytes.fromhex(r["target"]),
                "rawtarget": bytes.fromhex(r["rawtarget"]),
                "port": r["port"], "ip": bytes.fromhex(r["ip"]),
                "txt": [bytes.fromhex(s) for s in r["txt"]],
            })
        results.append((got["err"], records))
    return results


def name(*labels):
    """A dnspython name from raw byte labels (no escaping, no IDNA)."""
    return dns.name.Name([l if isinstance(l, bytes) else l.encode() for l in labels] + [b""])


def joined(n, lower):
    text = b".".join(n.labels[:-1] if n.labels and n.labels[-1] == b"" else n.labels)
    # Lower-casing of valid UTF-8: the letters used here have one-to-one
    # simple mappings, so Python's lower() agrees with it.
    return text.decode("utf-8").lower().encode("utf-8") if lower else text


def expected_record(owner, rdata):
    rec = {"name": joined(owner, True), "type": int(rdata.rdtype), "ptr": b"", "target": b"",
           "rawtarget": b"", "port": 0, "ip": b"", "txt": []}
    if rdata.rdtype == dns.rdatatype.A:
        rec["ip"] = bytes(10) + b"\xff\xff" + bytes(int(x) for x in rdata.address.split("."))
    elif rdata.rdtype == dns.rdatatype.PTR:
        rec["ptr"] = joined(rdata.target, False)
    elif rdata.rdtype == dns.rdatatype.TXT:
        rec["txt"] = list(rdata.strings)
    elif rdata.rdtype == dns.rdatatype.SRV:
        rec["port"] = rdata.port
        rec["target"] = joined(rdata.target, True)
        rec["rawtarget"] = joined(rdata.target, False)
    return rec


def expected_records(msg):
    out = []
    for section in (msg.answer, msg.authority, msg.additional):
        for rrset in section:
            for rdata in rrset:
                out.append(expected_record(rrset.name, rdata))
    return out


def response(answer=(), authority=(), additional=(), questions=()):
    msg = dns.message.Message(id=0)
    msg.flags = dns.flags.QR | dns.flags.AA
    for qname, qtype in questions:
        msg.question.append(dns.rrset.RRset(qname, dns.rdataclass.IN, qtype))
    for section, items in ((msg.answer, answer), (msg.authority, authority),
                           (msg.additional, additional)):
        for owner, rdtype, ttl, texts in items:
            # One record per set: dnspython keeps a set's records unordered.
            for t in texts:
                rrset = dns.rrset.RRset(owner, dns.rdataclass.IN, rdtype)
                rrset.add(t if isinstance(t, dns.rdata.Rdata)
                          else dns.rdata.from_text(dns.rdataclass.IN, rdtype, t), ttl)
                section.append(rrset)
    return msg


def ptr_rdata(target):
    from dns.rdtypes.ANY.PTR import PTR as PTRData
    return PTRData(dns.rdataclass.IN, dns.rdatatype.PTR, target)


def srv_rdata(priority, weight, port, target):
    from dns.rdtypes.IN.SRV import SRV as SRVData
    return SRVData(dns.rdataclass.IN, dns.rdatatype.SRV, priority, weight, port, target)


def txt_rdata(*strings):
    from dns.rdtypes.ANY.TXT import TXT as TXTData
    return TXTData(dns.rdataclass.IN, dns.rdatatype.TXT, list(strings))


def controller(instance, host, ip, service="_corvalite"):
    svc = name(service, "_tcp", "local")
    inst = name(instance, service, "_tcp", "local")
    hostname = name(host, "local")
    return svc, inst, hostname, [
        (svc, PTR, 4500, [ptr_rdata(inst)]),
        (inst, SRV, 120, [srv_rdata(0, 0, 80, hostname)]),
        (inst, TXT, 4500, [txt_rdata(b"mac=a0b1c2d3e4f5", b"", b"v=0.15.0")]),
        (hostname, A, 0, [ip]),
    ]


def fixed_messages():
    svc, inst, host, recs = controller(b"Kitchen Strip", b"cvl-1", "192.168.1.40")
    _, inst2, host2, recs2 = controller("LUMIÈRE Salon".encode(), "ÉTOILE".encode(), "10.0.0.7",
                                        "_wled")
    return {
        "one controller, answers only": response(answer=recs),
        "answer, authority and additional": response(
            answer=recs[:1], authority=[(inst, NSEC, 120, ["kitchen\\032strip._corvalite._tcp.local. TXT SRV"])],
            additional=recs[1:]),
        "two controllers with questions": response(
            questions=[(svc, PTR), (name("_wled", "_tcp", "local"), PTR)],
            answer=recs + recs2),
        "mixed types": response(answer=[
            (host, AAAA, 120, ["fe80::1"]),
            (host, A, 120, ["172.16.0.1", "172.16.0.2"]),
            (name("Mixed", "Case", "LOCAL"), 13, 120, ['"x86" "linux"']),
            (svc, PTR, 120, [ptr_rdata(name("A", "_corvalite", "_tcp", "local")),
                             ptr_rdata(name("B", "_corvalite", "_tcp", "local"))]),
            (name("_services", "_dns-sd", "_udp", "local"), PTR, 4500, [ptr_rdata(svc)]),
            (inst, TXT, 120, [txt_rdata()]),
            (inst, TXT, 120, [txt_rdata(b"a" * 255, b"=", b"\xff\x00raw")]),
            (inst, SRV, 120, [srv_rdata(10, 20, 65535, name("Big", "Host", "local"))]),
        ]),
        "root and long labels": response(answer=[
            (dns.name.root, A, 1, ["1.2.3.4"]),
            (name(b"x" * 63, b"y" * 63, b"z" * 63), PTR, 1, [ptr_rdata(name(b"Q" * 63, "local"))]),
        ]),
    }


@pytest.mark.parametrize("case", sorted(fixed_messages()))
def test_parse_matches_dnspython(case):
    msg = fixed_messages()[case]
    wire = msg.to_wire()
    want = expected_records(msg)
    assert set(map(repr, want)) == set(map(repr, expected_records(dns.message.from_wire(wire))))
    [(err, got)] = parse_all([wire])
    assert err is None
    assert got == want


def test_compression_is_used():
    # Guard that the cases above really exercise compression pointers.
    wire = fixed_messages()["one controller, answers only"].to_wire()
    assert sum(1 for i in range(len(wire) - 1) if wire[i] >= 0xC0) >= 4
    assert len(wire) < 200


def random_label(rng):
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ éÈ"
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 20))).encode()


def random_message(rng):
    pool = [name(*[random_label(rng) for _ in range(rng.randint(1, 4))], "local")
            for _ in range(rng.randint(1, 5))]
    sections = ([], [], [])
    for _ in range(rng.randint(1, 12)):
        owner = rng.choice(pool)
        kind = rng.choice([A, PTR, TXT, SRV, AAAA])
        if kind == A:
            rdata = ".".join(str(rng.randint(0, 255)) for _ in range(4))
        elif kind == PTR:
            rdata = ptr_rdata(rng.choice(pool))
        elif kind == TXT:
            rdata = txt_rdata(*[bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 30)))
                                for _ in range(rng.randint(1, 4))])
        elif kind == SRV:
            rdata = srv_rdata(rng.randint(0, 65535), rng.randint(0, 65535),
                              rng.randint(0, 65535), rng.choice(pool))
        else:
            rdata = "fe80::%x" % rng.randint(1, 65535)
        rng.choice(sections).append((owner, kind, rng.randint(0, 5000), [rdata]))
    questions = [(rng.choice(pool), rng.choice([PTR, 255])) for _ in range(rng.randint(0, 3))]
    return response(*sections, questions=questions)


def test_random_responses_and_their_prefixes():
    rng = random.Random(20261215)
    wires, wants = [], []
    for _ in range(150):
        msg = random_message(rng)
        wire = msg.to_wire()
        # dnspython's reader merges the records of one set that stand apart,
        # so the wire order is that of the message as built.
        full = expected_records(msg)
        assert set(map(repr, full)) == set(map(repr, expected_records(dns.message.from_wire(wire))))
        wires.append(wire)
        wants.append((None, full))
        # A message cut short gives the records that were complete and an error.
        for cut in sorted({rng.randint(12, len(wire) - 1) for _ in range(3)}):
            wires.append(wire[:cut])
            wants.append(("cut", full))
    results = parse_all(wires)
    for wire, (want_err, want), (err, got) in zip(wires, wants, results):
        if want_err is None:
            assert err is None and got == want, wire.hex()
        else:
            assert err is not None, wire.hex()
            assert got == want[:len(got)], wire.hex()


QUERIES = [
    (12, ["_corvalite._tcp.local", "_wled._tcp.local"]),
    (255, ["Kitchen Strip._corvalite._tcp.local", "lumière._wled._tcp.local."]),
    (1, ["cvl-1.local"]),
    (1, []),
]


@pytest.mark.parametrize("qtype,names", QUERIES)
def test_query_decodes_in_dnspython(qtype, names):
    wire = bytes.fromhex(run_dump("query", str(qtype), *names).strip())
    msg = dns.message.from_wire(wire)
    assert msg.id == 0 and msg.flags == 0
    assert not msg.answer and not msg.authority and not msg.additional
    assert len(msg.question) == len(names)
    for q, n in zip(msg.question, names):
        assert q.rdtype == qtype
        assert q.rdclass == 0x8001  # class IN with the unicast-response bit
        want = [l.encode() for l in n.rstrip(".").split(".")] + [b""]
        assert list(q.name.labels) == want


@pytest.mark.parametrize("qclass", [1, 0x8001])
def test_split_queries_decode_in_dnspython(qclass):
    """300 follow-up names split into queries that each fit 1,472 bytes and
    together ask every name once, in order, with the class given."""
    names = [f"Étagère {i:03d}._corvalite._tcp.local" for i in range(300)]
    lines = run_dump("queries", "255", str(qclass), "1472", *names).split()
    asked = []
    for line in lines:
        wire = bytes.fromhex(line)
        assert len(wire) <= 1472
        msg = dns.message.from_wire(wire)
        assert msg.id == 0 and msg.flags == 0
        for q in msg.question:
            assert (q.rdtype, q.rdclass) == (255, qclass)
            asked.append(b".".join(q.name.labels[:-1]).decode())
    assert asked == names
    # As few queries as the size allows: every question takes 41 bytes.
    per_query = (1472 - 12) // 41
    assert len(lines) == -(-300 // per_query)
