"""The info pass against fake controllers (fake_info.py), all inside a
network namespace of the test's own, driven by the info_probe tool."""

import contextlib
import json
import os
import pathlib
import subprocess
import tempfile

import pytest

import lab as lablib
from helpers import HERE, INFO_PROBE


INFO = {"name": "Kitchen", "ver": "0.14.0", "mac": "a1b2c3d4e5f6", "brand": "WLED",
        "product": "FOSS", "leds": {"count": 120, "rgbw": True}, "wifi": {"rssi": -60}}
INFO_BODY = json.dumps(INFO)
SILENT_DNS = "127.0.7.53"


@pytest.fixture(scope="module")
def netns():
    """A namespace with only lo, whose name server (see /etc/netns) is an
    address inside it, so that no lookup ever leaves it."""
    with lablib.Lab() as lab:
        name = lab.netns("info")
        etc = pathlib.Path("/etc/netns") / name
        etc.mkdir(parents=True)
        try:
            (etc / "resolv.conf").write_text(
                f"nameserver {SILENT_DNS}\noptions timeout:4 attempts:1\n")
            yield name
        finally:
            (etc / "resolv.conf").unlink(missing_ok=True)
            etc.rmdir()


def ok(body=INFO_BODY, status=200):
    return {"kind": "json", "body": body, "status": status}


def redirect(location, status=302, body=""):
    return {"kind": "redirect", "location": location, "status": status, "body": body}


