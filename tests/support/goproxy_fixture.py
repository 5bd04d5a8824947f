#!/usr/bin/env python3
"""A Go module proxy and checksum database for kelp's tests, as files.

Writes, below --out (a directory the loopback mirror serves):
  golang.org/toolchain/@v/list and, for each release, the module zip
  v0.0.1-<release>.<os>-<arch>.zip of a small toolchain (files without
  modes, as module zips are written), and
  sumdb/<name>/supported, lookup/golang.org/toolchain@<version> and every
  tile of a log of --filler records with the releases' records among them,
  its tree head signed with an Ed25519 key made from --seed.
Prints one JSON object: the verifier key and each release's h1: hash.

Faults for the checks kelp makes: --record-hash gives the log a wrong h1:,
--signer signs under another name, --bad-signature spoils the signature,
--unlogged answers a lookup with a record the log does not hold, and
--fork changes one filler record, so the log is not a prefix of the one
written before with the same seed.
"""

import argparse
import base64
import hashlib
import io
import json
import os
import struct
import zipfile

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

MODULE = "golang.org/toolchain"


def module_version(release, goos, goarch):
    return "v0.0.1-%s.%s-%s" % (release, goos, goarch)


def toolchain_files(release, goos, goarch):
    script = "#!/bin/sh\necho go version %s %s/%s\n" % (release, goos, goarch)
    exe = ".exe" if goos == "windows" else ""
    return {
        "VERSION": release + "\n",
        "bin/go" + exe: script,
        "bin/gofmt" + exe: "#!/bin/sh\n",
        "pkg/tool/%s_%s/compile%s" % (goos, goarch, exe): "#!/bin/sh\n",
        "lib/wasm/go_js_wasm_exec": "#!/bin/sh\n",
        "lib/wasm/wasm_exec.js": "// not a program\n",
        "src/make.bash": "#!/bin/sh\n",
        "src/_go.mod": "module std\n",
        "src/cmd/_go.mod": "module cmd\n",
    }


def module_zip(prefix, files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(files):
            info = zipfile.ZipInfo(prefix + name, (2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # no Unix modes, as the go command writes them
            info.external_attr = 0
            archive.writestr(info, files[name])
    return out.getvalue()


def dirhash(prefix, files):
    summary = "".join("%s  %s\n" % (hashlib.sha256(files[n].encode()).hexdigest(), prefix + n) for n in sorted(files))
    return "h1:" + base64.b64encode(hashlib.sha256(summary.encode()).digest()).decode()


def node(left, right):
    return hashlib.sha256(b"\x01" + left + right).digest()


def tree_hash(leaves):
    if len(leaves) == 1:
        return leaves[0]
    split = 1
    while split * 2 < len(leaves):
        split *= 2
    return node(tree_hash(leaves[:split]), tree_hash(leaves[split:]))


def tile_index(n):
    text = "%03d" % (n % 1000)
    n //= 1000
    while n > 0:
        text = "x%03d/" % (n % 1000) + text
        n //= 1000
    return text


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def write_tiles(base, leaves):
    """Every tile of the tree: level L holds the hashes at height 8L."""
    level, hashes = 0, leaves
    while hashes:
        for start in range(0, len(hashes), 256):
            chunk = hashes[start:start + 256]
            name = "tile/8/%d/%s" % (level, tile_index(start // 256))
            if len(chunk) < 256:
                name += ".p/%d" % len(chunk)
            write(os.path.join(base, name), b"".join(chunk))
        hashes = [tree_hash(hashes[i:i + 256]) for i in range(0, len(hashes) - 255, 256)]
        level += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--release", action="append", default=[])
    parser.add_argument("--os", default="linux")
    parser.add_argument("--arch", default="amd64")
    parser.add_argument("--name", default="sum.test")
    parser.add_argument("--signer", default="")
    parser.add_argument("--seed", default="01" * 32)
    parser.add_argument("--filler", type=int, default=300)
    parser.add_argument("--record-hash", default="")
    parser.add_argument("--bad-signature", action="store_true")
    parser.add_argument("--unlogged", action="store_true")
    parser.add_argument("--fork", action="store_true")
    args = parser.parse_args()

    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(args.seed))
    public = b"\x01" + key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)

    def key_hash(name):
        return hashlib.sha256(name.encode() + b"\n" + public).digest()[:4]

    records = ["example.com/filler%d v1.0.%d h1:%s\n" % (i, i, "A" * 43 + "=") for i in range(args.filler)]
    if args.fork:
        records[10] = "example.com/forked v1.0.0 h1:%s\n" % ("B" * 43 + "=")
    at = {}
    hashes = {}
    listed = []
    for number, release in enumerate(args.release):
        version = module_version(release, args.os, args.arch)
        prefix = "%s@%s/" % (MODULE, version)
        files = toolchain_files(release, args.os, args.arch)
        write(os.path.join(args.out, MODULE, "@v", version + ".zip"), module_zip(prefix, files))
        hashes[release] = dirhash(prefix, files)
        listed.append(version)
        # What the go command asks besides the zip, so that it can stand in for kelp against these files.
        mod = "module %s\n" % MODULE
        write(os.path.join(args.out, MODULE, "@v", version + ".mod"), mod)
        write(os.path.join(args.out, MODULE, "@v", version + ".info"),
              json.dumps({"Version": version, "Time": "2026-01-01T00:00:00Z"}))
        record = "%s %s %s\n%s %s/go.mod %s\n" % (MODULE, version, args.record_hash or hashes[release], MODULE,
                                                version, dirhash("", {"go.mod": mod}))
        # The records sit early in the log, below full tiles, and later ones
        # come after them.
        position = min(5 + 200 * number, len(records))
        records.insert(position, record)
        at[version] = record
    write(os.path.join(args.out, MODULE, "@v", "list"), "".join(v + "\n" for v in listed))

    leaves = [hashlib.sha256(b"\x00" + r.encode()).digest() for r in records]
    base = os.path.join(args.out, "sumdb", args.name)
    write(os.path.join(base, "supported"), "")
    write_tiles(base, leaves)
    text = "go.sum database tree\n%d\n%s\n" % (len(leaves), base64.b64encode(tree_hash(leaves)).decode())
    signer = args.signer or args.name
    signature = key.sign(text.encode())
    if args.bad_signature:
        signature = bytes([signature[0] ^ 1]) + signature[1:]
    note = text + "\n\u2014 %s %s\n" % (signer, base64.b64encode(key_hash(signer) + signature).decode())
    for version, record in at.items():
        index = records.index(record)
        if args.unlogged:
            record = record.replace("/go.mod h1:", "/go.mod h1:X", 1)
        write(os.path.join(base, "lookup", "%s@%s" % (MODULE, version)), "%d\n%s\n%s" % (index, record, note))

    verifier = "%s+%s+%s" % (args.name, key_hash(args.name).hex(), base64.b64encode(public).decode())
    print(json.dumps({"key": verifier, "h1": hashes}))


if __name__ == "__main__":
    main()
