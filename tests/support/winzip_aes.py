#!/usr/bin/python3
"""A second, independent implementation of the WinZip AE stream layout for the tests, on
python3-cryptography:

    salt (4 * mode + 4 bytes) | verifier (2) | AES-CTR data | HMAC-SHA1 code (10 bytes)

Keys: PBKDF2-HMAC-SHA1, 1000 iterations, 2 * key length + 2 bytes. Counter: 16-byte
little-endian number starting at 1.

Usage:
    winzip_aes.py check          exit 0 when python3-cryptography is importable
    winzip_aes.py jobs           one job per line on stdin:
                                     enc MODE PASSWORD_HEX IN_PATH OUT_PATH
                                     dec MODE PASSWORD_HEX IN_PATH OUT_PATH
                                     gze MODE PASSWORD_HEX IN_PATH OUT_PATH NAME_HEX OS MTIME XQ
                                     encfile MODE PASSWORD_HEX IN_PATH OUT_PATH KIND MTIME ATTR
                                 answers one line per job on stdout: "ok" or "fail REASON";
                                 a failed decryption writes no output file

                                 gze: an encrypted gzip file: gzip header with FEXTRA (size
                                 subfield, and with XQ 1 the key-mode subfield "XQ"), FNAME
                                 (NAME_HEX "-" for none) and the given OS byte and MTIME, then
                                 the AES stream of the raw deflate data of IN_PATH, CRC32 0 and
                                 ISIZE.
                                 encfile: an encrypted single file: KIND "full" (10-byte header
                                 "XQE", 0x43 | MODE << 3, MTIME, ATTR), "short" (4 bytes, 0x42 |
                                 MODE << 3) or "none", then the AES stream of IN_PATH.
    winzip_aes.py a85            one hex block per line on stdin ("-" for the empty block);
                                 prints base64.a85encode of each, one per line
    winzip_aes.py unpack         one job per line on stdin, for the single-file containers:
                                     gze PASSWORD_HEX IN_PATH OUT_PATH
                                     enc PASSWORD_HEX IN_PATH OUT_PATH
                                 gze: an encrypted gzip file (key mode from its "XQ" extra
                                 subfield), decrypted and inflated; answers
                                 "ok MODE MTIME NAME_HEX" ("-" for no name).
                                 enc: an encrypted single file ("XQE" header), decrypted;
                                 answers "ok MODE MTIME ATTR".
                                 Failures answer "fail REASON" and write no output file.
"""

import base64
import hmac as std_hmac
import os
import struct
import sys
import zlib

ITERATIONS = 1000


def derive(password, salt, mode):
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

    key_len = 8 * mode + 8
    kdf = PBKDF2HMAC(algorithm=hashes.SHA1(), length=2 * key_len + 2, salt=salt,
                     iterations=ITERATIONS)
    material = kdf.derive(password)
    return material[:key_len], material[key_len:2 * key_len], material[2 * key_len:]


def ctr_xor(aes_key, data):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

    blocks = (len(data) + 15) // 16
    counters = b"".join(i.to_bytes(16, "little") for i in range(1, blocks + 1))
    encryptor = Cipher(algorithms.AES(aes_key), modes.ECB()).encryptor()
    stream = encryptor.update(counters) + encryptor.finalize()
    n = len(data)
    if n == 0:
        return b""
    mixed = int.from_bytes(data, "little") ^ int.from_bytes(stream[:n], "little")
    return mixed.to_bytes(n, "little")


def auth_code(mac_key, cipher_text):
    from cryptography.hazmat.primitives import hashes, hmac

    h = hmac.HMAC(mac_key, hashes.SHA1())
    h.update(cipher_text)
    return h.finalize()[:10]


def encrypt(mode, password, plain):
    salt = os.urandom(4 * mode + 4)
    aes_key, mac_key, verifier = derive(password, salt, mode)
    cipher_text = ctr_xor(aes_key, plain)
    return salt + verifier + cipher_text + auth_code(mac_key, cipher_text)


def decrypt(mode, password, stream):
    salt_len = 4 * mode + 4
    if len(stream) < salt_len + 12:
        raise ValueError("short")
    salt = stream[:salt_len]
    stored_verifier = stream[salt_len:salt_len + 2]
    cipher_text = stream[salt_len + 2:-10]
    stored_code = stream[-10:]
    aes_key, mac_key, verifier = derive(password, salt, mode)
    if verifier != stored_verifier:
        raise ValueError("verifier")
    if not std_hmac.compare_digest(auth_code(mac_key, cipher_text), stored_code):
        raise ValueError("hmac")
    return ctr_xor(aes_key, cipher_text)


