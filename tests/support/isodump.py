#!/usr/bin/python3
"""Independent ISO 9660 reader for the tests (2048-byte images only).

It walks DIRECTORY RECORDS from the root record of the primary volume descriptor and never
looks at the path tables: images edited in place keep their old path tables, which do not
list folders created later (pycdlib cross-checks the two and refuses such images).

  isodump.py list IMG          one line per file or folder below the root:
                               "D" or "F", TAB, LBA, TAB, size, TAB, /PATH
  isodump.py read IMG PATH OUT the bytes of file PATH written to OUT
  isodump.py crcs IMG          one line per file: CRC-32 (8 hex digits), TAB, /PATH

Names are shown without a ";1" version suffix. Lookups are exact (case-sensitive).
Exit code 2 with a message on stderr for anything malformed.
"""
import struct
import sys
import zlib

SECTOR = 2048


class BadImage(Exception):
    pass


def read_at(f, pos, n):
    f.seek(pos)
    data = f.read(n)
    if len(data) != n:
        raise BadImage("short read of %d bytes at %d" % (n, pos))
    return data


def parse_record(rec):
    """(lba, size, is_dir, name bytes) of one directory record; checks both byte orders."""
    if len(rec) < 34 or rec[0] < 33 + rec[32]:
        raise BadImage("record too short")
    lba_le, lba_be = struct.unpack_from("<I", rec, 2)[0], struct.unpack_from(">I", rec, 6)[0]
    size_le, size_be = struct.unpack_from("<I", rec, 10)[0], struct.unpack_from(">I", rec, 14)[0]
    if lba_le != lba_be or size_le != size_be:
        raise BadImage("both-endian fields disagree in record %r" % rec[33:33 + rec[32]])
    name = bytes(rec[33:33 + rec[32]])
    return lba_le, size_le, bool(rec[25] & 2), name


def clean_name(name):
    if name.endswith(b";1"):
        name = name[:-2]
    return name.decode("utf-8", "surrogateescape")


def children(f, lba, size, image_size):
    """Records of one directory (dot entries skipped); a record never crosses a sector."""
    if lba * SECTOR + size > image_size:
        raise BadImage("directory at %d runs past the image end" % lba)
    out = []
    for s in range((size + SECTOR - 1) // SECTOR):
        data = read_at(f, (lba + s) * SECTOR, SECTOR)
        pos = 0
        while pos < SECTOR:
            length = data[pos]
            if length == 0:
                break
            if pos + length > SECTOR:
                raise BadImage("record crosses the sector end in directory %d" % lba)
            child = parse_record(data[pos:pos + length])
            pos += length
            if child[3] in (b"\x00", b"\x01"):
                continue
            out.append(child)
    return out


def walk(path):
    items = []
    with open(path, "rb") as f:
        f.seek(0, 2)
        image_size = f.tell()
        pvd = read_at(f, 16 * SECTOR, SECTOR)
        if pvd[0] != 1 or pvd[1:6] != b"CD001":
            raise BadImage("no primary volume descriptor at sector 16")
        root_lba, root_size, _, _ = parse_record(pvd[156:190])
        seen = {root_lba}
        stack = [("", root_lba, root_size, 0)]
        while stack:
            prefix, lba, size, depth = stack.pop()
            if depth > 64:
                raise BadImage("folders nested too deep")
            for clba, csize, is_dir, name in children(f, lba, size, image_size):
                full = prefix + "/" + clean_name(name)
                items.append((is_dir, clba, csize, full))
                if is_dir:
                    if clba in seen:
                        raise BadImage("folder loop at %s" % full)
                    seen.add(clba)
                    stack.append((full, clba, csize, depth + 1))
    items.sort(key=lambda t: t[3])
    return items


def file_bytes(path, lba, size):
    with open(path, "rb") as f:
        return read_at(f, lba * SECTOR, size) if size else b""


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        for is_dir, lba, size, full in walk(argv[2]):
            sys.stdout.buffer.write(("%s\t%d\t%d\t%s\n" % ("D" if is_dir else "F", lba, size, full))
                                    .encode("utf-8", "surrogateescape"))
        return 0
    if len(argv) >= 5 and argv[1] == "read":
        for is_dir, lba, size, full in walk(argv[2]):
            if full == argv[3] and not is_dir:
                with open(argv[4], "wb") as out:
                    out.write(file_bytes(argv[2], lba, size))
                return 0
        raise BadImage("no file %s" % argv[3])
    if len(argv) >= 3 and argv[1] == "crcs":
        for is_dir, lba, size, full in walk(argv[2]):
            if not is_dir:
                crc = zlib.crc32(file_bytes(argv[2], lba, size)) & 0xFFFFFFFF
                sys.stdout.buffer.write(("%08X\t%s\n" % (crc, full)).encode("utf-8", "surrogateescape"))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (BadImage, OSError) as e:
        sys.stderr.write("isodump: %s\n" % e)
        sys.exit(2)
