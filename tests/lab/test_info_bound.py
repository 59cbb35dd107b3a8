"""The info pass under the open-files limit: a pass over more controllers
than the process has descriptors for keeps a bounded number of fetches open
and queues the rest, so every controller gets its details in one pass; the
tool raises its soft limit to the hard one at start. Driven by info_probe
in a namespace with only loopback, where nginx or fake_info.py listens on
every address, so every 127.x address is a controller."""

import json
import os
import subprocess

import pytest

from helpers import INFO_BODY, INFO_PROBE, fake_seen, nginx_info, start_fake_info

# The pass's bound at a soft limit of 1,024 (src/info/fetch.cpp: the limit
# less 448 for the server, the multicast sockets, a sweep and a margin).
BOUND_AT_1024 = 576


def address(i):
    return f"127.1.{i // 250}.{i % 250 + 1}"


def probe(ns, devices, nofile):
    """One info pass in `ns` with the open-files limit `nofile` (soft:hard)."""
    out = subprocess.run(["ip", "netns", "exec", ns, "prlimit", f"--nofile={nofile}", INFO_PROBE],
                         input=json.dumps({"passes": 1, "devices": devices}),
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-4000:]
    return json.loads(out.stdout)


def devices(count, port=80):
    return [{"id": f"c{i}", "ip": address(i), "port": port, "online": True, "name": f"c{i}",
             "version": "old"} for i in range(count)]


@pytest.fixture
def loopback_ns(lab):
    return lab.netns("info")


def test_five_thousand_controllers_at_a_soft_limit_of_1024(lab, loopback_ns):
    # Without a bound the pass opens all 5,000 at once and only about 1,000
    # get a descriptor; with it, every one gets its details in one pass.
    count = 5000
    # nginx plays thousands of controllers that answer at once, however busy
    # the machine.
    nginx_info(lab, loopback_ns, INFO_BODY, ready_at=address(0))
    result = probe(loopback_ns, devices(count), "1024:1024")
    fetched = [d for d in result["devices"] if d["fetched"]]
    print(f"\n{count} controllers at 1024 open files: pass {result['passMs'][0]:.0f} ms, "
          f"{len(fetched)} fetched, peak RSS {result['peakRssKb']} kB")
    assert len(fetched) == count
    assert all(d["version"] == "0.15.0" and d["leds"] == 300 for d in fetched)


def test_no_more_fetches_open_than_the_bound(lab, loopback_ns):
    # Each reply takes 0.5 s, so the fetches pile up to the bound and stay
    # there; the fake counts them.
    count = 1500
    fake = start_fake_info(lab, loopback_ns, [
        {"host": "0.0.0.0", "port": 80, "routes": {"/json/info": {
            "kind": "json", "body": INFO_BODY, "delay": 0.5}}}], backlog=4096, workers=4)
    result = probe(loopback_ns, devices(count), "1024:1024")
    seen = fake_seen(fake)
    print(f"\n{count} slow controllers at 1024 open files: pass {result['passMs'][0]:.0f} ms, "
          f"peak {seen['peak']} connections at the fake")
    assert seen["connections"] == count  # every one was asked: none lacked a descriptor
    assert BOUND_AT_1024 * 3 // 4 <= seen["peak"] <= BOUND_AT_1024, seen["peak"]


def test_limits_allowing_the_pass_stays_all_at_once(lab, loopback_ns):
    # Every controller answers only once all have been asked (a gate), one
    # never answers: the pass lasts the silent one's 2 s, not a queue's.
    # More than the bound at 1,024 open files: the bound comes from the limit.
    count = 700
    fake = start_fake_info(lab, loopback_ns, [
        {"host": "0.0.0.0", "port": 80,
         "routes": {"/json/info": {"kind": "json", "body": INFO_BODY, "gate": "all"}},
         "by_address": {address(0): {"/json/info": {"kind": "silent"}}}}],
        backlog=4096, gates={"all": count - 1})
    result = probe(loopback_ns, devices(count), "8192:8192")
    seen = fake_seen(fake)
    fetched = sum(d["fetched"] for d in result["devices"])
    print(f"\n{count} controllers, one silent, 8192 open files: pass "
          f"{result['passMs'][0]:.0f} ms, peak {seen['peak']} connections")
    assert fetched == count - 1
    assert seen["peak"] == count
    assert 1900 <= result["passMs"][0] < 2700, result["passMs"]


def test_the_tool_raises_its_soft_limit_to_the_hard_one(lab, loopback_ns):
    wrapper = os.path.join(lab.tmp, "limited")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\nexec prlimit --nofile=1024:4096 "{os.environ["CORVALITE_BIN"]}"\n')
    os.chmod(wrapper, 0o755)
    tool = lab.tool(loopback_ns, binary=wrapper)
    assert tool.wait_listening()
    with open(f"/proc/{tool.proc.pid}/limits") as f:
        line = next(x for x in f if x.startswith("Max open files"))
    assert line.split()[3:5] == ["4096", "4096"], line
