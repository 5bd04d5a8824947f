#!/usr/bin/env python3
"""Writes small archive seeds for fuzz_extract into the directory given.

Archives are binary, so they are made here on each run instead of being kept
in the repository. A seed is the archive's bytes, behind a leading 'z' for a
zip; each holds the shapes an unpacker must get right: a release tree, links,
devices, setuid bits, names that climb out or are absolute.
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import zipfile


def tar_entry(name, kind=tarfile.REGTYPE, mode=0o644, data=b"", link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.linkname = link
    return info, io.BytesIO(data) if kind == tarfile.REGTYPE else None


def tar_gz(entries, fmt=tarfile.PAX_FORMAT, headers=None):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=fmt, pax_headers=headers or {}) as archive:
        for info, data in entries:
            archive.addfile(info, data)
    return gzip.compress(out.getvalue(), mtime=0)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        for name, mode, data in entries:
            info = zipfile.ZipInfo(name)
            info.external_attr = mode << 16
            info.compress_type = method
            archive.writestr(info, data)
    return b"z" + out.getvalue()


def seeds():
    release = [
        tar_entry("go/", tarfile.DIRTYPE, 0o755),
        tar_entry("go/bin/", tarfile.DIRTYPE, 0o755),
        tar_entry("go/bin/go", mode=0o755, data=b"#!/bin/sh\n"),
        tar_entry("go/VERSION", data=b"go1.22.3\n"),
    ]
    yield "release.tar.gz", tar_gz(release)
    yield "links.tar.gz", tar_gz([
        tar_entry("go/", tarfile.DIRTYPE, 0o755),
        tar_entry("go/up", tarfile.SYMTYPE, 0o777, link="../../.."),
        tar_entry("go/up/escaped", data=b"x"),
        tar_entry("go/hard", tarfile.LNKTYPE, link="/etc/passwd"),
        tar_entry("go/fifo", tarfile.FIFOTYPE),
        tar_entry("go/null", tarfile.CHRTYPE, 0o666),
    ])
    yield "modes.tar.gz", tar_gz([
        tar_entry("go/suid", mode=0o4755, data=b"s"),
        tar_entry("go/sgid/", tarfile.DIRTYPE, 0o2755),
        tar_entry("go/sgid/none", mode=0o000, data=b""),
        tar_entry("go/closed/", tarfile.DIRTYPE, 0o000),
        tar_entry("go/closed/inside", data=b"i"),
    ])
    yield "names.tar.gz", tar_gz([
        tar_entry("../outside.txt", data=b"o"),
        tar_entry("/absolute.txt", data=b"a"),
        tar_entry("go/./a/../b", data=b"b"),
        tar_entry("go/" + "long/" * 30 + "name", data=b"l"),
        tar_entry(".", tarfile.DIRTYPE, 0o755),
    ], headers={"comment": "global"})
    yield "gnu.tar.gz", tar_gz([tar_entry("go/" + "n" * 120, data=b"g")], fmt=tarfile.GNU_FORMAT)
    yield "release.zip", zip_bytes([
        ("go/bin/go", stat.S_IFREG | 0o755, b"#!/bin/sh\n"),
        ("go/", stat.S_IFDIR | 0o755, b""),
        ("go/bin/", stat.S_IFDIR | 0o755, b""),
    ])
    yield "special.zip", zip_bytes([
        ("go/link", stat.S_IFLNK | 0o777, b"../../outside"),
        ("go/suid", stat.S_IFREG | 0o6755, b"s"),
        ("../outside.txt", stat.S_IFREG | 0o644, b"o"),
        ("/absolute.txt", stat.S_IFREG | 0o644, b"a"),
    ], method=zipfile.ZIP_STORED)


def main():
    target = sys.argv[1]
    for name, data in seeds():
        with open(os.path.join(target, "generated_" + name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
