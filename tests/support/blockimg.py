#!/usr/bin/env python3
"""Independent writer and reader of compressed disc images (CSO v1/v2, ZSO, DAX) for the tests.

  blockimg.py pack KIND IN OUT [--block N] [--shift S] [--plain-every K] [--nc FIRST:COUNT] [--pad-last 1]
  blockimg.py unpack IN OUT
  blockimg.py info IN        (prints: kind block_size blocks plain shift)

Written from the formats' public notes with Python's zlib and the lz4 module only.
--pad-last 1 stores a short last block as many writers do: the whole block, zero-padded, then
compressed (or kept plain at a whole block's length). With --shift S every block starts at a
multiple of 2^S, zero bytes filling the gap after the block before.
"""
import struct
import sys
import zlib

import lz4.block


def deflate_raw(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def pad_last(chunk, block, pad):
    return chunk + b"\0" * (block - len(chunk)) if pad else chunk


def pack_cso(kind, data, block, shift, plain_every, pad):
    magic = b"ZISO" if kind == "zso" else b"CISO"
    version = 2 if kind == "cso2" else 1
    n = (len(data) + block - 1) // block
    header = magic + struct.pack("<IQIBBH", 24, len(data), block, version, shift, 0)
    pos = 24 + (n + 1) * 4
    align = 1 << shift
    body = bytearray()
    index = []

    def pad():
        nonlocal pos
        extra = (-pos) % align
        body.extend(b"\0" * extra)
        pos += extra

    pad()
    for i in range(n):
        chunk = pad_last(data[i * block:(i + 1) * block], block, pad)
        if kind == "cso2" and i % 3 == 1:
            packed = lz4.block.compress(chunk, store_size=False)
            lz = True
        elif kind == "zso":
            packed = lz4.block.compress(chunk, store_size=False)
            lz = True
        else:
            packed = deflate_raw(chunk)
            lz = False
        plain = (plain_every and i % plain_every == 0) or len(packed) >= len(chunk)
        if plain:
            packed = chunk
            if kind == "cso2":
                packed = chunk + b"\0" * (block - len(chunk))  # a whole block means plain
        entry = pos >> shift
        if kind == "cso2":
            if lz and not plain:
                entry |= 0x80000000
        elif plain:
            entry |= 0x80000000
        index.append(entry)
        body.extend(packed)
        pos += len(packed)
        pad()
    index.append(pos >> shift)
    return header + struct.pack("<%dI" % (n + 1), *index) + bytes(body)


def pack_dax(data, nc, pad):
    frame = 8192
    n = (len(data) + frame - 1) // frame
    plain = set()
    for first, count in nc:
        plain.update(range(first, first + count))
    version = 1 if nc else 0
    header = b"DAX\0" + struct.pack("<III", len(data), version, len(nc)) + b"\0" * 16
    pos = 32 + n * 6 + len(nc) * 8
    offs, lens, body = [], [], bytearray()
    for i in range(n):
        chunk = pad_last(data[i * frame:(i + 1) * frame], frame, pad)
        packed = chunk if i in plain else zlib.compress(chunk, 9)
        offs.append(pos)
        lens.append(len(packed) if i not in plain else 0)
        body.extend(packed)
        pos += len(packed)
    areas = b"".join(struct.pack("<II", f, c) for f, c in nc)
    return header + struct.pack("<%dI" % n, *offs) + struct.pack("<%dH" % n, *lens) + areas + bytes(body)


def unpack(blob):
    magic = blob[:4]
    if magic == b"DAX\0":
        total, version, ncount = struct.unpack_from("<III", blob, 4)
        n = (total + 8191) // 8192
        offs = struct.unpack_from("<%dI" % n, blob, 32)
        lens = struct.unpack_from("<%dH" % n, blob, 32 + 4 * n)
        plain = set()
        if version >= 1:
            for a in range(ncount):
                f, c = struct.unpack_from("<II", blob, 32 + 6 * n + 8 * a)
                plain.update(range(f, f + c))
        out = bytearray()
        for i in range(n):
            size = min(8192, total - i * 8192)
            if i in plain:
                out += blob[offs[i]:offs[i] + size]
            else:
                # A short last frame may hold the whole frame, zero-padded.
                frame = zlib.decompress(blob[offs[i]:offs[i] + lens[i]])
                if not size <= len(frame) <= 8192:
                    raise SystemExit("frame %d: decodes to %d bytes, not %d" % (i, len(frame), size))
                out += frame[:size]
        return bytes(out), ("dax", 8192, n, len(plain), 0)
    if magic not in (b"CISO", b"ZISO"):
        raise SystemExit("not a compressed image")
    _, total, block, version, shift = struct.unpack_from("<IQIBB", blob, 4)
    n = (total + block - 1) // block
    index = struct.unpack_from("<%dI" % (n + 1), blob, 24)
    kind = "zso" if magic == b"ZISO" else ("cso2" if version >= 2 else "cso1")
    out = bytearray()
    plain_count = 0
    for i in range(n):
        size = min(block, total - i * block)
        start = (index[i] & 0x7FFFFFFF) << shift
        end = (index[i + 1] & 0x7FFFFFFF) << shift
        top = index[i] & 0x80000000
        raw = blob[start:end]
        if kind == "cso2":
            codec = "plain" if end - start >= block else ("lz4" if top else "deflate")
        elif kind == "zso":
            codec = "plain" if top else "lz4"
        else:
            codec = "plain" if top else "deflate"
        if codec == "plain":
            plain_count += 1
            out += raw[:size]
        else:
            whole = block if i == n - 1 else size
            out += decode_strictly(codec, raw, size, whole, block if kind != "cso2" else block - 1, shift, i)
    return bytes(out), (kind, block, n, plain_count, shift)


def decode_strictly(codec, raw, size, whole, longest, shift, i):
    """A compressed block as strict readers take it: no longer than a block, decoding to exactly
    its size (a short last block: or to the whole block, of which the first size bytes count); an
    LZ4 block exactly its length but for the padding to the index alignment."""
    if len(raw) > longest:
        raise SystemExit("block %d: %s block of %d bytes is longer than a block" % (i, codec, len(raw)))
    if codec == "lz4":
        for pad in range(0, min(len(raw), (1 << shift) - 1) + 1):
            try:
                data = lz4.block.decompress(raw[:len(raw) - pad], uncompressed_size=whole)
            except lz4.block.LZ4BlockError:
                continue
            if len(data) in (size, whole) and not raw[len(raw) - pad:].strip(b"\0"):
                return data[:size]
        raise SystemExit("block %d: LZ4 block does not decode strictly" % i)
    d = zlib.decompressobj(-15)
    data = d.decompress(raw)
    if not d.eof or len(data) not in (size, whole):
        raise SystemExit("block %d: deflate block does not decode to its %d bytes" % (i, size))
    return data[:size]


def main(argv):
    if argv[1] == "pack":
        kind, src, dst = argv[2], argv[3], argv[4]
        opts = dict(block=2048, shift=0, plain_every=0, nc=[], pad_last=0)
        rest = argv[5:]
        while rest:
            key, val = rest[0], rest[1]
            rest = rest[2:]
            if key == "--nc":
                f, c = val.split(":")
                opts["nc"].append((int(f), int(c)))
            else:
                opts[key[2:].replace("-", "_")] = int(val)
        data = open(src, "rb").read()
        if kind == "dax":
            blob = pack_dax(data, opts["nc"], opts["pad_last"])
        else:
            blob = pack_cso(kind, data, opts["block"], opts["shift"], opts["plain_every"], opts["pad_last"])
        open(dst, "wb").write(blob)
    elif argv[1] == "unpack":
        data, _ = unpack(open(argv[2], "rb").read())
        open(argv[3], "wb").write(data)
    elif argv[1] == "info":
        _, meta = unpack(open(argv[2], "rb").read())
        print(*meta)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
