#!/usr/bin/env python3
"""A local release index and download mirror for kelp's tests.

Serves the files under --root on 127.0.0.1 (port 0: the kernel picks one,
printed as the first line of standard output). Query parameters turn any
path into a fault:

  status=N[&reason=TEXT]  answer N with an HTML page (reason= alone: none)
  code=N                  answer N with the file itself
  redirect=N              N redirects in a row before the answer
  head=K                  only the first K bytes, announced as the whole body
  cut=K                   announce the whole length, send K bytes, close
  nolength=chunked|close  no Content-Length: chunked, or ended by closing
  stall=S                 send half the body, then nothing for S seconds
  reset=1                 send half the body, then reset the connection
  silence=S               send nothing for S seconds, then the answer
  drip=S                  send the body in ten pieces, S seconds apart
  gzip=1                  send the body gzip-compressed (Content-Encoding)
                          when the request's Accept-Encoding offers gzip
  encoding=NAME           label the body, unchanged, with Content-Encoding NAME
  goto=URL                redirect to URL

  times=N                 status=, cut=, stall=, reset= only for the first N
                          requests of the URL
  rate=B                  send a file's body at B bytes a second (also --rate)
  norange=1               ignore Range: always the whole body with 200
  ifrange=ignore          honour Range even when If-Range names another version
  badrange=1              answer a Range with a Content-Range one byte off

Files are served with an ETag (from their content) and Last-Modified. A
plain answer honours a single "Range: bytes=A-B" (or "A-") with 206 and
Content-Range unless If-Range names another validator, and one that starts
past the end with 416. cut=, stall= and reset= count from the start of the
file, so a request for the rest past that point is served whole. --served
names a file to which each answer from a file appends "PATH STATUS BYTES
FIRST": the body bytes sent and the offset of the first.

A missing file is a 404 with an HTML page. Every path below /_status/N/
answers N with an HTML page: a base URL that always fails (a module proxy). /_fault/negative-size and
/_fault/truncated are canned release indexes that no reader may accept;
/_fault/large?bytes=N is N bytes of "[" and spaces.

With --tls DIR the mirror speaks https with DIR/cert.pem and DIR/key.pem.

A request in absolute form ("GET http://host/path") makes the server a
forward proxy: it appends the request line to --log and forwards the request
to --upstream (a port on 127.0.0.1) or to the named host. CONNECT is logged
and refused.
"""

import argparse
import email.utils
import gzip
import hashlib
import http.client
import http.server
import json
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "proxy-authorization", "te", "trailer",
              "transfer-encoding", "upgrade", "content-length"}


def canned_index(size):
    return json.dumps([{
        "version": "go1.22.3", "stable": True,
        "files": [{"filename": "go1.22.3.linux-amd64.tar.gz", "os": "linux", "arch": "amd64",
                   "version": "go1.22.3", "sha256": "", "size": size, "kind": "archive"}],
    }]).encode()


