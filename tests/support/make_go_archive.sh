#!/usr/bin/env bash
# Packs a Go toolchain tree as an upstream release archive: one top folder
# go/, every link dereferenced (Debian keeps src, api, misc and test under
# /usr/share and links them in), at the compressors' default levels. Prints
# the release name. The tests and the benchmarks all take their real
# toolchains from here.
#   make_go_archive.sh OUT.tar.gz|OUT.zip
# GO_TREE   the tree to pack (default: `go env GOROOT` of the go on PATH); the
#           toolchain module's tree in the module cache is taken as its
#           release has it: writable, each _go.mod as go.mod, and the modes
#           of the module's zip where the download folder still holds it.
# GOOS, GOARCH  the release's system (default: the tree's own). For another,
#           bin/ and pkg/tool/ are cross-built from the tree's sources with its
#           own go command, as a release for that system holds them.
# A finished OUT is kept (with OUT.sha256 beside it), so one build tree packs
# each release once; runs at once wait for each other.
set -euo pipefail

out=$(realpath -m "${1:?usage: make_go_archive.sh OUT.tar.gz|OUT.zip}")
case $out in
  *.tar.gz) format=tar.gz ;;
  *.zip) format=zip ;;
  *) echo "make_go_archive.sh: $out ends in neither .tar.gz nor .zip" >&2; exit 2 ;;
esac
tree=${GO_TREE:-$(go env GOROOT 2>/dev/null || true)}
[[ -n $tree && -x $tree/bin/go ]] || { echo "make_go_archive.sh: no Go toolchain at ${tree:-(no go on PATH)}" >&2; exit 1; }
tree=$(realpath "$tree")

# The tree's own go, told to stay itself: no toolchain switching, no user flags.
tree_go() { GOTOOLCHAIN=local GOFLAGS= GOENV=off "$tree/bin/go" "$@"; }
version=$(head -n 1 "$tree/VERSION" 2>/dev/null || true)
[[ -n $version ]] || version=$(tree_go env GOVERSION)
host=$(GOOS= GOARCH= tree_go env GOHOSTOS)_$(GOOS= GOARCH= tree_go env GOHOSTARCH)
target=${GOOS:-${host%_*}}_${GOARCH:-${host#*_}}

mkdir -p "$(dirname "$out")"
exec 9>"$out.lock"
flock 9
[[ -f $out && -f $out.sha256 ]] && { echo "$version"; exit 0; }

stage=$(mktemp -d "$out.stage.XXXXXX")
trap 'chmod -R u+w "$stage" 2>/dev/null; rm -rf "$stage" "$out.partial" "$out.sha256.partial"' EXIT
cp -rL --preserve=timestamps "$tree" "$stage/go"
# The module cache keeps its trees read-only.
chmod -R u+w "$stage/go"
# A module may hold no go.mod below its root, so the toolchain module carries
# each as _go.mod; the go command puts a go.mod copy beside each when it
# unpacks one. The release has the go.mod alone.
find "$stage/go" -name _go.mod -type f -execdir mv -f _go.mod go.mod \;
# The go command unpacks a module without the modes its zip records and then
# makes only bin/, pkg/tool/ and lib's exec scripts executable; the zip,
# still in the module cache's download folder, has the release's modes.
if [[ $tree == */golang.org/toolchain@* ]]; then
  zip=${tree%/golang.org/toolchain@*}/cache/download/golang.org/toolchain/@v/${tree##*@}.zip
  if [[ -f $zip ]]; then
    python3 - "$zip" "golang.org/toolchain@${tree##*@}/" <<'PY' | (cd "$stage/go" && xargs -0 -r chmod a+x --)
import sys, zipfile
zip_path, prefix = sys.argv[1:3]
for entry in zipfile.ZipFile(zip_path).infolist():
    name = entry.filename[len(prefix):] if entry.filename.startswith(prefix) else ""
    if name and not name.endswith("/") and (entry.external_attr >> 16) & 0o111:
        sys.stdout.write(name + "\0")
PY
  fi
fi

if [[ $target != "$host" ]]; then
  tools=$(ls "$tree/pkg/tool/$host")
  rm -rf "$stage/go/bin" "$stage/go/pkg/tool/$host" "$stage/go/pkg/$host"
  # The build cache stays beside the archives, so a second system or a rebuild
  # compiles little.
  export GOCACHE=$(dirname "$out")/gocache
  for dir_and_programs in "bin:go gofmt" "pkg/tool/$target:$tools"; do
    dir=${dir_and_programs%%:*}
    packages=()
    for program in ${dir_and_programs#*:}; do packages+=("cmd/$program"); done
    mkdir -p "$stage/go/$dir"
    GOOS=${target%_*} GOARCH=${target#*_} CGO_ENABLED=0 \
      tree_go build -p 6 -trimpath -o "$stage/go/$dir/" "${packages[@]}" >&2
  done
fi

if [[ $format == tar.gz ]]; then
  tar --create --sort=name --owner=0 --group=0 --numeric-owner -C "$stage" go | gzip >"$out.partial"
else
  (cd "$stage" && zip -q -r -X "$out.partial" go)
fi
chmod 0644 "$out.partial"
(cd "$(dirname "$out")" && sha256sum "$out.partial" | cut -c1-64) >"$out.sha256.partial"
mv "$out.sha256.partial" "$out.sha256"
mv "$out.partial" "$out"
echo "$version"
