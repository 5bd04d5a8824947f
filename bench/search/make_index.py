#!/usr/bin/env python3
"""Writes a release index of the upstream's size to standard output: 300
releases of 15 to 25 files each, about 2 MB, laid out as the upstream writes
it (indented, every key present). The same seed gives the same document.
  make_index.py [RELEASES [FILES]]   (default 300; 5700 make some 36 MB)
FILES caps the files of each release: 30000 releases of 4 files make an index
of some 33 MB that holds this system's archive every 1.1 KB."""

import json
import random
import sys

PLATFORMS = [("linux", "amd64"), ("linux", "386"), ("linux", "arm64"), ("linux", "armv6l"), ("linux", "ppc64le"),
             ("linux", "s390x"), ("linux", "riscv64"), ("linux", "loong64"), ("linux", "mips64le"),
             ("darwin", "amd64"), ("darwin", "arm64"), ("windows", "amd64"), ("windows", "386"),
             ("windows", "arm64"), ("freebsd", "amd64"), ("freebsd", "386"), ("freebsd", "arm64"),
             ("netbsd", "amd64"), ("openbsd", "amd64"), ("illumos", "amd64"), ("aix", "ppc64"),
             ("plan9", "amd64"), ("solaris", "amd64"), ("dragonfly", "amd64")]


def release_names(minors):
    for minor in range(minors, 0, -1):
        yield f"go1.{minor}rc1", False
        yield f"go1.{minor}beta1", False
        for patch in range(12, -1, -1):
            yield (f"go1.{minor}.{patch}" if patch else f"go1.{minor}"), True


def files(rng, name, cap):
    out = [{"filename": f"{name}.src.tar.gz", "os": "", "arch": "", "version": name,
            "sha256": "%064x" % rng.getrandbits(256), "size": rng.randint(20_000_000, 30_000_000),
            "kind": "source"}]
    for goos, goarch in PLATFORMS[:rng.randint(14, 24)]:
        extension = "zip" if goos == "windows" else "tar.gz"
        kinds = ["archive", "installer"] if goos in ("windows", "darwin") and rng.random() < 0.5 else ["archive"]
        for kind in kinds:
            suffix = {"archive": extension, "installer": "msi" if goos == "windows" else "pkg"}[kind]
            out.append({"filename": f"{name}.{goos}-{goarch}.{suffix}", "os": goos, "arch": goarch,
                        "version": name, "sha256": "%064x" % rng.getrandbits(256),
                        "size": rng.randint(50_000_000, 100_000_000), "kind": kind})
    return out[:cap]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    cap = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    rng = random.Random(20240601)
    releases = []
    # Each minor version gives 15 releases.
    for name, stable in release_names(max(24, -(-count // 15))):
        if len(releases) == count:
            break
        releases.append({"version": name, "stable": stable, "files": files(rng, name, cap)})
    json.dump(releases, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
