#!/usr/bin/python3
"""Writes a zip archive as Quillory's archive backups lay them out, for the layouts that the
common tools do not write: several members of one name (the versions a per-folder archive
keeps), and WinZip AES members whose names are encrypted (general-purpose bit 8, the real name
in extra field 0x9909 as an AES stream of a 16-bit length and the name bytes, a placeholder name
in the record).

Usage: make_zip.py ARCHIVE [--password PW] [--encrypt-names] MEMBER...
  MEMBER is NAME=FILE@TIME: the member's name in the archive (UTF-8; a name ending in "/" is a
  folder and takes no FILE), the file whose bytes it holds, and its time stamp as
  "YYYY-MM-DD HH:MM:SS" (local time, stored as a DOS time). Members are written in the order
  given, so a later one of the same name stands later in the archive.
  --password PW   every file member is encrypted with WinZip AES-256 (AE-2, deflated)
  --encrypt-names the names are encrypted with the password (needs --password)
"""

import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import winzip_aes  # noqa: E402

AES_MODE = 3  # AES-256


def dos_time(text):
    t = time.strptime(text, "%Y-%m-%d %H:%M:%S")
    return ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 | t.tm_hour << 11
            | t.tm_min << 5 | t.tm_sec // 2)


def parse_member(spec):
    name, rest = spec.split("=", 1)
    path, stamp = rest.rsplit("@", 1)
    data = b""
    if not name.endswith("/"):
        with open(path, "rb") as f:
            data = f.read()
    return name.encode("utf-8"), data, dos_time(stamp)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    archive = args.pop(0)
    password = None
    encrypt_names = False
    members = []
    while args:
        arg = args.pop(0)
        if arg == "--password":
            password = args.pop(0).encode("utf-8")
        elif arg == "--encrypt-names":
            encrypt_names = True
        else:
            members.append(parse_member(arg))
    if encrypt_names and password is None:
        sys.exit("--encrypt-names needs --password")

    out = bytearray()
    central = bytearray()
    for number, (name, data, stamp) in enumerate(members, 1):
        is_dir = name.endswith(b"/")
        flag = 0x0800  # UTF-8 names
        extra = b""
        crc = zlib.crc32(data)
        method = 0 if is_dir else 8
        if is_dir:
            body = b""
        else:
            deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
            body = deflater.compress(data) + deflater.flush()
        if password is not None and not is_dir:
            flag |= 0x0001
            # AE-2 keeps no CRC; the actual method (deflate) stands in the AES extra field.
            extra += struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", AES_MODE, method)
            body = winzip_aes.encrypt(AES_MODE, password, body)
            method = 99
            crc = 0
        stored_name = name
        if encrypt_names:
            flag |= 0x0100
            plain = struct.pack("<H", len(name)) + name
            stream = winzip_aes.encrypt(AES_MODE, password, plain)
            extra += struct.pack("<HH", 0x9909, len(stream)) + stream
            stored_name = b"%08d%s" % (number, b"/" if is_dir else b".dat")
            if is_dir and password is not None:
                extra += struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", AES_MODE, 0)
        offset = len(out)
        fields = struct.pack("<HHHHIII", flag, method, stamp & 0xFFFF, stamp >> 16, crc,
                             len(body), len(data))
        out += struct.pack("<IH", 0x04034B50, 20) + fields
        out += struct.pack("<HH", len(stored_name), len(extra)) + stored_name + extra + body
        attr = 0x10 if is_dir else 0x20
        central += struct.pack("<IHH", 0x02014B50, 20, 20) + fields
        central += struct.pack("<HHHHHII", len(stored_name), len(extra), 0, 0, 0, attr, offset)
        central += stored_name + extra
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central),
                       start, 0)
    with open(archive + ".part", "wb") as f:
        f.write(out)
    os.replace(archive + ".part", archive)


if __name__ == "__main__":
    main()
