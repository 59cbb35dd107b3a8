"""POST /api/backup on the real binary: simulated controllers (fake_info.py)
that serve /cfg.json and /presets.json, sound or failing in each way a
controller fails, announced by one responder in a peer namespace; and a
controller that never sees two requests at once while backups and the
info pass ask it together."""

import json
import os
import subprocess
import threading
import time

import pytest

from fake_mdns import Fake
from helpers import (BROWSER_DIR, ROOT, ROUTED_PEER_IP, chromium_launch, controllers, document,
                     env_number, fake_seen, playwright_missing, routed_pair, rss_kb, scan_done_after,
                     start_fake_info, wait_for)
from lab import PORT, connect, read_response, request

# What users are promised: 5 s from connecting to the end of the body.
BACKUP_LIMIT = 5.0
MIB = 1024 * 1024
# Controllers of the fleet test; scripts/perf runs it with 1,000.
FLEET = env_number("CORVALITE_BACKUP_COUNT", 40)
# What users are promised for 1,000 controllers.
FLEET_PROMISE = 120.0
# The page asks 8 controllers at a time.
AT_ONCE = 8


def instance(name, ip, port=80):
    return {"name": name, "service": "_corvalite._tcp.local",
            "host": name.lower().replace(" ", "-") + ".local", "port": port,
            "txt": ["mac=020000000001"], "ip": ip}


def device_id(name):
    return name.lower() + "._corvalite._tcp.local"


def backup(ns, body, timeout=20):
    """POST /api/backup with `body` (an object, or bytes as they are):
    (status, headers with lower-cased names, body bytes)."""
    raw = body if isinstance(body, bytes) else json.dumps(body).encode()
    with connect(ns, timeout=timeout) as s:
        s.sendall(b"POST /api/backup HTTP/1.1\r\nHost: 127.0.0.1:47521\r\nConnection: close\r\n"
                  + f"Content-Length: {len(raw)}\r\n\r\n".encode() + raw)
        status, fields, reply = read_response(s)
    return status, {k.lower(): v for k, v in fields.items()}, reply


def of(name, file):
    return {"id": device_id(name), "file": file}


def json_reply(body, status=200, **extra):
    return {"kind": "json", "body": body, "status": status, **extra}


INFO = json_reply(json.dumps({"ver": "2.1.0", "name": "", "leds": {"count": 60}}))
# A real controller's sizes: settings of about 4 KB, presets of about 20 KB;
# text that a decoder or a line-end rewrite would change.
CFG = json.dumps({"id": {"name": "Salle 3 \u00e9t\u00e9 \u2600"}, "pad": "x" * 4000})
PRESETS = json.dumps({str(k): {"n": f"Sc\u00e8ne {k}\r\n", "bri": k, "seg": [{"col": [[255, 160, 0]]}]}
                      for k in range(250)})

SOUND = instance("Sound", "10.89.1.1", port=8080)
LOCKED = instance("Locked", "10.89.1.2")
NO_PRESETS = instance("Old firmware", "10.89.1.3")
HUGE = instance("Huge", "10.89.1.4")
HANGS = instance("Hangs", "10.89.1.5")
REDIRECTS = instance("Redirects", "10.89.1.6")
NOT_JSON = instance("Not json", "10.89.1.7")
GONE = instance("Gone", "10.89.1.8")
ALL = [SOUND, LOCKED, NO_PRESETS, HUGE, HANGS, REDIRECTS, NOT_JSON, GONE]

