#!/usr/bin/env python3
"""A tiny STUN responder for the router test: answers every Binding Request with the address
and port it came from (MAPPED-ADDRESS and XOR-MAPPED-ADDRESS). Usage: stun_responder.py ADDR PORT"""
import socket
import struct
import sys

MAGIC = 0x2112A442


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((sys.argv[1], int(sys.argv[2])))
    while True:
        data, (host, port) = s.recvfrom(2048)
        if len(data) < 20:
            continue
        kind, _, cookie = struct.unpack('!HHI', data[:8])
        if kind != 0x0001:
            continue
        ip = struct.unpack('!I', socket.inet_aton(host))[0]
        mapped = struct.pack('!HHBBH', 0x0001, 8, 0, 1, port) + socket.inet_aton(host)
        xored = struct.pack('!HHBBHI', 0x0020, 8, 0, 1, port ^ (MAGIC >> 16), ip ^ MAGIC)
        body = mapped + xored
        s.sendto(struct.pack('!HHI', 0x0101, len(body), cookie) + data[8:20] + body, (host, port))


if __name__ == '__main__':
    main()
