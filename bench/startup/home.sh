# Sourced by the startup scripts, with $top, $build, $work and $home set:
# makes $home the home the light commands run in. A store of 50 versions
# with one in use, rewritten by kelp itself (the uninstall of one more
# record) so that it has the layout kelp writes.
mkdir -p "$home/.kelp"
{
  echo "[store]"
  for minor in $(seq 1 51); do
    name="go1.$minor.0"
    [[ $minor -gt 1 ]] && echo
    echo "[store.'$name']"
    echo "filename = '$name.linux-amd64.tar.gz'"
    echo "os = 'linux'"
    echo "arch = 'amd64'"
    echo "version = '$name'"
    echo "sha256 = '$(printf '%064d' "$minor")'"
    echo "size = 123456789"
    echo "kind = 'archive'"
    echo "path = '$home/.kelp/store/$name'"
    # The files that make a recorded tree count as complete.
    mkdir -p "$home/.kelp/store/$name/go/bin"
    : > "$home/.kelp/store/$name/go/VERSION"
    : > "$home/.kelp/store/$name/go/bin/go"
  done
} > "$home/.kelp/store.toml"
HOME="$home" "$build/kelp" uninstall 1.51.0 >/dev/null
# A cached index of the upstream's size, for the completion of `install`,
# kept by a search as kelp keeps it: with its release names beside it.
mkdir -p "$work/www"
python3 "$top/bench/search/make_index.py" > "$work/www/index.json"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
export KELP_VERSION="http://127.0.0.1:$port/index.json"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY ALL_PROXY all_proxy NO_PROXY no_proxy
for _ in $(seq 50); do HOME="$home" "$build/kelp" search >/dev/null 2>&1 && break; sleep 0.1; done
kill $server
HOME="$home" "$build/kelp" use 1.22.0 >/dev/null
