#!/usr/bin/env python3
"""A tiny DNS server for the tunnel rig: answers A queries for the names it is given and writes
every question it receives to a log, so the rig can tell which resolver a lookup reached.

Usage: dns_responder.py ADDRESS LOGFILE NAME=IPV4 [NAME=IPV4 ...]
Listens on UDP port 53 of ADDRESS (IPv4 or IPv6) until killed. Other names get NXDOMAIN; names it
knows but asked for another type get an empty answer.
"""
import socket
import struct
import sys


def parse_question(packet):
    """The query's id, flags, question name (lower case), type and the question's raw bytes."""
    if len(packet) < 12:
        return None
    query_id, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount != 1 or flags & 0x8000:
        return None
    labels = []
    at = 12
    while True:
        if at >= len(packet):
            return None
        length = packet[at]
        if length == 0:
            at += 1
            break
        if length & 0xC0 or at + 1 + length > len(packet):
            return None
        labels.append(packet[at + 1 : at + 1 + length].decode("ascii", "replace").lower())
        at += 1 + length
    if at + 4 > len(packet):
        return None
    qtype, _qclass = struct.unpack("!HH", packet[at : at + 4])
    return query_id, flags, ".".join(labels), qtype, packet[12 : at + 4]


def answer(packet, names):
    parsed = parse_question(packet)
    if parsed is None:
        return None, None
    query_id, flags, name, qtype, question = parsed
    address = names.get(name)
    rcode = 0 if address is not None else 3
    records = b""
    if address is not None and qtype == 1:
        records = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(address)
    # Response, recursion desired copied, recursion available.
    reply_flags = 0x8000 | (flags & 0x0100) | 0x0080 | rcode
    header = struct.pack("!HHHHHH", query_id, reply_flags, 1, 1 if records else 0, 0, 0)
    return header + question + records, (name, qtype)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    address, log_path = sys.argv[1], sys.argv[2]
    names = {}
    for item in sys.argv[3:]:
        name, _, ipv4 = item.partition("=")
        names[name.lower().rstrip(".")] = ipv4
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    server = socket.socket(family, socket.SOCK_DGRAM)
    server.bind((address, 53))
    with open(log_path, "a", buffering=1) as log:
        log.write("listening\n")
        while True:
            packet, peer = server.recvfrom(4096)
            reply, question = answer(packet, names)
            if question is not None:
                log.write(f"query {question[0]} type {question[1]} from {peer[0]}\n")
            if reply is not None:
                server.sendto(reply, peer)


if __name__ == "__main__":
    main()
