#!/usr/bin/env python3
"""Prints the version resource of a Windows program, read from the file itself:
one "name<TAB>value" line per string of its StringFileInfo (CompanyName,
FileDescription, ...), then "FileVersion#<TAB>a.b.c.d", the binary version
that Explorer and AppLocker's rules read.
    python3 tests/windows/version_fields.py PROGRAM.exe
"""
import struct
import sys

RT_VERSION = 16


def sections(data):
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    _, count, _, _, _, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        found.append((rva, max(size, raw_size), raw))
    return resource_rva, found


def offset_of(rva, found):
    for start, size, raw in found:
        if start <= rva < start + size:
            return raw + rva - start
    raise ValueError("address %#x lies in no section" % rva)


def first_entry(data, base, directory, want_id=None):
    named, ids = struct.unpack_from("<HH", data, directory + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
        if want_id is None or (not name & 0x80000000 and name == want_id):
            return base + (target & 0x7FFFFFFF), bool(target & 0x80000000)
    raise ValueError("no version resource")


def version_block(data):
    resource_rva, found = sections(data)
    if not resource_rva:
        raise ValueError("no resources")
    base = offset_of(resource_rva, found)
    entry, _ = first_entry(data, base, base, RT_VERSION)
    entry, _ = first_entry(data, base, entry)
    entry, _ = first_entry(data, base, entry)
    rva, size = struct.unpack_from("<II", data, entry)
    start = offset_of(rva, found)
    return data[start:start + size]


def node(block, pos):
    """One node of the version tree: (end, key, value_pos, value_length, type, children_pos)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, pos)
    key_end = pos + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[pos + 6:key_end].decode("utf-16-le")
    value = (key_end + 2 + 3) & ~3
    units = value_length * 2 if kind == 1 else value_length
    children = (value + units + 3) & ~3
    return pos + length, key, value, value_length, kind, children


def children(block, start, end):
    pos = start
    while pos < end:
        item = node(block, pos)
        yield item
        pos = (item[0] + 3) & ~3


def fields(block):
    end, key, value, _, _, child = node(block, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError("not a version resource")
    signature, _, file_ms, file_ls = struct.unpack_from("<IIII", block, value)
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed version information")
    strings = []
    for info_end, info_key, _, _, _, info_child in children(block, child, end):
        if info_key != "StringFileInfo":
            continue
        for table_end, _, _, _, _, table_child in children(block, info_child, info_end):
            for _, name, text, units, _, _ in children(block, table_child, table_end):
                strings.append((name, block[text:text + 2 * units].decode("utf-16-le").rstrip("\0")))
    binary = "%d.%d.%d.%d" % (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    return strings + [("FileVersion#", binary)]


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        found = fields(version_block(data))
    except (ValueError, struct.error) as e:
        sys.exit("version_fields: %s: %s" % (sys.argv[1], e))
    for name, value in found:
        print("%s\t%s" % (name, value))


if __name__ == "__main__":
    main()
