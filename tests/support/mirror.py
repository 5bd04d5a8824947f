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
  gzip=1                  send the body gzip-compressed (Content-Encoding)
  times=N                 status= only for the first N requests of the URL
  rate=B                  send at most B bytes a second (also --rate)
  norange=1               ignore Range: always the whole body with 200
  ifrange=ignore          honour Range even when If-Range names another version
  badrange=1              answer a Range with a Content-Range one byte off

Files are served with an ETag (from their content) and Last-Modified, and
honour "Range: bytes=N-" with 206 unless If-Range names another validator.
cut=, stall= and reset= count from the start of the file, so a request for
the rest past that point is served whole. Each body sent from a file is
logged to --served as "<path> <first byte>-<end>" (end exclusive).

A missing file is a 404 with an HTML page. /_fault/negative-size and
/_fault/truncated are canned release indexes that no reader may accept.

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
import socket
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
        self.code, self.extra = 200, []
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        redirects = int(query.get("redirect", ["0"])[0])
        if redirects > 0:
            query["redirect"] = [str(redirects - 1)]
            location = url.path + "?" + urllib.parse.urlencode(query, doseq=True)
            self.send_body(302, b"redirect\n", [("Location", location)])
            return
        if "status" in query and self.counted(query):
            reason = query["reason"][0] if "reason" in query else None
            self.send_page(int(query["status"][0]), "fault", reason)
            return
        path = urllib.parse.unquote(url.path)
        loaded = self.load(path)
        if loaded is None:
            self.send_page(404, "no such file")
            return
        self.served_path = path
        self.rate = float(query["rate"][0]) if "rate" in query else self.server.rate
        body, mtime = loaded
        etag = '"%s"' % hashlib.sha256(body).hexdigest()[:16]
        modified = email.utils.formatdate(mtime, usegmt=True)
        self.validators = [("ETag", etag), ("Last-Modified", modified), ("Accept-Ranges", "bytes")]
        start = self.range_start(query, len(body), (etag, modified))
        if start is None:
            self.send_faulty(body, query, 0)
            return
        offset = start + (1 if "badrange" in query else 0)
        self.extra = [("Content-Range", "bytes %d-%d/%d" % (offset, len(body) - 1, len(body)))]
        self.code = 206
        self.send_faulty(body, query, start)

    def counted(self, query):
        if "times" not in query:
            return True
        key = self.path
        with self.server.log_lock:
            seen = self.server.counts.get(key, 0)
            self.server.counts[key] = seen + 1
        return seen < int(query["times"][0])

    # The first byte a "Range: bytes=N-" asks for, or None for the whole body.
    def range_start(self, query, size, validators):
        wanted = self.headers.get("Range", "")
        if "norange" in query or not wanted.startswith("bytes=") or not wanted.endswith("-"):
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range not in validators and query.get("ifrange") != ["ignore"]:
            return None
        try:
            start = int(wanted[len("bytes="):-1])
        except ValueError:
            return None
        return start if 0 <= start < size else None

    def load(self, path):
        if path in CANNED:
            return CANNED[path], 0
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read(), os.fstat(f.fileno()).st_mtime

    # Writes part of a file's body, paced when a rate is set, and logs it.
    def send_part(self, body, start, end):
        sent = start
        try:
            if not self.rate:
                self.wfile.write(body[start:end])
                sent = end
            else:
                began = time.monotonic()
                step = max(1, int(self.rate / 100))
                while sent < end:
                    piece = body[sent:min(end, sent + step)]
                    self.wfile.write(piece)
                    sent += len(piece)
                    ahead = (sent - start) / self.rate - (time.monotonic() - began)
                    if ahead > 0:
                        time.sleep(ahead)
            self.wfile.flush()
        finally:
            with self.server.log_lock, open(self.server.served, "a") as log:
                log.write("%s %d-%d\n" % (self.served_path, start, sent))

    def send_faulty(self, body, query, start):
        code = self.code
        whole = [("Content-Length", str(len(body) - start))] + self.validators + self.extra
        half = max(start, len(body) // 2)
        if "gzip" in query:
            self.send_body(200, gzip.compress(body), [("Content-Encoding", "gzip")])
        elif "code" in query:
            self.send_body(int(query["code"][0]), body)
        elif "head" in query:
            self.send_body(200, body[:int(query["head"][0])])
        elif "cut" in query and start < int(query["cut"][0]):
            self.send_head(code, whole)
            self.send_part(body, start, int(query["cut"][0]))
            self.close_connection = True
        elif "nolength" in query:
            self.send_unannounced(body, query["nolength"][0])
        elif "stall" in query and start < len(body) // 2:
            self.send_head(code, whole)
            self.send_part(body, start, half)
            time.sleep(float(query["stall"][0]))
            self.close_connection = True
        elif "reset" in query and start < len(body) // 2:
            self.send_head(code, whole)
            self.send_part(body, start, half)
            # Closing with a zero linger time sends a reset; the server's own
            # close would send an orderly end of stream first.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        else:
            self.send_head(code, whole)
            self.send_part(body, start, len(body))

    def send_unannounced(self, body, mode):
        if mode == "chunked":
            self.send_head(200, [("Transfer-Encoding", "chunked")])
            for start in range(0, len(body), 1000):
                piece = body[start:start + 1000]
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
    parser.add_argument("--served", default=os.devnull, help="file to which the byte ranges sent are appended")
    parser.add_argument("--rate", type=float, default=0, help="bytes a second for every file body; 0: unpaced")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.root = os.path.realpath(args.root)
    server.log = args.log
    server.log_lock = threading.Lock()
    server.upstream = args.upstream
    server.served = args.served
    server.rate = args.rate
    server.counts = {}
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
