"""Every route's reply on the real binary, over raw HTTP."""

import json
import time

import pytest

from lab import PORT, connect, read_response, request

# The first cycle starts with the tool, so a poll may come just before it.
EMPTY_DOCS = [b'{"devices":[],"interfaces":null,"lastScan":0,"scanning":%s}\n' % flag
              for flag in (b"true", b"false")]
PLAIN = "text/plain; charset=utf-8"
# The idle watchdog's limit, in seconds.
IDLE_LIMIT = 30


@pytest.fixture
def tool(lab, ns):
    t = lab.tool(ns)
    assert t.wait_listening()
    return t


def test_devices_document_before_any_scan(tool, ns):
    # A namespace with only loopback: the first cycle runs with no socket.
    status, headers, body = request(ns, path="/api/devices")
    assert status == 200
    assert headers["content-type"] == "application/json"
    assert headers["cache-control"] == "no-store"
    assert body in EMPTY_DOCS


@pytest.mark.parametrize("method,path,status,body", [
    ("GET", "/", 200, None),
    ("POST", "/", 200, None),
    ("GET", "/?x=1", 200, None),
    ("GET", "/index.html", 404, b"404 page not found\n"),
    ("GET", "/favicon.ico", 404, b"404 page not found\n"),
    ("GET", "/api", 404, b"404 page not found\n"),
    ("GET", "/api/quit/", 404, b"404 page not found\n"),
    ("POST", "/api/quit/", 404, b"404 page not found\n"),
    ("POST", "/API/QUIT", 404, b"404 page not found\n"),
    ("GET", "/api/devices/", 404, b"404 page not found\n"),
    ("GET", "/api/scan", 405, b"POST only\n"),
    ("post", "/api/scan", 405, b"POST only\n"),
    ("GET", "/api/quit", 405, b"POST only\n"),
    ("post", "/api/quit", 405, b"POST only\n"),
    ("PUT", "/api/quit", 405, b"POST only\n"),
    ("POST", "/api/scan", 204, b""),
    ("DELETE", "/api/devices", 200, None),
    ("GET", "/api/network", 200, None),
    ("GET", "/api/network/", 404, b"404 page not found\n"),
    ("POST", "/api/network", 405, b"GET only\n"),
    ("DELETE", "/api/network", 405, b"GET only\n"),
    ("get", "/api/network", 405, b"GET only\n"),
    ("GET", "/api/health", 200, None),
    ("GET", "/api/health?x=1", 200, None),
    ("GET", "/api/health/", 404, b"404 page not found\n"),
    ("POST", "/api/health", 405, b"GET only\n"),
    ("DELETE", "/api/health", 405, b"GET only\n"),
    ("get", "/api/health", 405, b"GET only\n"),
    ("GET", "/api/sweep", 200, None),
    ("PUT", "/api/sweep", 405, b"GET or POST only\n"),
    ("get", "/api/sweep", 405, b"GET or POST only\n"),
    ("POST", "/api/sweep/stop", 204, b""),
    ("GET", "/api/sweep/stop", 405, b"POST only\n"),
    ("DELETE", "/api/sweep/stop", 405, b"POST only\n"),
    ("GET", "/api/identify", 405, b"POST only\n"),
    ("GET", "/api/identify/", 404, b"404 page not found\n"),
])
def test_reply_table(tool, ns, method, path, status, body):
    got_status, headers, got_body = request(ns, method, path)
    assert got_status == status
    if status in (404, 405):
        assert got_body == body
        assert headers["content-type"] == PLAIN
        assert headers["x-content-type-options"] == "nosniff"
        assert "allow" not in headers
    elif status == 204:
        assert got_body == b"" and "content-length" not in headers
    elif path.startswith("/api/devices"):
        assert got_body.startswith(b'{"devices":')
    elif path == "/api/network":
        assert headers["content-type"] == "application/json"
        assert "findings" in json.loads(got_body)
    elif path.startswith("/api/health"):
        assert headers["content-type"] == "application/json"
        assert headers["cache-control"] == "no-store"
        assert "etag" in headers
        assert json.loads(got_body) == {"devices": [], "problems": []}
    elif path == "/api/sweep":
        assert headers["content-type"] == "application/json"
        assert headers["cache-control"] == "no-store"
        assert json.loads(got_body) == {"running": False}
    else:
        assert headers["content-type"] == "text/html; charset=utf-8"
        assert headers["cache-control"] == "no-store"
        assert b"Corvalite Finder" in got_body
    assert tool.running()


@pytest.mark.parametrize("path,location", [
    ("/api//quit", "/api/quit"),
    ("/api/x/../quit", "/api/quit"),
    ("/api/./devices?a=1&b=2", "/api/devices?a=1&b=2"),
    ("//", "/"),
])
def test_unclean_paths_redirect(tool, ns, path, location):
    status, headers, _ = request(ns, "POST", path)
    assert status == 301
    assert headers["location"] == location
    assert tool.wait(0.5) is None, "a redirect quits nothing"


@pytest.mark.parametrize("method,path", [("POST", "/api/quit"), ("GET", "/api/network"),
                                         ("GET", "/api/health"), ("GET", "/api/sweep"),
                                         ("POST", "/api/sweep/stop")])
