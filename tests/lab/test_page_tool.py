"""The page served by the real tool, drawn by headless Chromium inside the
tool's namespace, with simulated controllers on the lab link."""

import re
import subprocess

from lab import PORT
from perf_lab import routed_pair, simulated_controllers, wait_for

CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync"]


def page_dom(ns, lang):
    out = subprocess.run(["ip", "netns", "exec", ns, *CHROMIUM, f"--lang={lang}", f"--accept-lang={lang}",
                          "--virtual-time-budget=4000", "--dump-dom",
                          f"http://127.0.0.1:{PORT}/"],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    return out.stdout


def test_the_tool_page_shows_the_controllers(lab):
    tool_ns, peer_ns = routed_pair(lab)
    simulated_controllers(lab, peer_ns, 3)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    wait_for(tool_ns, lambda d: d["lastScan"] and all(x["version"] for x in d["devices"])
             and len(d["devices"]) == 3, timeout=30)

    dom = page_dom(tool_ns, "en-US")
    assert re.search(r'id="count"[^>]*>3 devices<', dom), dom[-3000:]
    for name in ("Controller 0000", "Controller 0001", "Corvalite-Strip 02"):
        assert f">{name}<" in dom
    assert "10.89.1.1" in dom and "Pre-2.0" in dom
    assert "veth0 (10.88.0.1)" in dom

    dom = page_dom(tool_ns, "fr-CA")
    assert re.search(r'id="count"[^>]*>3 appareils<', dom)
    assert "Pré-2.0" in dom
    assert tool.running() and tool.stderr == b""
