#!/usr/bin/env bash
# Builds a release-style Go archive from Debian's Go toolchain: one top
# directory go/ holding the toolchain with every link dereferenced (Debian keeps
# src, api, misc and test under /usr/share and links them in), a go/VERSION
# file, compressed with gzip at its default level like the upstream archives.
#   make_go_archive.sh OUT.tar.gz
# GO_TREE names another toolchain directory (default /usr/lib/go-1.19).
set -euo pipefail

out=${1:?usage: make_go_archive.sh OUT.tar.gz}
tree=${GO_TREE:-/usr/lib/go-1.19}
[[ -d $tree/bin ]] || { echo "make_go_archive.sh: no Go toolchain at $tree" >&2; exit 1; }

version=$(cat "$tree/VERSION" 2>/dev/null | head -n 1 || true)
[[ -n $version ]] || version=$("$tree/bin/go" env GOVERSION)

# Tests that run at once may build the same archive: each writes a file of its
# own and renames it into place, so a reader never sees a partial archive.
mkdir -p "$(dirname "$out")"
stage=$(mktemp -d)
partial=$(mktemp "$out.XXXXXX")
trap 'rm -rf "$stage" "$partial"' EXIT
mkdir -p "$stage/go"
printf '%s\n' "$version" >"$stage/go/VERSION"

parent=$(dirname "$tree")
base=$(basename "$tree")
tar --create --dereference --sort=name --owner=0 --group=0 --numeric-owner \
  --exclude="$base/VERSION" --transform="s,^$base,go," \
  -C "$parent" "$base" -C "$stage" go/VERSION |
  gzip -6 >"$partial"
chmod 0644 "$partial"
mv "$partial" "$out"
