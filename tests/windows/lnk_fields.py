#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts, read from the file itself:
one "field<TAB>value" line each for target, working_dir, icon and description.
The target is the local path of the link's LinkInfo, whose ANSI form is read in
code page 932, a Japanese Windows' one.
    python3 tests/windows/lnk_fields.py SHORTCUT.lnk
"""
import struct
import sys

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def c_string(data, offset, encoding):
    return data[offset:data.index(b"\0", offset)].decode(encoding)


def fields(data):
    size, clsid, flags = struct.unpack_from("<I16sI", data, 0)
    if size != 0x4C or clsid != LINK_CLSID:
        raise ValueError("not a shell link")
    pos = size
    if flags & HAS_ID_LIST:
        (id_list_size,) = struct.unpack_from("<H", data, pos)
        pos += 2 + id_list_size
    target = ""
    if flags & HAS_LINK_INFO:
        info_size, header_size, _, _, base_offset = struct.unpack_from("<IIIII", data, pos)
        if header_size >= 0x24:
            (unicode_offset,) = struct.unpack_from("<I", data, pos + 0x1C)
            end = data.index(b"\0\0", pos + unicode_offset)
            end += (end - pos - unicode_offset) % 2
            target = data[pos + unicode_offset:end].decode("utf-16-le")
        else:
            target = c_string(data, pos + base_offset, "cp932")
        pos += info_size
    found = {"target": target}
    encoding, unit = ("utf-16-le", 2) if flags & IS_UNICODE else ("cp1252", 1)
    for flag, name in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative_path"),
                       (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                       (HAS_ICON_LOCATION, "icon")):
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, pos)
            pos += 2
            found[name] = data[pos:pos + count * unit].decode(encoding).rstrip("\0")
            pos += count * unit
    return found


def main():
    with open(sys.argv[1], "rb") as f:
        found = fields(f.read())
    for name in ("target", "working_dir", "icon", "description"):
        print(f"{name}\t{found.get(name, '')}")


if __name__ == "__main__":
    main()