@pytest.mark.parametrize("headers", [
    {"Host": "evil.example:47521"},
    {"Host": "127.0.0.1"},
    {"Origin": "http://evil.example"},
    {"Origin": "null"},
    {"Origin": "http://localhost:3000"},
    {"Origin": "http://127.0.0.1:8080"},
    {"Origin": "http://localhost.example.com"},
    {"Host": "localhost:3000"},
    {"Host": "localhost.example.com"},
])
def test_foreign_senders_are_refused(tool, ns, headers, method, path):
    status, reply_headers, body = request(ns, method, path, headers=headers)
    assert (status, body) == (403, b"forbidden\n")
    assert reply_headers["content-type"] == PLAIN
    assert tool.wait(0.5) is None, "a refused quit must not end the tool"


@pytest.mark.parametrize("path", ["/api/devices", "/api/network", "/api/health", "/api/sweep"])
def test_page_own_origin_and_no_host_are_served(tool, ns, path):
    assert request(ns, path=path, headers={"Origin": f"http://127.0.0.1:{PORT}"})[0] == 200
    assert request(ns, path=path, headers={"Host": f"localhost:{PORT}"})[0] == 200
    raw = b"GET %s HTTP/1.0\r\n\r\n" % path.encode()
    assert request(ns, raw=raw)[0] == 200


def test_bodies_are_consumed_on_a_kept_alive_connection(tool, ns):
    big = b"x" * (3 * 1024 * 1024)
    with connect(ns) as s:
        s.sendall(b"POST /api/devices HTTP/1.1\r\nHost: 127.0.0.1:47521\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(big) + big)
        assert read_response(s)[0] == 200
        chunked = b"5\r\nhello\r\n10000\r\n" + b"y" * 0x10000 + b"\r\n0\r\n\r\n"
        s.sendall(b"POST /api/scan HTTP/1.1\r\nHost: 127.0.0.1:47521\r\n"
                  b"Transfer-Encoding: chunked\r\n\r\n" + chunked)
        assert read_response(s)[0] == 204
        s.sendall(b"GET /api/quit HTTP/1.1\r\nHost: 127.0.0.1:47521\r\n\r\n")
        status, _, body = read_response(s)
        assert (status, body) == (405, b"POST only\n")


def test_nothing_is_printed(tool, ns):
    request(ns, path="/api/devices")
    request(ns, "GET", "/nope")
    assert request(ns, "POST", "/api/quit")[0] == 204
    assert tool.wait(5) == 0
    assert tool.stdout == b"" and tool.stderr == b""


def test_devices_document_without_a_tag_is_the_whole_document(tool, ns):
    status, headers, body = request(ns, path="/api/devices")
    assert status == 200 and body in EMPTY_DOCS
    assert set(headers) == {"content-type", "cache-control", "etag", "content-length",
                            "connection"}
    assert int(headers["content-length"]) == len(body)
    assert headers["etag"].startswith('"') and headers["etag"].endswith('"')


def test_current_tag_gets_304_on_a_kept_alive_connection(tool, ns):
    # No cycle runs from here on (no interface, the first one over), so the
    # table stays as it is between the requests.
    wait_quiet(ns)
    get = b"GET /api/devices HTTP/1.1\r\nHost: 127.0.0.1:47521\r\n"
    with connect(ns) as s:
        s.sendall(get + b"\r\n")
        status, headers, body = read_response(s)
        assert status == 200
        tag = headers["etag"]
        s.sendall(get + b"If-None-Match: " + tag.encode() + b"\r\n\r\n")
        status, headers304, rest = read_response(s)
        assert (status, rest) == (304, b"")
        assert headers304["etag"] == tag and "content-type" not in headers304
        # Nothing follows the 304 on the wire: the next reply reads cleanly.
        s.sendall(get + b"If-None-Match: \"stale\"\r\n\r\n")
        assert read_response(s)[:3:2] == (200, body)


def test_a_change_makes_the_old_tag_stale(tool, ns):
    wait_quiet(ns)
    _, headers, _ = request(ns, path="/api/devices")
    old = headers["etag"]
    assert request(ns, "POST", "/api/scan")[0] == 204
    # The cycle starts on a task of its own: 304 until it has.
    deadline = time.monotonic() + 5
    while True:
        status, headers, body = request(ns, path="/api/devices", headers={"If-None-Match": old})
        if status == 200 or time.monotonic() > deadline:
            break
        assert (status, body) == (304, b"")
        time.sleep(0.05)
    assert status == 200 and headers["etag"] != old
    assert json.loads(body)["scanning"] or json.loads(body)["lastScan"] > 0


def test_304_polls_keep_the_tool_alive(tool, ns):
    # The watchdog ends the tool 30 to 35 s after the last poll. "*" names
    # whatever document is current, so every poll here gets 304, also while
    # the periodic cycle changes the table.
    started = time.monotonic()
    while time.monotonic() - started < IDLE_LIMIT + 6:
        status, headers, body = request(ns, path="/api/devices", headers={"If-None-Match": "*"})
        assert (status, body) == (304, b"") and headers["etag"]
        time.sleep(3)
    assert tool.running(), "304 polls must keep the tool alive"


def wait_quiet(ns, timeout=15):
    """Until the tool's first cycle is over: with only loopback, nothing
    changes the table afterwards until a scan is asked for."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        doc = json.loads(request(ns, path="/api/devices")[2])
        if doc["lastScan"] > 0 and not doc["scanning"]:
            return doc
        time.sleep(0.1)
    raise AssertionError("the first cycle did not end")
