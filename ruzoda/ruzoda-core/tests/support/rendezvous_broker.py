#!/usr/bin/env python3
"""A rendezvous broker for the bridge daemon's tests: HTTPS on --listen with --cert/--key, entries kept
in memory per key (the newest per peer), every request recorded. Driven like the tests' peer processes:
a {"event": "ready", "port": N} line first, then one reply line per request line on standard input
({"id": n, "cmd": "requests"} answers {"req": n, "ok": true, "requests": [...]})."""
import argparse
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PATH = "/api/ruzoda/rendezvous"
lock = threading.Lock()
entries = {}  # key -> {peer: entry}
requests = []


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def key(self):
        url = urlparse(self.path)
        if url.path != PATH:
            return None
        return parse_qs(url.query).get("key", [None])[0]

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        key = self.key()
        with lock:
            requests.append({"method": "GET", "key": key})
            peers = list(entries.get(key, {}).values())
        self.answer(200 if key else 404, {"peers": peers})

    def do_POST(self):
        key = self.key()
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(min(length, 1 << 20))
        try:
            entry = json.loads(raw)
        except ValueError:
            entry = None
        with lock:
            requests.append({"method": "POST", "key": key, "type": self.headers.get("Content-Type", ""),
                             "entry": entry})
            if key and isinstance(entry, dict) and isinstance(entry.get("peer"), str):
                entries.setdefault(key, {})[entry["peer"]] = entry
        self.answer(200 if key else 404, {"ok": True})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer((args.listen, 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"event": "ready", "port": server.server_address[1]}), flush=True)
    for line in sys.stdin:
        try:
            req = json.loads(line)
        except ValueError:
            continue
        out = {"req": req.get("id"), "ok": True}
        if req.get("cmd") == "requests":
            with lock:
                out["requests"] = list(requests)
        print(json.dumps(out), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