CANNED = {
    "/_fault/negative-size": canned_index(-1),
    "/_fault/truncated": canned_index(1)[:40],
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "kelp-mirror"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if self.path.startswith(("http://", "https://")):
            self.record()
            self.forward()
        else:
            self.serve()

    def do_CONNECT(self):
        self.record()
        self.send_page(502, "tunnels are not offered")

    def record(self):
        with self.server.log_lock, open(self.server.log, "a") as log:
            log.write(self.requestline + "\n")

#-- - mirror -- -

    def serve(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if "goto" in query:
            self.send_body(302, b"redirect\n", [("Location", query["goto"][0])])
            return
        if "silence" in query:
            time.sleep(float(query["silence"][0]))
        redirects = int(query.get("redirect", ["0"])[0])
        if redirects > 0:
            query["redirect"] = [str(redirects - 1)]
            location = url.path + "?" + urllib.parse.urlencode(query, doseq=True)
            self.send_body(302, b"redirect\n", [("Location", location)])
            return
        always = re.match(r"^/_status/(\d+)/", url.path)
        if always:
            self.send_page(int(always.group(1)), "fault")
            return
        if "status" in query and self.counted():
            reason = query["reason"][0] if "reason" in query else None
            self.send_page(int(query["status"][0]), "fault", reason)
            return
        mtime, etag = 0, None
        if url.path == "/_fault/large":
            size = int(query["bytes"][0])
            body = b"[" + b" " * (size - 1)
        else:
            body, mtime, etag = self.load(urllib.parse.unquote(url.path))
        if body is None:
            self.send_page(404, "no such file")
            return
        self.rate = float(query["rate"][0]) if "rate" in query else self.server.rate
        etag = etag or tag_of(body)
        modified = email.utils.formatdate(mtime, usegmt=True)
        self.validators = [("ETag", etag), ("Last-Modified", modified), ("Accept-Ranges", "bytes")]
        self.send_faulty(body, query, (etag, modified))

    def counted(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if "times" not in query:
            return True
        with self.server.log_lock:
            seen = self.server.counts.get(self.path, 0)
            self.server.counts[self.path] = seen + 1
        return seen < int(query["times"][0])

    # (body, mtime, etag); the tag only for a kept file, else None.
    def load(self, path):
        if path in CANNED:
            return CANNED[path], 0, None
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            return None, 0, None
        with open(full, "rb") as f:
            info = os.fstat(f.fileno())
            if not self.server.keep_files:
                return f.read(), info.st_mtime, None
            # Reading and hashing a large file on every request would put the
            # mirror's own time into what a benchmark measures.
            stamp = (info.st_ino, info.st_size, info.st_mtime_ns)
            with self.server.log_lock:
                kept = self.server.kept.get(full)
            if kept is None or kept[0] != stamp:
                body = f.read()
                kept = (stamp, body, tag_of(body))
                with self.server.log_lock:
                    self.server.kept[full] = kept
            return kept[1], info.st_mtime, kept[2]

    def send_faulty(self, body, query, validators):
        if "gzip" in query and "gzip" in self.headers.get("Accept-Encoding", ""):
            self.send_body(200, gzip.compress(body), [("Content-Encoding", "gzip")])
        elif "encoding" in query:
            self.send_body(200, body, [("Content-Encoding", query["encoding"][0])])
        elif "code" in query:
            self.send_body(int(query["code"][0]), body)
        elif "head" in query:
            self.send_body(200, body[:int(query["head"][0])])
        elif "nolength" in query:
            self.send_unannounced(body, query["nolength"][0])
        else:
            self.send_file(body, query, validators)

    # The whole file or the range asked for, with the faults that break it
    # off counted from the start of the file.
    def send_file(self, body, query, validators):
        wanted = self.requested_range(len(body), query, validators)
        if wanted == "unsatisfiable":
            self.note_served(416, 0, 0)
            self.send_body(416, b"", [("Content-Range", "bytes */%d" % len(body))])
            return
        code, headers = 200, list(self.validators)
        first, last = 0, len(body) - 1
        if wanted is not None:
            first, last = wanted
            shown = first + (1 if "badrange" in query else 0)
            code = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (shown, last, len(body))))
        headers.append(("Content-Length", str(last + 1 - first)))
        end = last + 1
        half = len(body) // 2
        if "cut" in query and first < int(query["cut"][0]) and self.counted():
            self.send_head(code, headers)
            self.send_part(code, body, first, min(end, int(query["cut"][0])))
            self.close_connection = True
        elif "stall" in query and first < half and self.counted():
            self.send_head(code, headers)
            self.send_part(code, body, first, min(end, half))
            time.sleep(float(query["stall"][0]))
            self.close_connection = True
        elif "reset" in query and first < half and self.counted():
            self.send_head(code, headers)
            self.send_part(code, body, first, min(end, half))
            # Closing with a zero linger time sends a reset; the server's own
            # close would send an orderly end of stream first.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif "drip" in query:
            self.send_head(code, headers)
            step = -(-(end - first) // 10)
            for start in range(first, end, step):
                if start > first:
                    time.sleep(float(query["drip"][0]))
                self.send_part(code, body, start, min(end, start + step))
        else:
            self.send_head(code, headers)
            self.send_part(code, body, first, end)

    # Writes body[start:end], paced when a rate is set, and logs what went.
    def send_part(self, code, body, start, end):
        sent = start
        try:
            began = time.monotonic()
            step = max(1, int(self.rate / 100)) if self.rate else end - start
            while sent < end:
                piece = body[sent:min(end, sent + step)]
                self.wfile.write(piece)
                sent += len(piece)
                if self.rate:
                    ahead = (sent - start) / self.rate - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)
            self.wfile.flush()
        finally:
            self.note_served(code, sent - start, start)

    def requested_range(self, size, query, validators):
        """(first, last) of a single "bytes=A-B" or "bytes=A-" range, None for
        none, a form not offered or another version named by If-Range
        (answered whole), "unsatisfiable"."""
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
        if match is None or "norange" in query:
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range not in validators and query.get("ifrange") != ["ignore"]:
            return None
        first = int(match.group(1))
        last = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
        if first >= size:
            return "unsatisfiable"
        return None if last < first else (first, last)

    def note_served(self, status, size, first):
        if self.server.served:
            with self.server.log_lock, open(self.server.served, "a") as log:
                log.write("%s %d %d %d\n" % (urllib.parse.urlsplit(self.path).path, status, size, first))

    def send_unannounced(self, body, mode):
        if mode == "chunked":
            self.send_head(200, [("Transfer-Encoding", "chunked")])
            step = max(1000, len(body) // 1000)
            for start in range(0, len(body), step):
                piece = body[start:start + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_head(200, [("Connection", "close")])
            self.finish_early(body)

    def finish_early(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def send_head(self, code, headers, reason=None):
        if reason is None:
            self.send_response(code)
        elif reason:
            self.send_response(code, reason)
        else:
            # A status line without a reason phrase, which HTTP/1.1 allows.
            self.wfile.write(("%s %d\r\n" % (self.protocol_version, code)).encode())
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def send_body(self, code, body, headers=(), reason=None):
        self.send_head(code, [("Content-Length", str(len(body)))] + list(headers), reason)
        self.wfile.write(body)

    def send_page(self, code, text, reason=None):
        try:
            title = "%d %s" % (code, http.HTTPStatus(code).phrase)
        except ValueError:
            title = str(code)
        page = "<!DOCTYPE html>\n<html><head><title>%s</title></head><body><h1>%s</h1><p>%s</p></body></html>\n" % (
            title, title, text)
        self.send_body(code, page.encode(), [("Content-Type", "text/html; charset=utf-8")], reason)

#-- - proxy -- -

    def forward(self):
        url = urllib.parse.urlsplit(self.path)
        if self.server.upstream:
            host, port = "127.0.0.1", self.server.upstream
        else:
            host, port = url.hostname, url.port or 80
        target = (url.path or "/") + ("?" + url.query if url.query else "")
        headers = {
k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        try:
            upstream = http.client.HTTPConnection(host, port, timeout=30)
            upstream.request(self.command, target, headers=headers)
            response = upstream.getresponse()
            body = response.read()
        except (OSError, http.client.HTTPException) as e:
            self.send_page(502, "upstream failed: %s" % e)
            return
        kept = [(k, v) for k, v in response.getheaders() if k.lower() not in HOP_BY_HOP]
        self.send_body(response.status, body, kept, response.reason)


def tag_of(body):
    return '"%s"' % hashlib.sha256(body).hexdigest()[:16]


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that are killed or give up mid-transfer are what the fault
        # tests do, not a failure of the mirror.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, help="directory of the files to serve")
    parser.add_argument("--log", default=os.devnull, help="file to which proxied request lines are appended")
    parser.add_argument("--upstream", type=int, default=0, help="port on 127.0.0.1 that proxied requests go to")
    parser.add_argument("--served", default="", help="file to which each plain answer appends its path, status, size")
    parser.add_argument("--tls", help="directory with cert.pem and key.pem: speak https")
    parser.add_argument("--rate", type=float, default=0, help="bytes a second for every file's body; 0: unpaced")
    parser.add_argument("--keep-files", action="store_true",
                        help="keep each file read, with its ETag, in memory while it is unchanged (benchmarks)")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.tls, "cert.pem"), os.path.join(args.tls, "key.pem"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.root = os.path.realpath(args.root)
    server.log = args.log
    server.log_lock = threading.Lock()
    server.upstream = args.upstream
    server.served = args.served
    server.rate = args.rate
    server.counts = {}
    server.keep_files = args.keep_files
    server.kept = {}
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
