#!/usr/bin/env python3
"""A fake controller info endpoint: one asyncio process that listens on any
number of addresses, each with its own behaviour per request path.

Configuration, as JSON in the file named by the first argument:
  {"servers": [{"host": "127.0.1.1", "port": 80,
                "routes": {"/json/info": BEHAVIOUR, ...},
                "by_address": {"10.0.0.5": {"/json/info": BEHAVIOUR, ...}}}, ...],
   "backlog": 256, "workers": 1}
A server on "0.0.0.0" answers for every local address, such as a whole block
on the namespace's loopback; "by_address" gives the addresses whose routes
differ from "routes" (the address a connection arrived on decides).
"workers" above 1 serves from that many processes sharing each listening
port (SO_REUSEPORT), for more requests a second than one process answers;
gates then count per process.
A reply with a "gate" waits until the gate has seen as many requests as
"gates": {NAME: count} says, so that it only answers clients that ask all
at once. Optional "silent_udp": [{"host": ..., "port": ...}] lists UDP sockets that
take datagrams and never answer (a name server that does not respond).
A server with "udp": {"port": 21324, "reception": "on" | "off" | "live"} is a
controller's realtime reception too: a UDP socket on its host and that port
records every datagram, and the server's JSON replies (objects) get "live":
true while a datagram arrived within the last 2 s ("on"), never ("off": the
reception is switched off in its settings, it records but never goes live),
or always ("live": someone streams a show to it).
A path without a route gets a 404 with an empty body. BEHAVIOUR is one of
  {"kind": "json", "body": "...", "status": 200, "delay": 0, "gate": NAME,
   "uptime": {"base": 0, "period": 0}}
                                             with "uptime", the body (an object)
                                             gets "uptime": the seconds since the
                                             process started plus base, modulo
                                             period unless it is 0 (a controller
                                             that starts over every period)
  {"kind": "redirect", "location": "...", "status": 302, "body": ""}
  {"kind": "silent"}                         accepts, reads, never answers
  {"kind": "trickle", "body": "...", "from": "start" | "body",
   "interval": 0.1}                          one byte per interval
  {"kind": "huge", "size": 100000000, "length": true}
                                             a body of that many bytes, with a
                                             Content-Length or up to the close
  {"kind": "cut", "body": "...", "keep": N}  the head (with the whole body's
                                             Content-Length) and the first N
                                             bytes of the body (half when N is
                                             left out), then the close
  {"kind": "reset"}                          reads the request, then resets
                                             the connection without a reply
  {"kind": "raw", "bytes": "..."}            those bytes as they are (latin-1),
                                             then the close

Prints "ready" once every address listens. Runs until its standard input
closes, then prints what it saw as JSON: {"counts": {"host:port path": n},
"headers": {"host:port path": [header lines of the latest request]},
"peak": most connections open at one time, "connections": all accepted,
"at_once": {"host:port": most requests in hand at one time on that address,
from the end of a request's head to the end of its reply},
"udp": [{"t": monotonic seconds, "to": "host:port", "hex": bytes}, ...]},
and exits; "host" is the local address the connection arrived on. Only ever
listens; it sends nothing on its own.
"""

import asyncio
import json
import multiprocessing
import os
import resource
import socket
import struct
import sys
import tempfile
import time

REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           307: "Temporary Redirect", 308: "Permanent Redirect", 404: "Not Found",
           500: "Internal Server Error"}
HEADER_LIMIT = 16 * 1024
CHUNK = 64 * 1024

STARTED = time.monotonic()
counts = {}
gates = {}  # name -> [requests still awaited, asyncio.Event]
headers = {}  # "host:port path" -> header lines of its latest request
in_hand = {}  # "host:port" -> requests being answered now
at_once = {}  # "host:port" -> the most of them at one time
datagrams = []  # every realtime datagram: {"t", "to", "hex"}
last_datagram = {}  # host -> monotonic time of its latest datagram
# A controller shows itself live this long after its latest realtime frame.
LIVE_FOR = 2.0
# Connections open now, the most open at one time, all accepted: shared by
# the worker processes. A connection counts from its accept to just before
# the last bytes of its reply go out: the client cannot have let go of it
# earlier, so the peak never exceeds what the client held at once.
connections = multiprocessing.RawArray("q", 3)
connections_lock = multiprocessing.Lock()
OPEN, PEAK, ALL = range(3)


