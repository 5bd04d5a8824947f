#!/usr/bin/env python3
"""Writes small zip seeds for fuzz_zip into the directory given.

Archives are binary, so they are made here on each run instead of being kept
in the repository: deflated and stored members, directories, a symbolic link,
data descriptors (written to a stream that cannot seek), zip64 records and an
archive comment.
"""
import io
import os
import stat
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def add(archive, name, data=b"", mode=0o644, kind=stat.S_IFREG, method=zipfile.ZIP_DEFLATED, zip64=False):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.external_attr = (kind | mode) << 16
    info.create_system = 3
    info.compress_type = method
    with archive.open(info, "w", force_zip64=zip64) as member:
        member.write(data)


def release(out, **options):
    with zipfile.ZipFile(out, "w") as archive:
        add(archive, "go/", kind=stat.S_IFDIR, mode=0o755, method=zipfile.ZIP_STORED)
        add(archive, "go/VERSION", b"go1.22.3\n", **options)
        add(archive, "go/bin/go.exe", b"MZ" + bytes(range(256)) * 8, 0o755, **options)
        add(archive, "go/src/a.go", b"package a\n" * 40, **options)
        add(archive, "go/link", b"src/a.go", 0o777, stat.S_IFLNK, zipfile.ZIP_STORED)
        archive.comment = b"a comment"


def main():
    out_dir = sys.argv[1]
    seeds = {}
    for name, options in {"deflated": {}, "stored": {"method": zipfile.ZIP_STORED}, "zip64": {"zip64": True}}.items():
        buffer = io.BytesIO()
        release(buffer, **options)
        seeds[name] = buffer.getvalue()
    stream = Unseekable()
    release(stream)
    seeds["descriptors"] = bytes(stream.data)
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name + "_zip"), "wb") as seed:
            seed.write(data)


if __name__ == "__main__":
    main()