@contextlib.contextmanager
def fake(netns, servers, silent_udp=(), gates=None):
    """Runs fake_info.py with `servers`; yields a dict filled with what the
    fake saw ("counts", "headers") once the block ends."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"servers": servers, "silent_udp": list(silent_udp), "gates": gates or {}}, f)
    seen = {}
    proc = subprocess.Popen(
        ["ip", "netns", "exec", netns, "/usr/bin/python3", os.path.join(HERE, "fake_info.py"), f.name],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        yield seen
        out, _ = proc.communicate(timeout=20)
        seen.update(json.loads(out))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.unlink(f.name)


def probe(netns, devices, passes=1):
    out = subprocess.run(["ip", "netns", "exec", netns, INFO_PROBE],
                         input=json.dumps({"passes": passes, "devices": devices}),
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    result = json.loads(out.stdout)
    result["by_id"] = {d["id"]: d for d in result["devices"]}
    return result


def device(id, ip, port=80, **fields):
    return {"id": id, "ip": ip, "port": port, "online": True, "name": id,
            "version": "old", **fields}


def test_addresses_statuses_and_stores(netns):
    servers = [
        {"host": "127.0.1.1", "port": 81, "routes": {"/json/info": ok()}},
        {"host": "127.0.1.2", "port": 80, "routes": {"/json/info": ok()}},
        {"host": "127.0.1.3", "port": 80, "routes": {"/json/info": ok()}},
        {"host": "127.0.1.4", "port": 80, "routes": {"/json/info": ok("{}", 404)}},
        {"host": "127.0.1.5", "port": 80,
         "routes": {"/json/info": ok('{"name":"x","leds":30}')}},
        {"host": "127.0.1.6", "port": 80, "routes": {"/json/info": ok("<h1>500</h1>", 500)}},
        {"host": "127.0.1.8", "port": 80, "routes": {"/json/info": ok()}},
    ]
    devices = [
        device("port81", "127.0.1.1", 81),
        device("port80", "127.0.1.2", 80),
        device("port0", "127.0.1.3", 0),
        device("notfound", "127.0.1.4"),
        device("badkind", "127.0.1.5"),
        device("notjson", "127.0.1.6"),
        device("refused", "127.0.1.7"),  # nothing listens there
        device("offline", "127.0.1.8", online=False),
        device("noip", ""),
    ]
    with fake(netns, servers) as seen:
        result = probe(netns, devices)
    d = result["by_id"]
    for id in ("port81", "port80", "port0"):
        assert d[id] | {"storedMs": None} == {
            "id": id, "name": "Kitchen", "version": "0.14.0", "mac": "A1:B2:C3:D4:E5:F6",
            "leds": 120, "product": "WLED FOSS", "fetched": True, "storedMs": None}
    # A 404 whose body decodes is a success: all emptied but the name.
    assert d["notfound"] | {"storedMs": None} == {
        "id": "notfound", "name": "notfound", "version": "", "mac": "", "leds": 0,
        "product": "", "fetched": True, "storedMs": None}
    for id in ("badkind", "notjson", "refused", "offline", "noip"):
        assert not d[id]["fetched"], id
        assert (d[id]["name"], d[id]["version"]) == (id, "old"), id
    # The pass's record: who gave no controller's details, and why. The 404
    # stored its (empty) details, but named no version.
    assert (result["asked"], result["answered"]) == (7, 3)
    assert result["failed"] == {"notfound": "http 404", "badkind": "not a controller",
                                "notjson": "http 500", "refused": "refused"}

    # The port is in the address (so in Host) only when it is neither 0 nor 80;
    # the request carries nothing but Host.
    assert seen["headers"]["127.0.1.1:81 /json/info"] == ["Host: 127.0.1.1:81"]
    assert seen["headers"]["127.0.1.2:80 /json/info"] == ["Host: 127.0.1.2"]
    assert seen["headers"]["127.0.1.3:80 /json/info"] == ["Host: 127.0.1.3"]
    assert "127.0.1.8:80 /json/info" not in seen["counts"]


def test_slow_controllers_are_cut_at_two_seconds(netns):
    trickled = json.dumps({"name": "slow", "pad": "x" * 40})
    servers = [
        {"host": "127.0.2.1", "port": 80, "routes": {"/json/info": {"kind": "silent"}}},
        {"host": "127.0.2.2", "port": 80,
         "routes": {"/json/info": {"kind": "trickle", "from": "start", "body": trickled}}},
        {"host": "127.0.2.3", "port": 80,
         "routes": {"/json/info": {"kind": "trickle", "from": "body", "body": trickled}}},
        {"host": "127.0.2.4", "port": 80, "routes": {"/json/info": ok()}},
        {"host": "127.0.2.5", "port": 80, "routes": {"/json/info": ok()}},
    ]
    devices = [device("silent", "127.0.2.1"), device("trickle-head", "127.0.2.2"),
               device("trickle-body", "127.0.2.3"), device("quick1", "127.0.2.4"),
               device("quick2", "127.0.2.5")]
    with fake(netns, servers):
        result = probe(netns, devices)
    d = result["by_id"]
    for id in ("silent", "trickle-head", "trickle-body"):
        assert not d[id]["fetched"], id
    assert result["failed"] == {"silent": "timeout", "trickle-head": "timeout",
                                "trickle-body": "timeout"}
    # The quick ones store at once, not at the end of the pass.
    for id in ("quick1", "quick2"):
        assert d[id]["fetched"] and d[id]["storedMs"] < 700, d[id]
    # One 2-second limit for the whole request, however the bytes trickle.
    assert 1900 <= result["passMs"][0] < 2700, result["passMs"]


def chain(n, final=INFO_BODY):
    """Routes with `n` redirects from /json/info to a final reply."""
    routes = {"/json/info": redirect("/hop/1")} if n else {"/json/info": ok(final)}
    for k in range(1, n + 1):
        routes[f"/hop/{k}"] = redirect(f"/hop/{k + 1}") if k < n else ok(final)
    return routes


def test_redirects(netns):
    servers = [
        {"host": "127.0.3.1", "port": 80,
         "routes": {"/json/info": redirect("http://127.0.3.2:8080/real/info", 301)}},
        {"host": "127.0.3.2", "port": 8080, "routes": {"/real/info": ok()}},
        {"host": "127.0.3.3", "port": 80,
         "routes": {"/json/info": redirect("moved?x=1", 307), "/json/moved?x=1": ok()}},
        {"host": "127.0.3.4", "port": 80, "routes": chain(10)},
        {"host": "127.0.3.5", "port": 80, "routes": chain(11)},
        {"host": "127.0.3.6", "port": 80,
         "routes": {"/json/info": redirect("/gone", 308)}},  # /gone: 404, empty body
        {"host": "127.0.3.7", "port": 80,
         "routes": {"/json/info": redirect("", 302, INFO_BODY)}},
        # A proxy that answers See Other.
        {"host": "127.0.3.8", "port": 80,
         "routes": {"/json/info": redirect("/api/info", 303), "/api/info": ok()}},
    ]
    devices = [device("absolute", "127.0.3.1"), device("relative", "127.0.3.3"),
               device("ten", "127.0.3.4"), device("eleven", "127.0.3.5"),
               device("to-empty-404", "127.0.3.6"), device("empty-location", "127.0.3.7"),
               device("see-other", "127.0.3.8")]
    with fake(netns, servers) as seen:
        result = probe(netns, devices)
    d = result["by_id"]
    # A redirect status with an empty Location is an ordinary reply.
    for id in ("absolute", "relative", "ten", "empty-location", "see-other"):
        assert d[id]["fetched"] and d[id]["name"] == "Kitchen", d[id]
    assert not d["eleven"]["fetched"]
    assert not d["to-empty-404"]["fetched"]  # an empty body does not decode
    assert result["failed"] == {"eleven": "too many redirects", "to-empty-404": "http 404"}
    assert seen["headers"]["127.0.3.2:8080 /real/info"] == ["Host: 127.0.3.2:8080"]
    # Ten redirects are followed; the eleventh is not.
    assert seen["counts"]["127.0.3.5:80 /hop/10"] == 1
    assert "127.0.3.5:80 /hop/11" not in seen["counts"]
    assert seen["counts"]["127.0.3.6:80 /gone"] == 1
    assert seen["counts"]["127.0.3.7:80 /json/info"] == 1
    assert seen["counts"]["127.0.3.8:80 /api/info"] == 1


def test_redirect_to_host_names(netns):
    # "localhost" comes from /etc/hosts; "slow.example" goes to a name server
    # that never answers, so its lookup outlasts the request's deadline.
    servers = [
        {"host": "127.0.3.21", "port": 80,
         "routes": {"/json/info": redirect("http://localhost:8081/json/info")}},
        {"host": "127.0.0.1", "port": 8081, "routes": {"/json/info": ok()}},
        {"host": "127.0.3.22", "port": 80,
         "routes": {"/json/info": redirect("http://slow.example/json/info")}},
    ]
    devices = [device("by-name", "127.0.3.21"), device("lookup-hangs", "127.0.3.22")]
    with fake(netns, servers, [{"host": SILENT_DNS, "port": 53}]) as seen:
        result = probe(netns, devices)
    d = result["by_id"]
    assert d["by-name"]["fetched"] and d["by-name"]["name"] == "Kitchen"
    assert seen["headers"]["127.0.0.1:8081 /json/info"] == ["Host: localhost:8081"]
    assert not d["lookup-hangs"]["fetched"]
    assert result["failed"] == {"lookup-hangs": "timeout"}
    # The pass does not wait for the abandoned lookup (4 s at the name server).
    assert 1900 <= result["passMs"][0] < 2700, result["passMs"]


def test_body_size_limit(netns):
    mib = 1024 * 1024
    small = '{"name":"big"}'
    servers = [
        {"host": "127.0.4.1", "port": 80,
         "routes": {"/json/info": {"kind": "huge", "size": 100_000_000}}},
        {"host": "127.0.4.4", "port": 80,
         "routes": {"/json/info": {"kind": "huge", "size": 100_000_000, "length": False}}},
        {"host": "127.0.4.2", "port": 80, "routes": {"/json/info": ok(small.ljust(mib))}},
        {"host": "127.0.4.3", "port": 80, "routes": {"/json/info": ok(small.ljust(mib + 1))}},
    ]
    devices = [device("huge", "127.0.4.1"), device("one-mib", "127.0.4.2"),
               device("over", "127.0.4.3"), device("huge-until-close", "127.0.4.4")]
    with fake(netns, servers):
        result = probe(netns, devices)
    d = result["by_id"]
    assert not d["huge"]["fetched"]
    assert not d["huge-until-close"]["fetched"]
    assert d["one-mib"]["fetched"] and d["one-mib"]["name"] == "big"
    assert not d["over"]["fetched"]
    # The body at the limit is read whole; naming no version, it is no
    # controller's details.
    assert result["failed"] == {"huge": "too large", "huge-until-close": "too large",
                                "over": "too large", "one-mib": "not a controller"}
    # Refused at the limit, not at the deadline, and without holding the body.
    assert result["passMs"][0] < 1500, result["passMs"]
    grown_kb = result["peakRssKb"] - result["rssBeforeKb"]
    assert grown_kb < 40 * 1024, result


def test_age_rule_and_failures_retried(netns):
    servers = [{"host": f"127.0.5.{i}", "port": 80, "routes": {"/json/info": ok()}}
               for i in range(1, 5)]
    servers.append({"host": "127.0.5.5", "port": 80, "routes": {"/json/info": ok("oops")}})
    devices = [device("never", "127.0.5.1", infoAge=None),
               device("fresh", "127.0.5.2", infoAge=10),
               device("at-limit", "127.0.5.3", infoAge=19.5),
               device("stale", "127.0.5.4", infoAge=25),
               device("failing", "127.0.5.5")]
    with fake(netns, servers) as seen:
        probe(netns, devices, passes=2)
    counts = {ip: seen["counts"].get(f"{ip}:80 /json/info", 0)
              for ip in (f"127.0.5.{i}" for i in range(1, 6))}
    # A success holds a device back for 20 s; a failure does not.
    assert counts == {"127.0.5.1": 1, "127.0.5.2": 0, "127.0.5.3": 0, "127.0.5.4": 1,
                      "127.0.5.5": 2}


def test_nothing_selected_returns_at_once(netns):
    devices = [device("offline", "127.0.6.1", online=False), device("noip", ""),
               device("fresh", "127.0.6.2", infoAge=1)]
    result = probe(netns, devices)
    assert result["passMs"][0] < 50
    assert not any(d["fetched"] for d in result["devices"])


@pytest.mark.parametrize("silent", [0, 1])
def test_two_hundred_controllers_in_one_pass(netns, silent):
    # The controllers answer only once all of them have been asked, so a
    # pass that asks one after another, or a few at a time, gets nothing.
    n = 200
    hosts = [f"127.0.8.{i}" for i in range(1, n + 1)]
    servers = [{"host": h, "port": 80, "routes": {"/json/info": {**ok(), "gate": "all"}}}
               for h in hosts]
    for s in servers[:silent]:
        s["routes"] = {"/json/info": {"kind": "silent"}}
    with fake(netns, servers, gates={"all": n - silent}) as seen:
        result = probe(netns, [device(f"c{i}", h) for i, h in enumerate(hosts)])
    fetched = sum(d["fetched"] for d in result["devices"])
    print(f"\n{n} controllers, {silent} silent: pass {result['passMs'][0]:.0f} ms, "
          f"peak RSS {result['peakRssKb']} kB (before {result['rssBeforeKb']} kB)")
    assert fetched == n - silent
    assert sum(seen["counts"].values()) == n
    # The pass lasts about as long as its slowest fetch, the silent one's 2 s.
    if silent:
        assert 1900 <= result["passMs"][0] < 2700, result["passMs"]
