#!/usr/bin/env python3
"""A fake of the Dropbox API v2 on 127.0.0.1 for Tonewell's tests and benchmarks.

Serves the files under --root as the user's Dropbox, speaks the real routes (oauth2/authorize,
oauth2/token, files/list_folder(+continue), files/get_metadata, files/download,
auth/token/revoke) with their JSON, errors and headers, and checks what a client must get right:
the PKCE verifier against the challenge, the redirect and the client id, ASCII-only
Dropbox-API-Arg, bearer tokens. Prints "PORT <n>" once it listens.

Switches (POST /_control with a JSON object; each stays until changed):
  page_size N        entries per listing page (continue while has_more)
  no_entries true    listings answer without "entries"
  rate_limit N       the next N API requests get 429 with Retry-After: retry_after (default 1)
  unavailable N      the next N API requests get 503
  expire true        every access token issued so far has expired (401 expired_access_token)
  revoke true        every token issued so far is revoked (401 invalid_access_token)
  deny true          the authorize page redirects with error=access_denied
  wrong_state true   the authorize page redirects with another state
  drop_after N       downloads close the connection after N bytes
  short_by N, long_by N   downloads send N bytes fewer or more than the size they announce
  bad_hash true      downloads announce a wrong content_hash
  slow N             downloads send N bytes a second
  hold_download true downloads wait (after their headers) until hold_download is false
POST /_control {"issue": true} answers a fresh access and refresh token without a sign-in.
GET /_log answers every request so far (method, path, headers, body).
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse

BLOCK = 4 * 1024 * 1024
LOCK = threading.Lock()
STATE = {"switches": {}, "log": [], "codes": {}, "access": {}, "refresh": {}}


HASHES = {}


def content_hash(path):
    # Kept per file version: hashing a large file on every request would time the fake, not
    # the client, in the download benchmark.
    info = os.stat(path)
    key = (path, info.st_size, info.st_mtime_ns, info.st_ino)
    with LOCK:
        known = HASHES.get(key)
    if known is not None:
        return known
    overall = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(BLOCK)
            if not block:
                break
            overall.update(hashlib.sha256(block).digest())
    with LOCK:
        HASHES[key] = overall.hexdigest()
        return HASHES[key]


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    app_key = ""

    def log_message(self, *args):
        pass

    # -- plumbing ---------------------------------------------------------------------------
    def switch(self, name, default=None):
        with LOCK:
            return STATE["switches"].get(name, default)

    def answer(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)) or body is None:
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def api_error(self, status, summary, error):
        self.answer(status, {"error_summary": summary + "/..", "error": error})

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, body):
        with LOCK:
            STATE["log"].append({"method": self.command, "path": self.path,
                                 "headers": dict(self.headers.items()),
                                 "body": body.decode("latin-1")})

    def local(self, dropbox_path):
        parts = [p for p in dropbox_path.split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        return os.path.join(self.root, *parts)

    def metadata(self, full, display):
        name = os.path.basename(display.rstrip("/")) or ""
        if os.path.isdir(full):
            return {".tag": "folder", "name": name, "path_lower": display.lower(),
                    "path_display": display, "id": "id:" + b64url(display.encode())[:20]}
        size = os.path.getsize(full)
        return {".tag": "file", "name": name, "path_lower": display.lower(),
                "path_display": display, "id": "id:" + b64url(display.encode())[:20],
                "size": size, "content_hash": content_hash(full), "is_downloadable": True,
                "rev": "015f0c0e0a0b0c0d0e0f0", "client_modified": "2026-01-01T00:00:00Z",
                "server_modified": "2026-01-01T00:00:00Z"}

    def not_found(self):
        self.api_error(409, "path/not_found", {".tag": "path", "path": {".tag": "not_found"}})

    def authorized(self):
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else ""
        with LOCK:
            state = STATE["access"].get(token)
        if state == "valid":
            return True
        if state == "expired":
            self.api_error(401, "expired_access_token", {".tag": "expired_access_token"})
        else:
            self.api_error(401, "invalid_access_token", {".tag": "invalid_access_token"})
        return False

    def limited(self):
        for name, status, summary in (("rate_limit", 429, "too_many_requests"),
                                      ("unavailable", 503, "unavailable")):
            with LOCK:
                left = STATE["switches"].get(name, 0)
                if left:
                    STATE["switches"][name] = left - 1
            if left:
                wait = str(self.switch("retry_after", 1))
                self.api_error(status, summary, {"reason": {".tag": summary},
                                                 "retry_after": int(wait)}) \
                    if status == 429 else self.answer(status, "try later", "text/plain",
                                                      [("Retry-After", wait)])
                return True
        return False

    def issue(self):
        access, refresh = "at-" + secrets.token_urlsafe(24), "rt-" + secrets.token_urlsafe(24)
        with LOCK:
            STATE["access"][access] = "valid"
            STATE["refresh"][refresh] = "valid"
        return {"access_token": access, "token_type": "bearer", "expires_in": 14400,
                "refresh_token": refresh, "scope": "files.content.read files.metadata.read",
                "uid": "12345", "account_id": "dbid:AAFakeAccount"}

    # -- routes ---------------------------------------------------------------------------
    def do_GET(self):
        self.record(b"")
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_log":
            with LOCK:
                self.answer(200, list(STATE["log"]))
            return
        if url.path != "/oauth2/authorize":
            self.answer(404, "not found", "text/plain")
            return
        query = dict(urllib.parse.parse_qsl(url.query))
        problems = []
        if query.get("client_id") != self.app_key:
            problems.append("unknown client_id")
        if query.get("response_type") != "code":
            problems.append("response_type must be code")
        if query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            problems.append("PKCE with S256 is required")
        redirect = query.get("redirect_uri", "")
        if not redirect.startswith("http://127.0.0.1:"):
            problems.append("redirect_uri is not a loopback address")
        if problems:
            self.answer(400, "; ".join(problems), "text/plain")
            return
        target = {"state": query.get("state", "")}
        if self.switch("wrong_state"):
            target["state"] = "not-" + target["state"]
        if self.switch("deny"):
            target.update(error="access_denied", error_description="The user chose not to give your app access to their Dropbox account.")
        else:
            code = secrets.token_urlsafe(16)
            with LOCK:
                STATE["codes"][code] = {"challenge": query["code_challenge"], "redirect": redirect,
                                        "client_id": query["client_id"],
                                        "token_access_type": query.get("token_access_type")}
            target["code"] = code
        self.send_response(302)
        self.send_header("Location", redirect + "?" + urllib.parse.urlencode(target))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        body = self.read_body()
        self.record(body)
        path = urllib.parse.urlsplit(self.path).path
        if path == "/_control":
            change = json.loads(body or b"{}")
            if change.pop("issue", False):
                self.answer(200, self.issue())
                return
            with LOCK:
                STATE["switches"].update(change)
                if change.get("expire"):
                    for token in STATE["access"]:
                        STATE["access"][token] = "expired"
                    STATE["switches"].pop("expire")
                if change.get("revoke"):
                    STATE["access"].clear()
                    STATE["refresh"].clear()
                    STATE["switches"].pop("revoke")
            self.answer(200, None)
            return
        if path == "/oauth2/token":
            self.token(dict(urllib.parse.parse_qsl(body.decode())))
            return
        if self.limited():
            return
        routes = {"/2/files/list_folder": self.list_folder,
                  "/2/files/list_folder/continue": self.list_continue,
                  "/2/files/get_metadata": self.get_metadata,
                  "/2/files/download": self.download,
                  "/2/auth/token/revoke": self.revoke}
        route = routes.get(path)
        if route is None:
            self.answer(404, "Unknown API function: " + path, "text/plain")
            return
        if not self.authorized():
            return
        if path == "/2/files/download":
            route()
            return
        if self.headers.get("Content-Type", "").split(";")[0] != "application/json":
            self.answer(400, "Error in call to API function: Bad HTTP \"Content-Type\" header",
                        "text/plain")
            return
        try:
            arg = json.loads(body)
        except ValueError:
            self.answer(400, "Error in call to API function: request body: could not decode input as JSON", "text/plain")
            return
        route(arg)

    def token(self, form):
        grant = form.get("grant_type")
        if grant == "authorization_code":
            with LOCK:
                code = STATE["codes"].pop(form.get("code", ""), None)
            if code is None:
                self.answer(400, {"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})
            elif form.get("client_id") != code["client_id"] or form.get("redirect_uri") != code["redirect"]:
                self.answer(400, {"error": "invalid_grant", "error_description": "redirect_uri mismatch"})
            elif b64url(hashlib.sha256(form.get("code_verifier", "").encode()).digest()) != code["challenge"]:
                self.answer(400, {"error": "invalid_grant", "error_description": "invalid code verifier"})
            else:
                answer = self.issue()
                if code["token_access_type"] != "offline":
                    answer.pop("refresh_token")
                self.answer(200, answer)
        elif grant == "refresh_token":
            with LOCK:
                valid = STATE["refresh"].get(form.get("refresh_token", "")) == "valid"
            if not valid or form.get("client_id") != self.app_key:
                self.answer(400, {"error": "invalid_grant", "error_description": "refresh token is invalid or revoked"})
                return
            answer = self.issue()
            answer.pop("refresh_token")
            self.answer(200, answer)
        else:
            self.answer(400, {"error": "unsupported_grant_type"})

    def revoke(self, _arg):
        token = self.headers["Authorization"][7:]
        with LOCK:
            STATE["access"].pop(token, None)
        self.answer(200, None)

    def listing(self, folder, offset):
        full = self.local(folder)
        if full is None or not os.path.isdir(full):
            self.not_found()
            return
        if self.switch("no_entries"):
            self.answer(200, {"cursor": "none", "has_more": False})
            return
        names = sorted(os.listdir(full))
        size = int(self.switch("page_size", 0) or len(names) or 1)
        page = names[offset:offset + size]
        entries = [self.metadata(os.path.join(full, n), folder.rstrip("/") + "/" + n) for n in page]
        more = offset + size < len(names)
        cursor = b64url(json.dumps({"path": folder, "offset": offset + size}).encode())
        self.answer(200, {"entries": entries, "cursor": cursor, "has_more": more})

    def list_folder(self, arg):
        self.listing(arg.get("path", ""), 0)

    def list_continue(self, arg):
        try:
            cursor = json.loads(base64.urlsafe_b64decode(arg["cursor"] + "=" * 4))
        except (KeyError, ValueError):
            self.api_error(409, "reset", {".tag": "reset"})
            return
        self.listing(cursor["path"], cursor["offset"])

    def get_metadata(self, arg):
        display = arg.get("path", "")
        full = self.local(display)
        if full is None or not display or not os.path.exists(full):
            self.not_found()
            return
        self.answer(200, self.metadata(full, display))

    def download(self):
        raw = self.headers.get("Dropbox-API-Arg", "")
        if any(ord(c) > 127 for c in raw):
            self.answer(400, "Error in call to API function: Dropbox-API-Arg must be ASCII", "text/plain")
            return
        try:
            display = json.loads(raw)["path"]
        except (KeyError, ValueError):
            self.answer(400, "Error in call to API function: bad Dropbox-API-Arg", "text/plain")
            return
        full = self.local(display)
        if full is None or not os.path.isfile(full):
            self.not_found()
            return
        meta = self.metadata(full, display)
        size = meta["size"]
        if self.switch("bad_hash"):
            meta["content_hash"] = "0" * 64
        send = size - int(self.switch("short_by", 0)) + int(self.switch("long_by", 0))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Dropbox-API-Result", json.dumps(meta, ensure_ascii=True))
        self.send_header("Content-Length", str(send))
        self.end_headers()
        self.wfile.flush()
        while self.switch("hold_download"):
            time.sleep(0.02)
        drop = self.switch("drop_after")
        slow = int(self.switch("slow", 0))
        limit = min(send, int(drop)) if drop is not None else send
        with open(full, "rb") as f:
            sent = 0
            plain = not isinstance(self.connection, ssl.SSLSocket)
            while sent < min(limit, size):
                count = min(limit, size) - sent
                if slow:
                    count = min(count, max(1, slow // 10))
                if plain and not slow:
                    sent += self.connection.sendfile(f, sent, count) or 0
                    break
                f.seek(sent)
                chunk = f.read(min(count, 1 << 20))
                self.wfile.write(chunk)
                sent += len(chunk)
                if slow:
                    time.sleep(0.1)
            if sent < limit:
                self.wfile.write(b"x" * (limit - sent))
        self.wfile.flush()
        if drop is not None:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--app-key", default="tonewelltestkey")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="end when standard input closes (the test that started it is gone)")
    args = parser.parse_args()
    if args.exit_with_stdin:
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    Handler.root = os.path.abspath(args.root)
    Handler.app_key = args.app_key
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    default_error = server.handle_error

    def handle_error(request, address):
        # A client that hangs up mid-answer (a cancelled download) is not the fake's error.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            default_error(request, address)
    server.handle_error = handle_error
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
