#!/usr/bin/env bash
# Builds a Windows-release-style zip of the fixture's Go toolchain: the tree
# that tests/support/make_go_archive.sh packs (Debian's Go, links
# dereferenced, go/VERSION), zipped at zip's default level as the upstream
# zips are, with the programs under go/bin/ renamed to .exe.
#   make_go_zip.sh OUT.zip
# GO_TREE names another toolchain directory (default /usr/lib/go-1.19).
set -euo pipefail
out=$(realpath -m "${1:?usage: make_go_zip.sh OUT.zip}")
tree=${GO_TREE:-/usr/lib/go-1.19}
[[ -d $tree/bin ]] || { echo "make_go_zip.sh: no Go toolchain at $tree" >&2; exit 1; }
version=$(head -n 1 "$tree/VERSION" 2>/dev/null || "$tree/bin/go" env GOVERSION)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -rL "$tree" "$stage/go"
printf '%s\n' "$version" >"$stage/go/VERSION"
for program in "$stage"/go/bin/*; do mv "$program" "$program.exe"; done
mkdir -p "$(dirname "$out")"
(cd "$stage" && zip -q -r -X "$out.partial" go)
mv "$out.partial" "$out"