ROUTES = {
    # The sound controller answers on its own port; its address's port 80
    # serves something else, which a backup must never read.
    SOUND["ip"]: {"/json/info": INFO, "/cfg.json": json_reply("{\"decoy\":1}"),
                  "/presets.json": json_reply("{\"decoy\":1}")},
    LOCKED["ip"]: {"/json/info": INFO, "/cfg.json": json_reply("{}", 401),
                   "/presets.json": json_reply("", 403)},
    NO_PRESETS["ip"]: {"/json/info": INFO, "/cfg.json": json_reply(CFG)},
    HUGE["ip"]: {"/json/info": INFO, "/cfg.json": {"kind": "huge", "size": MIB + 1},
                 "/presets.json": {"kind": "huge", "size": 2 * MIB, "length": False}},
    HANGS["ip"]: {"/json/info": INFO, "/cfg.json": {"kind": "silent"},
                  "/presets.json": {"kind": "trickle", "body": PRESETS[:200], "from": "body",
                                    "interval": 0.05}},
    REDIRECTS["ip"]: {"/json/info": INFO,
                      "/cfg.json": {"kind": "redirect", "location": f"http://{SOUND['ip']}:8080/cfg.json"},
                      "/presets.json": {"kind": "cut", "body": PRESETS}},
    NOT_JSON["ip"]: {"/json/info": INFO, "/cfg.json": json_reply("<html>PIN</html>")},
    GONE["ip"]: {"/json/info": INFO, "/cfg.json": json_reply(CFG)},
}


def test_backup_answers_the_bytes_or_why_not(lab):
    tool_ns, peer_ns = routed_pair(lab)
    info = start_fake_info(lab, peer_ns, [
        {"host": "0.0.0.0", "port": 80, "routes": {}, "by_address": ROUTES},
        {"host": SOUND["ip"], "port": 8080, "routes": {
            "/json/info": INFO, "/cfg.json": json_reply(CFG), "/presets.json": json_reply(PRESETS)}}])
    fake = Fake(lab, peer_ns, ROUTED_PEER_IP, ALL)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    wait_for(tool_ns, lambda d: sum(x["online"] and x["ip"] != "" for x in d["devices"]) == len(ALL), 20)

    # The sound controller's bytes, exactly as it sent them, from its own port.
    for file, want in (("cfg.json", CFG), ("presets.json", PRESETS)):
        status, fields, body = backup(tool_ns, of("Sound", file))
        assert (status, body) == (200, want.encode()), body[:200]
        assert fields["content-type"] == "application/json"
        assert fields["cache-control"] == "no-store"

    cases = [
        (of("Locked", "cfg.json"), "locked"),
        (of("Locked", "presets.json"), "locked"),
        (of("Old firmware", "presets.json"), "not found"),
        (of("Huge", "cfg.json"), "too large"),
        (of("Huge", "presets.json"), "too large"),
        (of("Redirects", "cfg.json"), "bad reply"),
        (of("Redirects", "presets.json"), "bad reply"),
        (of("Not json", "cfg.json"), "bad reply"),
    ]
    for asked, reason in cases:
        status, fields, body = backup(tool_ns, asked)
        assert (status, body) == (502, reason.encode() + b"\n"), asked
        assert fields["content-type"].startswith("text/plain")

    # A controller that never answers, and one that answers too slowly: the
    # limit is 5 s for each, not the info pass's 2 s, and not more.
    for file in ("cfg.json", "presets.json"):
        began = time.monotonic()
        status, _, body = backup(tool_ns, of("Hangs", file))
        took = time.monotonic() - began
        assert (status, body) == (502, b"no answer\n"), file
        assert BACKUP_LIMIT - 0.2 < took < BACKUP_LIMIT + 1.5, (file, took)

    # Refused before any controller is asked.
    refusals = [
        (b"", 400, "bad request"),
        (b"{\"id\": \"sound._corvalite._tcp.local\"}", 400, "bad request"),
        (b"not json", 400, "bad request"),
        (json.dumps(of("Sound", "../cfg.json")).encode(), 400, "bad request"),
        (json.dumps(of("Sound", "edit")).encode(), 400, "bad request"),
        (json.dumps(of("Sound", "json/info")).encode(), 400, "bad request"),
        (json.dumps({**of("Sound", "cfg.json"), "ip": "10.89.1.2"}).encode(), 400, "bad request"),
        (json.dumps(of("Nobody", "cfg.json")).encode(), 404, "no such device"),
    ]
    for raw, code, words in refusals:
        status, _, body = backup(tool_ns, raw)
        assert (status, body) == (code, words.encode() + b"\n"), raw
    status, _, body = request(tool_ns, "GET", "/api/backup")
    assert (status, body) == (405, b"POST only\n")

    # A controller gone since: offline after the next cycle, and refused.
    fake.set_instances([x for x in ALL if x is not GONE])
    before = document(tool_ns)["lastScan"]
    assert request(tool_ns, "POST", "/api/scan")[0] == 204
    doc = scan_done_after(tool_ns, before, timeout=20)
    assert not {d["id"]: d for d in doc["devices"]}[device_id("Gone")]["online"]
    assert backup(tool_ns, of("Gone", "cfg.json"))[:3:2] == (409, b"offline\n")

    counts = fake_seen(info)["counts"]
    asked = {k: n for k, n in counts.items() if not k.endswith(" /json/info")}
    # Each file asked once by its one backup; the redirect's target and the
    # decoys on the sound controller's port 80 never; nothing of a refusal.
    assert asked == {
        f"{SOUND['ip']}:8080 /cfg.json": 1, f"{SOUND['ip']}:8080 /presets.json": 1,
        f"{LOCKED['ip']}:80 /cfg.json": 1, f"{LOCKED['ip']}:80 /presets.json": 1,
        f"{NO_PRESETS['ip']}:80 /presets.json": 1,
        f"{HUGE['ip']}:80 /cfg.json": 1, f"{HUGE['ip']}:80 /presets.json": 1,
        f"{REDIRECTS['ip']}:80 /cfg.json": 1, f"{REDIRECTS['ip']}:80 /presets.json": 1,
        f"{NOT_JSON['ip']}:80 /cfg.json": 1,
        f"{HANGS['ip']}:80 /cfg.json": 1, f"{HANGS['ip']}:80 /presets.json": 1,
    }, asked
    assert tool.running()
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


