"""Start, quit, handover and the browser launch, on the real binary."""

import socket
import threading
import time

from lab import PORT, inside, request

PAGE = f"http://127.0.0.1:{PORT}/"


def test_quit_ends_within_half_a_second(lab, ns):
    tool = lab.tool(ns)
    assert tool.wait_listening()
    status, headers, body = request(ns, "POST", "/api/quit")
    assert (status, body) == (204, b"")
    answered = time.monotonic()
    assert tool.wait(2) == 0
    assert time.monotonic() - answered < 0.8
    assert tool.browser_calls() == [PAGE]
    assert tool.stdout == b"" and tool.stderr == b""


def test_second_copy_takes_over(lab, ns):
    first = lab.tool(ns)
    assert first.wait_listening()
    second = lab.tool(ns)
    assert first.wait(3) == 0
    assert second.wait_listening()
    time.sleep(0.3)
    assert second.running()
    assert request(ns, path="/api/devices")[0] == 200
    assert first.browser_calls() == [PAGE]
    assert second.browser_calls() == [PAGE]
    assert second.stderr == b""


def test_new_copy_right_after_quit_claims_the_port(lab, ns):
    first = lab.tool(ns)
    assert first.wait_listening()
    # Leave connections of the first copy behind in TIME_WAIT.
    for _ in range(5):
        request(ns, path="/api/devices")
    assert request(ns, "POST", "/api/quit")[0] == 204
    assert first.wait(2) == 0
    started = time.monotonic()
    second = lab.tool(ns)
    assert second.wait_listening(timeout=3)
    assert time.monotonic() - started < 1.5
    assert second.running()


def _hold_port(ns, answer):
    """A program that is not the tool holds the port; it answers every request
    with `answer` (bytes) or, when None, accepts and never answers."""
    with inside(ns):
        srv = socket.socket()
    srv.bind(("127.0.0.1", PORT))
    srv.listen(16)
    held = []

    def loop():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            held.append(conn)
            if answer is not None:
                conn.recv(65536)
                conn.sendall(answer)

    threading.Thread(target=loop, daemon=True).start()
    return srv, held


def _failed_handover(lab, ns, answer, low, high):
    srv, held = _hold_port(ns, answer)
    try:
        started = time.monotonic()
        tool = lab.tool(ns)
        assert tool.wait(high + 2) == 0
        took = time.monotonic() - started
        assert low <= took <= high, took
        assert tool.browser_calls() == [PAGE]
        assert tool.stdout == b"" and tool.stderr == b""
        assert len(held) >= 1, "the handover request reached the holder"
    finally:
        srv.close()
        for c in held:
            c.close()


def test_foreign_holder_that_answers(lab, ns):
    _failed_handover(lab, ns, b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 4.8, 6.5)


def test_foreign_holder_that_never_answers(lab, ns):
    # The handover request is bounded to 2 s, then the 5 s of attempts follow.
    _failed_handover(lab, ns, None, 6.8, 9.5)


def test_five_copies_at_once_leave_exactly_one(lab, ns):
    tools = [lab.tool(ns) for _ in range(5)]
    # Handovers settle within a bounded request and 20 attempts of 250 ms each,
    # counted from each copy's own start.
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and sum(t.running() for t in tools) > 1:
        time.sleep(0.2)
    running = [t for t in tools if t.running()]
    assert len(running) == 1
    assert request(ns, path="/api/devices")[0] == 200
    for t in tools:
        if t is not running[0]:
            assert t.wait(1) == 0
        assert t.stdout == b"" and t.stderr == b""
        assert len(t.browser_calls()) == 1, "every start opens the browser exactly once"
