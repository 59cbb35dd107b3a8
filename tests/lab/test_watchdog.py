"""The idle watchdog ends the tool 30 to 35 s after the last poll."""

import time

from lab import request


def test_idle_watchdog(lab):
    never = lab.netns("a")
    polled = lab.netns("b")
    idle_tool = lab.tool(never)
    busy_tool = lab.tool(polled)
    assert idle_tool.wait_listening() and busy_tool.wait_listening()

    # Poll one copy for 12 s, every 1.5 s, with assorted methods.
    last_poll = None
    for method in ["GET", "POST", "HEAD", "GET", "PUT", "GET", "GET", "GET"]:
        assert request(polled, method, "/api/devices")[0] == 200
        last_poll = time.monotonic()
        time.sleep(1.5)

    # Never polled: the sixth check, about 30 s after start.
    assert idle_tool.wait(40) == 0
    idle_ended = time.monotonic() - idle_tool.started
    assert 30 <= idle_ended <= 31.5, idle_ended
    assert busy_tool.running(), "polls keep the other copy alive"

    assert busy_tool.wait(40) == 0
    quiet = time.monotonic() - last_poll
    assert 30 <= quiet <= 35.5, quiet
    for t in (idle_tool, busy_tool):
        assert t.stdout == b"" and t.stderr == b""
        assert len(t.browser_calls()) == 1
