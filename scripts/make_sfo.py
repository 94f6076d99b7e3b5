#!/usr/bin/env python3
"""Writes a PSF key/value file (PARAM.SFO) from the command line, laid out as image makers do:
a 20-byte header, 16-byte index entries, NUL-terminated keys padded to 4 bytes, and each value
in a room of its reserved size.

    make_sfo.py OUT FIELD...
    FIELD: KEY=int:N | KEY=text:TEXT[:ROOM] | KEY=raw:HEX[:ROOM]    (fields are kept in order)
"""
import struct
import sys


def build(fields):
    keys, values, index = b"", b"", b""
    for key, fmt, stored, room in fields:
        room = room or (len(stored) + 3) // 4 * 4
        index += struct.pack("<HHIII", len(keys), fmt, len(stored), room, len(values))
        keys += key.encode() + b"\0"
        values += stored.ljust(room, b"\0")
    keys = keys.ljust((len(keys) + 3) // 4 * 4, b"\0")
    start = 20 + len(index)
    head = b"\0PSF" + struct.pack("<IIII", 0x101, start, start + len(keys), len(fields))
    return head + index + keys + values


def parse(arg):
    key, _, typed = arg.partition("=")
    kind, _, rest = typed.partition(":")
    if kind == "int":
        return key, 0x0404, struct.pack("<I", int(rest, 0)), 4
    value, _, room = rest.rpartition(":") if rest.count(":") and rest.rsplit(":", 1)[1].isdigit() else (rest, "", "")
    room = int(room) if room else 0
    if kind == "text":
        return key, 0x0204, value.encode() + b"\0", room
    if kind == "raw":
        return key, 0x0004, bytes.fromhex(value), room
    sys.exit(f"bad field {arg!r}: KEY=int:N, KEY=text:TEXT[:ROOM] or KEY=raw:HEX[:ROOM]")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(build([parse(a) for a in sys.argv[2:]]))
