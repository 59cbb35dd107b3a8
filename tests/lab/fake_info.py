#!/usr/bin/env python3
"""A fake controller info endpoint: one asyncio process that listens on any
number of addresses, each with its own behaviour per request path.

Configuration, as JSON in the file named by the first argument:
  {"servers": [{"host": "127.0.1.1", "port": 80,
                "routes": {"/json/info": BEHAVIOUR, ...}}, ...]}
A reply with a "gate" waits until the gate has seen as many requests as
"gates": {NAME: count} says, so that it only answers clients that ask all
at once. Optional "silent_udp": [{"host": ..., "port": ...}] lists UDP sockets that
take datagrams and never answer (a name server that does not respond).
A path without a route gets a 404 with an empty body. BEHAVIOUR is one of
  {"kind": "json", "body": "...", "status": 200, "delay": 0, "gate": NAME}
  {"kind": "redirect", "location": "...", "status": 302, "body": ""}
  {"kind": "silent"}                         accepts, reads, never answers
  {"kind": "trickle", "body": "...", "from": "start" | "body",
   "interval": 0.1}                          one byte per interval
  {"kind": "huge", "size": 100000000, "length": true}
                                             a body of that many bytes, with a
                                             Content-Length or up to the close

Prints "ready" once every address listens. Runs until its standard input
closes, then prints what it saw as JSON: {"counts": {"host:port path": n},
"headers": {"host:port path": [header lines of the latest request]}}, and
exits. Only ever listens; it sends nothing on its own.
"""

import asyncio
import json
import sys

REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 303: "See Other",
           307: "Temporary Redirect", 308: "Permanent Redirect", 404: "Not Found",
           500: "Internal Server Error"}
HEADER_LIMIT = 16 * 1024
CHUNK = 64 * 1024

counts = {}
gates = {}  # name -> [requests still awaited, asyncio.Event]
headers = {}  # "host:port path" -> header lines of its latest request


def head(status, length, extra=()):
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Connection: close", *extra]
    if length is not None:
        lines.insert(1, f"Content-Length: {length}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


async def respond(writer, reader, b):
    kind = b["kind"]
    if kind == "json":
        if "gate" in b:
            gate = gates[b["gate"]]
            gate[0] -= 1
            if gate[0] <= 0:
                gate[1].set()
            await gate[1].wait()
        await asyncio.sleep(b.get("delay", 0))
        body = b.get("body", "").encode()
        writer.write(head(b.get("status", 200), len(body),
                          ["Content-Type: application/json"]) + body)
    elif kind == "redirect":
        body = b.get("body", "").encode()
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
    await writer.drain()


def serve(server):
    routes = server.get("routes", {})
    name = f"{server['host']}:{server['port']}"

    async def handle(reader, writer):
        try:
            request = await reader.readuntil(b"\r\n\r\n")
            if len(request) > HEADER_LIMIT:
                return
            lines = request.decode("latin-1").split("\r\n")
            path = lines[0].split(" ")[1]
            key = f"{name} {path}"
            counts[key] = counts.get(key, 0) + 1
            headers[key] = [line for line in lines[1:] if line]
            behaviour = routes.get(path, {"kind": "json", "status": 404, "body": ""})
            await respond(writer, reader, behaviour)
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError,
                IndexError):
            pass
        finally:
            writer.close()

    return handle


async def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    for name, size in config.get("gates", {}).items():
        gates[name] = [size, asyncio.Event()]
    servers = [await asyncio.start_server(serve(s), s["host"], s["port"], backlog=256)
               for s in config["servers"]]
    loop = asyncio.get_running_loop()
    sinks = [(await loop.create_datagram_endpoint(asyncio.DatagramProtocol,
                                                  local_addr=(u["host"], u["port"])))[0]
             for u in config.get("silent_udp", [])]
    print("ready", flush=True)
    await loop.run_in_executor(None, sys.stdin.read)  # until stdin closes
    for s in servers:
        s.close()
    for t in sinks:
        t.close()
    print(json.dumps({"counts": counts, "headers": headers}), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
