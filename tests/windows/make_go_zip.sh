#!/usr/bin/env bash
# Builds the Windows release zip of the tests' fixture: go/bin/go.exe and
# go/bin/gofmt.exe cross-built from Debian's Go, go/VERSION, and a little of
# go/src, laid out as the upstream zip is. The two programs are built once
# into a cache outside the checkout (about half a minute), the zip each time.
#   make_go_zip.sh OUT.zip     -> prints the release name (go1.19.8)
# GO_TREE names another toolchain directory (default /usr/lib/go-1.19).
set -euo pipefail
out=$(realpath -m "${1:?usage: make_go_zip.sh OUT.zip}")
tree=${GO_TREE:-/usr/lib/go-1.19}
[[ -x $tree/bin/go ]] || { echo "make_go_zip.sh: no Go toolchain at $tree" >&2; exit 1; }
version=$(head -n 1 "$tree/VERSION" 2>/dev/null || "$tree/bin/go" env GOVERSION)
cache=${KELP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelp}/$version-windows-amd64
if [[ ! -f $cache/gofmt.exe ]]; then
  mkdir -p "$cache"
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
  for program in go gofmt; do
    GOOS=windows GOARCH=amd64 GOCACHE="$build/cache" GOFLAGS= \
      "$tree/bin/go" build -trimpath -o "$build/$program.exe" "cmd/$program" >&2
  done
  mv "$build/go.exe" "$cache/go.exe.partial" && mv "$cache/go.exe.partial" "$cache/go.exe"
  mv "$build/gofmt.exe" "$cache/gofmt.exe.partial" && mv "$cache/gofmt.exe.partial" "$cache/gofmt.exe"
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage" ${build:+"$build"}' EXIT
mkdir -p "$stage/go/bin" "$stage/go/src/errors"
cp "$cache/go.exe" "$cache/gofmt.exe" "$stage/go/bin/"
printf '%s\n' "$version" >"$stage/go/VERSION"
cp "$tree/src/errors/errors.go" "$stage/go/src/errors/"
mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out.partial" go)
mv "$out.partial" "$out"
echo "$version"
