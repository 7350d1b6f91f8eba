#!/usr/bin/env python3
"""A radio directory and geo service on 127.0.0.1 for tests: the directory's JSON API with
generated stations shaped like tests/radio/fixtures/stations.json.

Prints the port on its first line of output, then serves until killed. Every request is
appended to --log as one JSON line (method, path with its raw query, user agent).

Behaviour is switched while running with GET /_control?mode=M[&country=CC][&servers=a,b]:
  normal        the lists
  malformed     a body that is not JSON
  huge          a 50 MB answer
  hang          accepts the request and never answers
  fail          503 with no body
  redirect-N    a chain of N redirects before the list (N up to 9)
  redirect-ftp  a redirect to an ftp:// address
  long-name     one station whose name has 10,000 characters
  bad-urls      stations whose stream addresses are file://, ftp:// and a local path
country=CC sets the geo answer's country code (empty: a geo answer without one);
stream=URL makes URL every generated station's stream address (default: a closed port);
servers=... sets the published server list (host:port names); slow=TEXT answers a search
for exactly TEXT 1.5 s late.
"""
import argparse
import copy
import json
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATE = {"mode": "normal", "country": "DE", "servers": [], "slow": None, "stream": None}
LOCK = threading.Lock()
TEMPLATES = []
LOG = None

COUNTRIES = {"US": "The United States Of America", "DE": "Germany", "NL": "The Netherlands",
             "FR": "France"}


def station(index, name, code="US", url=None):
    s = copy.deepcopy(TEMPLATES[index % len(TEMPLATES)])
    s["name"] = name
    s["stationuuid"] = "00000000-0000-4000-8000-%012d" % index
    s["changeuuid"] = "10000000-0000-4000-8000-%012d" % index
    s["countrycode"] = code
    s["country"] = COUNTRIES.get(code, code)
    s["url"] = url or STATE["stream"] or "http://127.0.0.1:9/stream/%d" % index
    s["url_resolved"] = s["url"]
    s["favicon"] = "http://127.0.0.1:%d/favicon/%d.png" % (PORT, index)
    s["bitrate"] = [128, 192, 64][index % 3]
    s["votes"] = 1000 - index
    s["clickcount"] = 500 - index
    return s


# A pool that the searches look through: names with spaces, "&" and "#" among them.
POOL_NAMES = ["Rock & Roll #1 Radio", "Jazz Lounge", "Classic Rock Hits", "Rockabilly Barn",
              "News Talk 24", "Deep House Berlin", "Radio Paradise", "Smooth Jazz Nights"]


def pool():
    return [station(100 + i, n, ["US", "DE", "NL", "FR"][i % 4]) for i, n in enumerate(POOL_NAMES)]


def png(rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * 16 for _ in range(16))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", kind="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        if parsed.path == "/_control":
            with LOCK:
                if "mode" in query:
                    STATE["mode"] = query["mode"][0]
                if "country" in query:
                    STATE["country"] = query["country"][0]
                if "slow" in query:
                    STATE["slow"] = query["slow"][0]
                if "stream" in query:
                    STATE["stream"] = query["stream"][0] or None
                if "servers" in query:
                    STATE["servers"] = [s for s in query["servers"][0].split(",") if s]
            return self.send(200, b"{}")
        with LOCK:
            mode = STATE["mode"]
            if LOG:
                with open(LOG, "a") as f:
                    f.write(json.dumps({"path": self.path, "agent": self.headers.get("User-Agent", "")}) + "\n")
        if parsed.path.startswith("/favicon/"):
            n = int(parsed.path.rsplit("/", 1)[1].split(".")[0] or 0)
            return self.send(200, png([(n * 40) % 256, 180, 160]), "image/png")
        if parsed.path == "/api/geo":
            code = STATE["country"]
            answer = {"ip": "127.0.0.1", "country_name": COUNTRIES.get(code), "latitude": 52.5,
                      "longitude": 13.4, "metro_code": None}
            if code:
                answer["country_code"] = code
            return self.send(200, json.dumps(answer).encode())
        if parsed.path == "/json/servers":
            return self.send(200, json.dumps([{"ip": "127.0.0.1", "name": s} for s in STATE["servers"]]).encode())

        if mode == "hang":
            time.sleep(3600)
            return
        if mode == "fail":
            return self.send(503)
        if mode == "malformed":
            return self.send(200, b'[{"name": "broken", "bitrate": 12')
        if mode == "huge":
            chunk = b" " * (1024 * 1024)
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(50 * len(chunk) + 2))
            self.end_headers()
            try:
                self.wfile.write(b"[")
                for _ in range(50):
                    self.wfile.write(chunk)
                self.wfile.write(b"]")
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if mode.startswith("redirect-"):
            left = query.get("_hops", ["ftp" if mode == "redirect-ftp" else mode[len("redirect-"):]])[0]
            if left == "ftp":
                return self.send(302, headers=[("Location", "ftp://127.0.0.1/list.json")])
            if int(left) > 0:
                q = dict((k, v[0]) for k, v in query.items())
                q["_hops"] = str(int(left) - 1)
                target = parsed.path + "?" + urllib.parse.urlencode(q)
                return self.send(302, headers=[("Location", target)])

        stations = self.answer(parsed.path, query, mode)
        if stations is None:
            return self.send(404, b'{"error": "unknown"}')
        self.send(200, json.dumps(stations).encode())

    def answer(self, path, query, mode):
        if mode == "long-name":
            return [station(1, "N" * 10000)]
        if mode == "bad-urls":
            return [station(1, "File Station", url="file:///etc/passwd"),
                    station(2, "FTP Station", url="ftp://127.0.0.1/stream.mp3"),
                    station(3, "Path Station", url="/home/user/stream.mp3")]
        parts = path.strip("/").split("/")
        if path.startswith("/json/stations/bycountrycodeexact/"):
            code = parts[-1]
            return [station(i, "%s Station %d" % (code, i + 1), code) for i in range(5)]
        if path.startswith("/json/stations/topvote/"):
            return [station(10 + i, "Top Voted %d" % (i + 1)) for i in range(min(int(parts[-1]), 100))]
        if path.startswith("/json/stations/topclick/"):
            return [station(40 + i, "Top Clicked %d" % (i + 1)) for i in range(min(int(parts[-1]), 100))]
        if path == "/json/stations/search":
            name = query.get("name", [""])[0]
            if STATE["slow"] and name == STATE["slow"]:
                time.sleep(1.5)
            exact = query.get("nameExact", ["false"])[0] == "true"
            return [s for s in pool() if (s["name"] == name if exact else name.lower() in s["name"].lower())]
        if path.startswith("/json/stations/byuuid/"):
            return [s for s in pool() if s["stationuuid"] == parts[-1]]
        if path.startswith("/json/url/"):
            return {"ok": True, "message": "retrieved station url", "stationuuid": parts[-1]}
        return None


def main():
    global LOG, PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--fixture", required=True)
    args = parser.parse_args()
    LOG = args.log
    with open(args.fixture) as f:
        TEMPLATES.extend(json.load(f))
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    PORT = server.server_address[1]
    print(PORT, flush=True)
    server.serve_forever()


PORT = 0
if __name__ == "__main__":
    sys.exit(main())
