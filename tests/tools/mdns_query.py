"""Sends one PTR query with the unicast-response bit from an ephemeral port,
as the finder's query sockets do, and writes the first response to a file.

Usage: mdns_query.py SOURCE_ADDRESS SERVICE_NAME OUTPUT
"""
import socket
import struct
import sys

source, service, output = sys.argv[1:4]

question = b"".join(bytes([len(l)]) + l.encode() for l in service.split(".")) + b"\0"
query = struct.pack(">6H", 0, 0, 1, 0, 0, 0) + question + struct.pack(">2H", 12, 0x8001)

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((source, 0))
sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
sock.settimeout(3)
for attempt in range(3):
    sock.sendto(query, ("224.0.0.251", 5353))
    try:
        data, peer = sock.recvfrom(9000)
    except socket.timeout:
        continue
    if len(data) > 2 and data[2] & 0x80:
        with open(output, "wb") as f:
            f.write(data)
        print("response from %s: %d bytes" % (peer[0], len(data)))
        sys.exit(0)
sys.exit("no response")