def test_a_controller_never_sees_two_requests_at_once(lab):
    """Backups from several connections at once, while the first cycle's
    info pass asks the same controller: each reply takes a while, so that
    without turns they would overlap."""
    busy = instance("Busy", "10.89.2.1")
    tool_ns, peer_ns = routed_pair(lab)
    info = start_fake_info(lab, peer_ns, [{"host": busy["ip"], "port": 80, "routes": {
        "/json/info": {**INFO, "delay": 0.3},
        "/cfg.json": json_reply(CFG, delay=0.3),
        "/presets.json": json_reply(PRESETS, delay=0.3)}}])
    Fake(lab, peer_ns, ROUTED_PEER_IP, [busy])
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    # Online with its address, before the cycle's info pass has its details.
    wait_for(tool_ns, lambda d: any(x["ip"] for x in d["devices"]), 10, pause=0.05)

    details = threading.Event()
    replies = []

    def keep_backing_up(file):
        # Until the info pass has stored the details, and two more after.
        extra = 2
        while extra > 0:
            if details.is_set():
                extra -= 1
            status, _, body = backup(tool_ns, of("Busy", file))
            replies.append((status, len(body)))

    threads = [threading.Thread(target=keep_backing_up, args=(f,))
               for f in ("cfg.json", "presets.json", "cfg.json")]
    for t in threads:
        t.start()
    wait_for(tool_ns, lambda d: d["devices"][0]["version"] == "2.1.0", 20, pause=0.05)
    details.set()
    for t in threads:
        t.join(timeout=60)

    assert replies and all(s == 200 for s, _ in replies), replies
    seen = fake_seen(info)
    assert seen["counts"][f"{busy['ip']}:80 /json/info"] >= 1
    assert seen["at_once"] == {f"{busy['ip']}:80": 1}, seen["at_once"]
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


