#!/usr/bin/env python3
"""A tiny DNS server for the resolver tests: answers A, AAAA and TXT questions from a JSON zone
({"name": {"A": [...], "AAAA": [...], "TXT": [[...strings...], ...], "GARBAGE": true}}) on UDP
127.0.0.1:53, and NXDOMAIN for any other name. Tests run it inside a network namespace they make,
so it never answers anyone else. Prints "ready" once it listens."""
import json
import socket
import struct
import sys

zone = {k.lower().rstrip('.'): v for k, v in json.load(open(sys.argv[1])).items()}
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(('127.0.0.1', 53))
print('{"event": "ready"}', flush=True)


def question(packet):
    labels, pos = [], 12
    while packet[pos] != 0:
        n = packet[pos]
        labels.append(packet[pos + 1:pos + 1 + n].decode('ascii', 'replace'))
        pos += 1 + n
    qtype, qclass = struct.unpack('!HH', packet[pos + 1:pos + 5])
    return '.'.join(labels).lower(), qtype, packet[12:pos + 5]


def record(rtype, rdata):
    return b'\xc0\x0c' + struct.pack('!HHIH', rtype, 1, 60, len(rdata)) + rdata


while True:
    packet, peer = sock.recvfrom(4096)
    try:
        name, qtype, qsection = question(packet)
    except Exception:
        continue
    entry = zone.get(name)
    answers = []
    flags = 0x8180
    if entry is None:
        flags = 0x8183
    elif entry.get('GARBAGE') and qtype == 16:
        # A TXT record whose string length runs past its data.
        answers.append(b'\xc0\x0c' + struct.pack('!HHIH', 16, 1, 60, 4) + b'\x40abc')
    elif qtype == 1:
        answers += [record(1, socket.inet_pton(socket.AF_INET, a)) for a in entry.get('A', [])]
    elif qtype == 28:
        answers += [record(28, socket.inet_pton(socket.AF_INET6, a)) for a in entry.get('AAAA', [])]
    elif qtype == 16:
        for strings in entry.get('TXT', []):
            data = b''.join(bytes([len(s.encode())]) + s.encode() for s in strings)
            answers.append(record(16, data))
    header = packet[:2] + struct.pack('!HHHHH', flags, 1, len(answers), 0, 0)
    sock.sendto(header + qsection + b''.join(answers), peer)
