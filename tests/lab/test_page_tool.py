"""The page served by the real tool, drawn by headless Chromium inside the
tool's namespace, with simulated controllers on the lab link."""

import os
import re
import subprocess

import pytest

from helpers import (BROWSER_DIR, chromium_launch, playwright_missing, routed_pair,
                     simulated_controllers, wait_for)
from lab import PORT

# The page polls from a worker, in real time: Chromium is driven by
# playwright-core until the page shows `count` cards, then its DOM is printed.
DOM_SCRIPT = r"""
import { createRequire } from 'node:module';
const { chromium } = createRequire(process.argv[2] + '/')('playwright-core');
const [, , , launch, url, locale, cards] = process.argv;
const browser = await chromium.launch(JSON.parse(launch));
try {
  const page = await browser.newPage({ locale });
  await page.goto(url);
  await page.waitForFunction((n) => document.querySelectorAll('.card').length >= n,
                             Number(cards), { timeout: 20000 });
  console.log(await page.content());
} finally {
  await browser.close();
}
"""


def page_dom(lab, ns, lang, cards):
    script = os.path.join(lab.tmp, "dom.mjs")
    with open(script, "w") as f:
        f.write(DOM_SCRIPT)
    out = subprocess.run(["ip", "netns", "exec", ns, "node", script, BROWSER_DIR,
                          chromium_launch(), f"http://127.0.0.1:{PORT}/", lang, str(cards)],
                         capture_output=True, text=True, timeout=90)
    assert out.returncode == 0, out.stderr[-2000:]
    return out.stdout


@pytest.mark.skipif(playwright_missing(), reason="tests/browser/node_modules missing (scripts/setup)")
def test_the_tool_page_shows_the_controllers(lab):
    tool_ns, peer_ns = routed_pair(lab)
    simulated_controllers(lab, peer_ns, 3)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    wait_for(tool_ns, lambda d: d["lastScan"] and all(x["version"] for x in d["devices"])
             and len(d["devices"]) == 3, timeout=30)

    dom = page_dom(lab, tool_ns, "en-US", 3)
    assert re.search(r'id="count"[^>]*>3 devices<', dom), dom[-3000:]
    for name in ("Controller 0000", "Controller 0001", "Corvalite-Strip 02"):
        assert f">{name}<" in dom
    assert "10.89.1.1" in dom and "Pre-2.0" in dom
    assert "veth0 (10.88.0.1)" in dom

    dom = page_dom(lab, tool_ns, "fr-CA", 3)
    assert re.search(r'id="count"[^>]*>3 appareils<', dom)
    assert "Pré-2.0" in dom
    assert tool.running() and tool.stderr == b""
