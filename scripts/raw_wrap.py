#!/usr/bin/env python3
"""Wraps every 2048-byte sector of an image into a raw 2352-byte CD sector.

  raw_wrap.py IN OUT MODE      MODE 1 (Mode 1) or 2 (Mode 2 Form 1, zero subheader)
"""
import sys

SYNC = bytes([0x00] + [0xFF] * 10 + [0x00])


def _edc_table():
    table = []
    for i in range(256):
        edc = i
        for _ in range(8):
            edc = (edc >> 1) ^ (0xD8018001 if edc & 1 else 0)
        table.append(edc)
    return table


EDC = _edc_table()
F = [((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256)]
G = [0] * 256
for i in range(256):
    G[i ^ F[i]] = i


def edc(data):
    e = 0
    for b in data:
        e = (e >> 8) ^ EDC[(e ^ b) & 0xFF]
    return e


def parity(sector, major_count, minor_count, major_mult, minor_inc, out):
    """ECMA-130 Reed-Solomon parity over sector[12:], written at sector[out:]."""
    size = major_count * minor_count
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = sector[12 + index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = F[a]
        a = G[F[a] ^ b]
        sector[out + major] = a
        sector[out + major + major_count] = a ^ b


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def wrap(user, lba, mode):
    s = bytearray(2352)
    s[0:12] = SYNC
    a = lba + 150
    header = bytes([bcd(a // 4500 % 100), bcd(a // 75 % 60), bcd(a % 75), mode])
    if mode == 1:
        s[12:16] = header
        s[16:2064] = user
        s[2064:2068] = edc(s[0:2064]).to_bytes(4, "little")
    else:
        s[24:2072] = user
        s[2072:2076] = edc(s[16:2072]).to_bytes(4, "little")
    parity(s, 86, 24, 2, 86, 2076)
    parity(s, 52, 43, 86, 88, 2248)
    s[12:16] = header
    return bytes(s)


def main():
    src, dst, mode = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode not in (1, 2):
        sys.exit("MODE must be 1 or 2")
    with open(src, "rb") as fi, open(dst, "wb") as fo:
        lba = 0
        while True:
            user = fi.read(2048)
            if not user:
                break
            fo.write(wrap(user.ljust(2048, b"\0"), lba, mode))
            lba += 1


if __name__ == "__main__":
    main()
