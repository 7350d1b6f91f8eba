#!/usr/bin/env python3
"""An Icecast-style radio server on 127.0.0.1 for tests.

Prints the port on its first line of output, then serves until killed.

  /stream.mp3        the MP3 file given by --mp3, looped for ever at its bit rate after a burst of
                     --burst bytes, with ICY metadata every 16 KB when the client asks for it
                     (Icy-MetaData: 1)
  /hold.mp3          a stream that answers and then never sends anything
  /file.mp3          the same file once, with its length and byte ranges (a finite download)
  /list.pls, /list.m3u, /plain.m3u8
                     playlists whose first entry is /stream.mp3 (relative in the .m3u)
  /playlist          a .pls body without the extension (Content-Type audio/x-scpls)
  /hls/index.m3u8    an HLS playlist of the segments in --hls-dir (ffmpeg -f hls)
  /redirect/N        N redirects, then /stream.mp3
  /redirect-to?url=U one redirect to U (any scheme)

Control, while running: GET /_control?title=T sets the StreamTitle; ?stall=1 holds every stream
(connections stay open, nothing is sent) until ?stall=0; ?drop=1 closes every stream connection
now. GET /_stats answers a JSON object with the number of stream connections so far and the
paths (with queries) of those still open.
With --cert and --key it speaks https instead.
"""
import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

META_INT = 16384
STATE = {"title": "First Song", "stall": False, "drop": 0, "connections": 0, "active": []}
LOCK = threading.Lock()
ARGS = None
MP3 = b""


def icy_block(title):
    text = ("StreamTitle='%s';" % title).encode("utf-8", "surrogateescape")
    length = (len(text) + 15) // 16
    return bytes([length]) + text.ljust(length * 16, b"\0")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, body, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/_control":
            with LOCK:
                if "title" in query:
                    STATE["title"] = query["title"][0]
                if "stall" in query:
                    STATE["stall"] = query["stall"][0] == "1"
                if "drop" in query:
                    STATE["drop"] += 1
            return self.send_body(b"ok\n", "text/plain")
        if path == "/_stats":
            with LOCK:
                body = json.dumps({"connections": STATE["connections"],
                                   "active": STATE["active"]}).encode()
            return self.send_body(body, "application/json")
        if path in ("/stream.mp3", "/hold.mp3"):
            with LOCK:
                STATE["active"].append(self.path)
            try:
                return self.stream(hold=path == "/hold.mp3")
            finally:
                with LOCK:
                    STATE["active"].remove(self.path)
        if path == "/file.mp3":
            return self.file()
        base = "%s://127.0.0.1:%d" % ("https" if ARGS.cert else "http", self.server.server_port)
        if path == "/list.pls" or path == "/playlist":
            body = ("[playlist]\nNumberOfEntries=2\nFile1=%s/stream.mp3\nTitle1=Test\n"
                    "Length1=-1\nFile2=%s/other.mp3\nVersion=2\n" % (base, base)).encode()
            return self.send_body(body, "audio/x-scpls")
        if path == "/list.m3u":
            return self.send_body(b"#EXTM3U\n#EXTINF:-1,Test\nstream.mp3\n", "audio/x-mpegurl")
        if path == "/plain.m3u8":
            return self.send_body(("#EXTM3U\n%s/stream.mp3\n" % base).encode(),
                                  "application/vnd.apple.mpegurl")
        if path.startswith("/hls-at/"):
            # The HLS playlist with its segments named by absolute address on another host name.
            host = path.split("/")[2]
            with open(os.path.join(ARGS.hls_dir or "/nonexistent", "index.m3u8")) as f:
                lines = f.read().splitlines()
            scheme = "https" if ARGS.cert else "http"
            body = "\n".join(l if l.startswith("#") or not l else
                             "%s://%s:%d/hls/%s" % (scheme, host, self.server.server_port, l)
                             for l in lines) + "\n"
            return self.send_body(body.encode(), "application/vnd.apple.mpegurl")
        if path.startswith("/hls/"):
            name = os.path.basename(path)
            full = os.path.join(ARGS.hls_dir or "/nonexistent", name)
            if not os.path.isfile(full):
                return self.send_error(404)
            with open(full, "rb") as f:
                body = f.read()
            ctype = "application/vnd.apple.mpegurl" if name.endswith(".m3u8") else "video/mp2t"
            return self.send_body(body, ctype)
        if path.startswith("/redirect/"):
            n = int(path.split("/")[2])
            target = "/redirect/%d" % (n - 1) if n > 1 else "/stream.mp3"
            return self.redirect(target)
        if path == "/redirect-to":
            return self.redirect(query["url"][0])
        self.send_error(404)

    def redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def file(self):
        size = len(MP3)
        start = 0
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            start = int(rng[6:].split("-")[0] or 0)
        if start >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.end_headers()
            return
        self.send_response(206 if rng else 200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(size - start))
        if rng:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()
        try:
            self.wfile.write(MP3[start:])
        except OSError:
            pass

    def stream(self, hold=False):
        metadata = self.headers.get("Icy-MetaData") == "1"
        with LOCK:
            STATE["connections"] += 1
            drop_seen = STATE["drop"]
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Test Station")
        if metadata:
            self.send_header("icy-metaint", str(META_INT))
        self.end_headers()
        rate = ARGS.bitrate // 8
        pos = 0
        since_meta = 0
        sent = 0
        started = time.monotonic()
        chunk = 2048
        try:
            while True:
                with LOCK:
                    stall = STATE["stall"] or hold
                    dropped = STATE["drop"] != drop_seen
                    title = STATE["title"]
                if dropped:
                    break
                if stall:
                    # Nothing is written meanwhile, so look for the client going away.
                    readable, _, _ = select.select([self.connection], [], [], 0.05)
                    try:
                        if readable and not self.connection.recv(1, socket.MSG_PEEK):
                            break
                    except ValueError:  # a TLS socket cannot peek
                        time.sleep(0.05)
                    started = time.monotonic() - (sent - ARGS.burst) / rate
                    continue
                # Icecast's burst on connect, then the stream's own rate.
                due = ARGS.burst + (time.monotonic() - started) * rate
                if sent >= due:
                    time.sleep(min(0.05, (sent - due) / rate + 0.005))
                    continue
                n = min(chunk, len(MP3) - pos)
                if metadata:
                    n = min(n, META_INT - since_meta)
                self.wfile.write(MP3[pos:pos + n])
                pos = (pos + n) % len(MP3)
                sent += n
                since_meta += n
                if metadata and since_meta == META_INT:
                    self.wfile.write(icy_block(title))
                    since_meta = 0
                self.wfile.flush()
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    global ARGS, MP3
    parser = argparse.ArgumentParser()
    parser.add_argument("--mp3", required=True)
    parser.add_argument("--hls-dir")
    parser.add_argument("--bitrate", type=int, default=128000)
    parser.add_argument("--burst", type=int, default=65536)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--port", type=int, default=0)
    ARGS = parser.parse_args()
    with open(ARGS.mp3, "rb") as f:
        MP3 = f.read()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
