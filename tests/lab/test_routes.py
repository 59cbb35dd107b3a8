"""Every route's reply on the real binary, over raw HTTP."""

import pytest

from lab import PORT, connect, read_response, request

# The first cycle starts with the tool, so a poll may come just before it.
EMPTY_DOCS = [b'{"devices":[],"interfaces":null,"lastScan":0,"scanning":%s}\n' % flag
              for flag in (b"true", b"false")]
PLAIN = "text/plain; charset=utf-8"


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


@pytest.mark.parametrize("headers", [
    {"Host": "evil.example:47521"},
    {"Host": "127.0.0.1"},
    {"Origin": "http://evil.example"},
    {"Origin": "null"},
])
def test_foreign_senders_are_refused(tool, ns, headers):
    status, reply_headers, body = request(ns, "POST", "/api/quit", headers=headers)
    assert (status, body) == (403, b"forbidden\n")
    assert reply_headers["content-type"] == PLAIN
    assert tool.wait(0.5) is None, "a refused quit must not end the tool"


def test_page_own_origin_and_no_host_are_served(tool, ns):
    assert request(ns, path="/api/devices", headers={"Origin": f"http://127.0.0.1:{PORT}"})[0] == 200
    assert request(ns, path="/api/devices", headers={"Host": f"localhost:{PORT}"})[0] == 200
    raw = b"GET /api/devices HTTP/1.0\r\n\r\n"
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