def test_a_fleet_backed_up_as_the_page_does(lab):
    """Every controller's two files, one after the other, 8 controllers at a
    time, as the page asks them; the tool's memory sampled meanwhile."""
    tool_ns, peer_ns = routed_pair(lab)
    start_fake_info(lab, peer_ns, [{"host": "0.0.0.0", "port": 80, "routes": {
        "/json/info": INFO, "/cfg.json": json_reply(CFG), "/presets.json": json_reply(PRESETS)}}])
    fleet = controllers(FLEET)
    Fake(lab, peer_ns, ROUTED_PEER_IP, fleet, gap=0.0005, prebuilt=FLEET > 1000)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    doc = wait_for(tool_ns, lambda d: sum(x["online"] and x["ip"] != "" for x in d["devices"]) == FLEET,
                   60, pause=0.5)
    ids = [d["id"] for d in doc["devices"]]
    rss = [rss_kb(tool.proc.pid)]
    wrong = []
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not ids:
                    return
                i = ids.pop()
            for file, want in (("cfg.json", CFG), ("presets.json", PRESETS)):
                status, _, body = backup(tool_ns, {"id": i, "file": file})
                if (status, body) != (200, want.encode()):
                    wrong.append((i, file, status, body[:80]))

    def sample():
        while any(t.is_alive() for t in workers):
            rss.append(rss_kb(tool.proc.pid))
            time.sleep(0.2)

    began = time.monotonic()
    workers = [threading.Thread(target=worker) for _ in range(AT_ONCE)]
    for t in workers:
        t.start()
    sampler = threading.Thread(target=sample)
    sampler.start()
    for t in workers:
        t.join()
    took = time.monotonic() - began
    sampler.join()
    print(f"[backup] {FLEET} controllers ({len(CFG)} + {len(PRESETS)} bytes each), {AT_ONCE} at a time: "
          f"{took:.1f} s; tool RSS {rss[0]} kB before, {max(rss)} kB at most")
    assert wrong == []
    assert took < FLEET_PROMISE * max(FLEET, 1000) / 1000
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]


# The page in Chromium, driven by playwright-core: "Back up…" pressed once
# the list shows every controller, then the zip opened (fflate, the page's
# own package); prints the seconds from the press to the download and the
# files in the zip.
PAGE_SCRIPT = r"""
import { createRequire } from 'node:module';
const { chromium } = createRequire(process.argv[2] + '/')('playwright-core');
const { unzipSync } = createRequire(process.argv[3] + '/')('fflate');
const [, , , , launch, url, count] = process.argv;
const browser = await chromium.launch(JSON.parse(launch));
try {
  const page = await (await browser.newContext({ locale: 'en-CA', acceptDownloads: true })).newPage();
  await page.goto(url);
  await page.waitForFunction((n) => document.getElementById('count').textContent.startsWith(n + ' '),
                             count, { timeout: 60000 });
  const began = Date.now();
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#backup')]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  const took = (Date.now() - began) / 1000;
  const files = Object.keys(unzipSync(new Uint8Array(Buffer.concat(chunks)))).filter((k) => !k.endsWith('/'));
  console.log(JSON.stringify({ took, files: files.length, status: await page.textContent('#backupStatus') }));
} finally {
  await browser.close();
}
"""


@pytest.mark.skipif(playwright_missing(), reason="tests/browser/node_modules missing (scripts/setup)")
def test_a_fleet_backed_up_by_the_page(lab):
    tool_ns, peer_ns = routed_pair(lab)
    start_fake_info(lab, peer_ns, [{"host": "0.0.0.0", "port": 80, "routes": {
        "/json/info": INFO, "/cfg.json": json_reply(CFG), "/presets.json": json_reply(PRESETS)}}])
    Fake(lab, peer_ns, ROUTED_PEER_IP, controllers(FLEET), gap=0.0005, prebuilt=FLEET > 1000)
    tool = lab.tool(tool_ns)
    assert tool.wait_listening()
    wait_for(tool_ns, lambda d: sum(x["online"] and x["ip"] != "" for x in d["devices"]) == FLEET,
             60, pause=0.5)
    script = os.path.join(lab.tmp, "backup.mjs")
    with open(script, "w") as f:
        f.write(PAGE_SCRIPT)
    out = subprocess.run(["ip", "netns", "exec", tool_ns, "node", script, BROWSER_DIR,
                          os.path.join(ROOT, "src", "web"), chromium_launch(),
                          f"http://127.0.0.1:{PORT}/", str(FLEET)],
                         capture_output=True, text=True, timeout=400)
    assert out.returncode == 0, out.stderr[-2000:]
    got = json.loads(out.stdout.strip().splitlines()[-1])
    print(f"[backup] the page in Chromium, {FLEET} controllers: {got['took']:.1f} s from the press to the zip")
    assert got["files"] == 2 * FLEET + 1
    assert got["status"] == f"Saved {FLEET} of {FLEET} controllers whole."
    assert got["took"] < FLEET_PROMISE * max(FLEET, 1000) / 1000
    assert tool.stderr == b"", tool.stderr.decode(errors="replace")[-4000:]