def encrypted_gzip(mode, password, data, name_hex, os_byte, mtime, with_key_mode):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = encrypt(mode, password, compressor.compress(data) + compressor.flush())
    name = b"" if name_hex == "-" else bytes.fromhex(name_hex)
    flags = 0x04 | 0x20 | (0x08 if name else 0)
    extra = b"\x01\x00" + struct.pack("<HQQ", 16, len(body), len(data))
    if with_key_mode:
        extra += b"XQ" + struct.pack("<HH", 2, mode)
    header = bytes([0x1F, 0x8B, 8, flags]) + struct.pack("<I", mtime) + bytes([0, os_byte])
    header += struct.pack("<H", len(extra)) + extra
    if name:
        header += name + b"\x00"
    return header + body + struct.pack("<II", 0, len(data) & 0xFFFFFFFF)


def encrypted_file(mode, password, data, kind, mtime, attr):
    if kind == "full":
        header = b"XQE" + bytes([0x43 | mode << 3]) + struct.pack("<IH", mtime, attr)
    elif kind == "short":
        header = b"XQE" + bytes([0x42 | mode << 3])
    else:
        header = b""
    return header + encrypt(mode, password, data)


def run_job(op, mode, password, data, extra):
    if op == "enc":
        return encrypt(mode, password, data)
    if op == "dec":
        return decrypt(mode, password, data)
    if op == "gze":
        name_hex, os_byte, mtime, with_key_mode = extra
        return encrypted_gzip(mode, password, data, name_hex, int(os_byte), int(mtime),
                              with_key_mode == "1")
    if op == "encfile":
        kind, mtime, attr = extra
        return encrypted_file(mode, password, data, kind, int(mtime), int(attr))
    raise ValueError("unknown job " + op)


def run_jobs():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, mode, password_hex, in_path, out_path = parts[:5]
        mode = int(mode)
        password = bytes.fromhex("" if password_hex == "-" else password_hex)
        with open(in_path, "rb") as f:
            data = f.read()
        try:
            result = run_job(op, mode, password, data, parts[5:])
        except ValueError as e:
            print("fail", e, flush=True)
            continue
        with open(out_path, "wb") as f:
            f.write(result)
        print("ok", flush=True)


def unpack_gze(password, data):
    import struct
    import zlib

    if data[:2] != b"\x1f\x8b" or data[2] != 8:
        raise ValueError("signature")
    flags = data[3]
    mtime = struct.unpack_from("<I", data, 4)[0]
    pos = 10
    mode = None
    if flags & 0x04:
        xlen = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        end = pos + xlen
        while pos + 4 <= end:
            sid = data[pos:pos + 2]
            slen = struct.unpack_from("<H", data, pos + 2)[0]
            if sid == b"XQ":
                mode = struct.unpack_from("<H", data, pos + 4)[0]
            pos += 4 + slen
        pos = end
    name = None
    if flags & 0x08:
        zero = data.index(b"\0", pos)
        name = data[pos:zero]
        pos = zero + 1
    if flags & 0x10:
        pos = data.index(b"\0", pos) + 1
    if flags & 0x02:
        pos += 2
    if not flags & 0x20 or mode is None:
        raise ValueError("not-encrypted")
    plain = decrypt(mode, password, data[pos:-8])
    inflater = zlib.decompressobj(-15)
    out = inflater.decompress(plain) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        raise ValueError("deflate")
    return out, "%d %d %s" % (mode, mtime, name.hex() if name else "-")


def unpack_enc(password, data):
    import struct

    if len(data) < 10 or data[:3] != b"XQE" or data[3] & 0xE6 != 0x42 or not data[3] & 1:
        raise ValueError("header")
    mode = (data[3] >> 3) & 3
    mtime, attr = struct.unpack_from("<IH", data, 4)
    return decrypt(mode, password, data[10:]), "%d %d %d" % (mode, mtime, attr)


def run_unpack():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        kind, password_hex, in_path, out_path = parts
        password = bytes.fromhex("" if password_hex == "-" else password_hex)
        with open(in_path, "rb") as f:
            data = f.read()
        try:
            out, info = unpack_gze(password, data) if kind == "gze" else unpack_enc(password, data)
        except ValueError as e:
            print("fail", e, flush=True)
            continue
        with open(out_path, "wb") as f:
            f.write(out)
        print("ok", info, flush=True)


def run_a85():
    for line in sys.stdin:
        text = line.strip()
        block = b"" if text == "-" else bytes.fromhex(text)
        print(base64.a85encode(block).decode("ascii"), flush=True)


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "check":
        import cryptography  # noqa: F401
        return 0
    if command == "jobs":
        run_jobs()
        return 0
    if command == "a85":
        run_a85()
        return 0
    if command == "unpack":
        run_unpack()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
