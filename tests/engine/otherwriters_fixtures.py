# Writes the archives of other writers that otherwriters_test.cpp reads: gzip files of several
# members and odd stored names, zip files with members in methods and encryptions the engine
# does not read, unsafe, repeated and colliding names, an "overlapped components" bomb and a
# local header whose name differs from its directory entry. Run in the folder that gets them.
import gzip, struct, sys, zipfile, zlib, warnings

A = b"first member\n" * 200
B = b"second member\n" * 300

def raw_gzip(name, data):
    """A gzip member with the stored name bytes `name` (no other writer stores folders)."""
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    header = b"\x1f\x8b\x08\x08" + struct.pack("<I", 1500000000) + b"\x00\x03" + name + b"\x00"
    return header + body + struct.pack("<II", zlib.crc32(data), len(data))

def build_zip(members, central=None):
    """A zip file of `members` (dicts: name, data, method, flag, local_name); `central` lists
    (member index, name) pairs for the directory, by default one entry per member."""
    out, offsets, infos = b"", [], []
    for m in members:
        data = m["data"]
        stored = data
        if m.get("method", 0) == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = c.compress(data) + c.flush()
        info = (m.get("flag", 0), m.get("method", 0), zlib.crc32(data), len(stored), len(data))
        offsets.append(len(out))
        infos.append(info)
        lname = m.get("local_name", m["name"])
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, info[0], info[1], 0, 0x5A8C,
                           info[2], info[3], info[4], len(lname), 0) + lname + stored
    central = central or [(i, m["name"]) for i, m in enumerate(members)]
    start = len(out)
    for i, name in central:
        flag, method, crc, csize, usize = infos[i]
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, flag, method, 0, 0x5A8C,
                           crc, csize, usize, len(name), 0, 0, 0, 0, 0o100644 << 16,
                           offsets[i]) + name
    size = len(out) - start
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), size,
                             start, 0)

def write(name, data):
    with open(name, "wb") as f:
        f.write(data)

# ---- gzip
write("a.txt", A)
write("b.txt", B)
write("py-two.gz", gzip.compress(A, mtime=1) + gzip.compress(B, mtime=1))
write("folders.gz", raw_gzip(b"sub/inner.txt", A))
write("control.gz", raw_gzip(b"bell\x07name.txt", A))

# ---- zip: methods and encryptions that are not read, next to one that is
odd = [{"name": b"ok.txt", "data": A, "method": 8}]
for name, method, flag in [(b"deflate64.bin", 9, 0), (b"zstd.bin", 93, 0),
                           (b"strong.bin", 8, 0x41)]:
    odd.append({"name": name, "data": B, "method": method, "flag": flag})
write("odd-raw.zip", build_zip(odd))
with zipfile.ZipFile("odd-python.zip", "w") as z:
    z.writestr("bzip2.txt", B, compress_type=zipfile.ZIP_BZIP2)
    z.writestr("lzma.txt", B, compress_type=zipfile.ZIP_LZMA)
    z.writestr("plain.txt", A, compress_type=zipfile.ZIP_DEFLATED)

# ---- zip: names
with zipfile.ZipFile("names.zip", "w") as z:
    for name in ["good.txt", "../evil.txt", "/abs.txt", "ctl\x01name.txt", "last.txt"]:
        z.writestr(zipfile.ZipInfo(name), name.encode() + b"\n")
write("empty-name.zip", build_zip([{"name": b"first.txt", "data": A},
                                   {"name": b"", "data": B},
                                   {"name": b"second.txt", "data": B}]))
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    with zipfile.ZipFile("duplicate.zip", "w") as z:
        z.writestr("same.txt", b"the first\n")
        z.writestr("same.txt", b"the second\n")
        z.writestr("other.txt", b"other\n")
# two names that are not UTF-8 although the flag says so: their bytes are kept
write("collide.zip", build_zip([{"name": b"x\xff.txt", "data": A, "flag": 0x800},
                                {"name": b"x\xfe.txt", "data": B, "flag": 0x800}]))

# ---- zip: damage and bombs
kernel = bytes(1 << 20)
write("overlap.zip", build_zip([{"name": b"k0", "data": kernel, "method": 8}],
                               central=[(0, b"k0"), (0, b"k1"), (0, b"k2")]))
write("mismatch.zip", build_zip([{"name": b"a.txt", "data": A},
                                 {"name": b"b.txt", "data": B, "local_name": b"c.txt"}]))