def opened():
    with connections_lock:
        connections[OPEN] += 1
        connections[ALL] += 1
        connections[PEAK] = max(connections[PEAK], connections[OPEN])


def closed():
    with connections_lock:
        connections[OPEN] -= 1


def head(status, length, extra=()):
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Connection: close", *extra]
    if length is not None:
        lines.insert(1, f"Content-Length: {length}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


async def respond(writer, reader, b, replied):
    """Sends the reply of behaviour `b`; calls `replied` just before its last
    bytes are written (or when it ends without a reply)."""
    kind = b["kind"]
    if kind == "json":
        if "gate" in b:
            gate = gates[b["gate"]]
            gate[0] -= 1
            if gate[0] <= 0:
                gate[1].set()
            await gate[1].wait()
        await asyncio.sleep(b.get("delay", 0))
        body = b.get("body", "")
        if "uptime" in b:
            up = b["uptime"]
            seconds = int(time.monotonic() - STARTED) + up.get("base", 0)
            if up.get("period"):
                seconds %= up["period"]
            body = json.dumps({**json.loads(body), "uptime": seconds})
        if "live" in b:
            body = json.dumps({**json.loads(body), "live": b["live"]})
        body = body.encode()
        replied()
        writer.write(head(b.get("status", 200), len(body),
                          ["Content-Type: application/json"]) + body)
    elif kind == "redirect":
        body = b.get("body", "").encode()
        replied()
        writer.write(head(b.get("status", 302), len(body), [f"Location: {b['location']}"]) + body)
    elif kind == "silent":
        await reader.read()  # until the client gives up and closes
    elif kind == "trickle":
        body = b.get("body", "{}").encode()
        whole = head(200, len(body)) + body
        start = 0 if b.get("from", "start") == "start" else len(whole) - len(body)
        writer.write(whole[:start])
        for i in range(start, len(whole)):
            writer.write(whole[i:i + 1])
            await writer.drain()
            await asyncio.sleep(b.get("interval", 0.1))
    elif kind == "huge":
        size = b["size"]
        writer.write(head(200, size if b.get("length", True) else None))
        chunk = b" " * CHUNK
        sent = 0
        while sent < size:
            n = min(CHUNK, size - sent)
            writer.write(chunk[:n])
            await writer.drain()
            sent += n
    elif kind == "cut":
        body = b.get("body", "{}").encode()
        replied()
        writer.write(head(200, len(body)) + body[:b.get("keep", len(body) // 2)])
    elif kind == "reset":
        # A zero linger makes the close send RST instead of FIN.
        writer.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                                   struct.pack("ii", 1, 0))
        writer.transport.abort()
        return
    elif kind == "raw":
        replied()
        writer.write(b["bytes"].encode("latin-1"))
    await writer.drain()


def is_live(server):
    reception = server["udp"].get("reception", "on")
    if reception != "on":
        return reception == "live"
    last = last_datagram.get(server["host"])
    return last is not None and time.monotonic() - last < LIVE_FOR


class Reception(asyncio.DatagramProtocol):
    """A controller's realtime reception: records what arrives."""

    def __init__(self, host, port):
        self.host, self.port = host, port

    def datagram_received(self, data, addr):
        now = time.monotonic()
        last_datagram[self.host] = now
        datagrams.append({"t": now, "to": f"{self.host}:{self.port}", "hex": data.hex()})


def serve(server):
    default_routes = server.get("routes", {})
    by_address = server.get("by_address", {})

    async def handle(reader, writer):
        opened()
        counted = [True]

        def replied():
            if counted[0]:
                counted[0] = False
                closed()

        local = writer.get_extra_info("sockname")[0]
        routes = by_address.get(local, default_routes)
        try:
            request = await reader.readuntil(b"\r\n\r\n")
            if len(request) > HEADER_LIMIT:
                return
            lines = request.decode("latin-1").split("\r\n")
            path = lines[0].split(" ")[1]
            key = f"{local}:{server['port']} {path}"
            counts[key] = counts.get(key, 0) + 1
            headers[key] = [line for line in lines[1:] if line]
            behaviour = routes.get(path, {"kind": "json", "status": 404, "body": ""})
            if "udp" in server and behaviour["kind"] == "json" and behaviour.get("body"):
                behaviour = dict(behaviour, live=is_live(server))
            address = f"{local}:{server['port']}"
            in_hand[address] = in_hand.get(address, 0) + 1
            at_once[address] = max(at_once.get(address, 0), in_hand[address])
            try:
                await respond(writer, reader, behaviour, replied)
            finally:
                in_hand[address] -= 1
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                IndexError):
            pass
        finally:
            replied()
            writer.close()

    return handle


async def run(config, ready, shared_port):
    for name, size in config.get("gates", {}).items():
        gates[name] = [size, asyncio.Event()]
    backlog = config.get("backlog", 256)
    servers = [await asyncio.start_server(serve(s), s["host"], s["port"], backlog=backlog,
                                          reuse_port=shared_port)
               for s in config["servers"]]
    loop = asyncio.get_running_loop()
    sinks = [(await loop.create_datagram_endpoint(asyncio.DatagramProtocol,
                                                  local_addr=(u["host"], u["port"])))[0]
             for u in config.get("silent_udp", [])]
    for s in config["servers"]:
        if "udp" in s:
            port = s["udp"].get("port", 21324)
            sinks.append((await loop.create_datagram_endpoint(
                lambda s=s, port=port: Reception(s["host"], port),
                local_addr=(s["host"], port)))[0])
    ready()
    await loop.run_in_executor(None, sys.stdin.read)  # until stdin closes
    for s in servers:
        s.close()
    for t in sinks:
        t.close()


def seen(counts_, headers_):
    return {"counts": counts_, "headers": headers_, "peak": connections[PEAK],
            "connections": connections[ALL], "at_once": at_once, "udp": datagrams}


def run_workers(config, count):
    """`count` processes serve; each reports what it saw in a file of its own."""
    ready_r, ready_w = os.pipe()
    tmp = tempfile.mkdtemp(prefix="fake-info-")
    children = []
    for k in range(count):
        pid = os.fork()
        if pid == 0:
            os.close(ready_r)
            asyncio.run(run(config, lambda: os.write(ready_w, b"r"), True))
            with open(os.path.join(tmp, str(k)), "w") as f:
                json.dump({"counts": counts, "headers": headers}, f)
            os._exit(0)
        children.append(pid)
    os.close(ready_w)
    for _ in range(count):
        os.read(ready_r, 1)
    print("ready", flush=True)
    all_counts, all_headers = {}, {}
    for k, pid in enumerate(children):
        os.waitpid(pid, 0)
        with open(os.path.join(tmp, str(k))) as f:
            part = json.load(f)
        os.unlink(os.path.join(tmp, str(k)))
        for key, n in part["counts"].items():
            all_counts[key] = all_counts.get(key, 0) + n
        all_headers.update(part["headers"])
    os.rmdir(tmp)
    print(json.dumps(seen(all_counts, all_headers)), flush=True)


def main():
    # As many connections as the system lets this process hold.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with open(sys.argv[1]) as f:
        config = json.load(f)
    workers = config.get("workers", 1)
    if workers > 1:
        run_workers(config, workers)
        return
    asyncio.run(run(config, lambda: print("ready", flush=True), False))
    print(json.dumps(seen(counts, headers)), flush=True)


if __name__ == "__main__":
    main()
