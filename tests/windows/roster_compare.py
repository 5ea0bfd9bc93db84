#!/usr/bin/env python3
"""Compares a converter's output made on Windows with the Linux build's.

Every cell must be equal, except that a file name may use \\ where the Linux
roster uses /. A picture cell must decode to the same bytes where the picture
passed through unchanged (its bytes are a file of PICTURES); a picture encoded
again may differ in its bytes between the two builds' JPEG encoders (SIMD or
not), so there both must be JPEGs of the same size in pixels.

    roster_compare.py LINUX_OUTPUT WINDOWS_OUTPUT [PICTURES]
"""
import base64
import csv
import io
import os
import sys


def rows(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        raise SystemExit(f"{path}: starts with a BOM")
    if b"\n" in data.replace(b"\r\n", b""):
        raise SystemExit(f"{path}: a line ends without CR LF")
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


def jpeg_size(data):
    if not data.startswith(b"\xff\xd8"):
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    return None


def main():
    linux, windows = rows(sys.argv[1]), rows(sys.argv[2])
    originals = set()
    if len(sys.argv) > 3 and sys.argv[3]:
        for name in os.listdir(sys.argv[3]):
            with open(os.path.join(sys.argv[3], name), "rb") as f:
                originals.add(f.read())
    problems = []
    if len(linux) != len(windows):
        problems.append(f"{len(linux)} rows against {len(windows)}")
    header = linux[0] if linux else []
    picture = header.index("picture_base64") if "picture_base64" in header else -1
    passed = 0
    for number, (a, b) in enumerate(zip(linux, windows), start=1):
        if len(a) != len(b):
            problems.append(f"row {number}: {len(a)} cells against {len(b)}")
            continue
        for column, (x, y) in enumerate(zip(a, b)):
            if number > 1 and column == picture:
                if not x or not y:
                    if x != y:
                        problems.append(f"row {number}: a picture on one side only")
                    continue
                px, py = base64.b64decode(x, validate=True), base64.b64decode(y, validate=True)
                if px in originals or py in originals:
                    if px != py:
                        problems.append(f"row {number}: the unchanged picture differs")
                    else:
                        passed += 1
                elif jpeg_size(px) is None or jpeg_size(px) != jpeg_size(py):
                    problems.append(f"row {number}: pictures of {jpeg_size(px)} and {jpeg_size(py)}")
            elif x != y and x.replace("/", "\\") != y:
                problems.append(f"row {number}, column {header[column]}: {x!r} against {y!r}")
    for p in problems[:10]:
        print(f"roster_compare: {p}")
    if not problems:
        print(f"roster_compare: {len(windows) - 1} rows equal, {passed} pictures byte for byte")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
