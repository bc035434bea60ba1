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
                                 answers one line per job on stdout: "ok" or "fail REASON";
                                 a failed decryption writes no output file
    winzip_aes.py a85            one hex block per line on stdin ("-" for the empty block);
                                 prints base64.a85encode of each, one per line
"""

import base64
import hmac as std_hmac
import os
import sys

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


def run_jobs():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op, mode, password_hex, in_path, out_path = parts
        mode = int(mode)
        password = bytes.fromhex("" if password_hex == "-" else password_hex)
        with open(in_path, "rb") as f:
            data = f.read()
        try:
            result = encrypt(mode, password, data) if op == "enc" else decrypt(mode, password, data)
        except ValueError as e:
            print("fail", e, flush=True)
            continue
        with open(out_path, "wb") as f:
            f.write(result)
        print("ok", flush=True)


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
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
