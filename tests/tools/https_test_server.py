#!/usr/bin/env python3
"""A small HTTPS server for tests: answers from a table of routes and records every request.

Usage: https_test_server.py --cert PEM --key PEM --routes JSON --log FILE [--lifetime SECONDS]

It listens on 127.0.0.1 on a free port and prints "PORT <n>" as its first line on standard
output. It ends by itself after --lifetime seconds (default 120) even if nobody stops it.

Routes (a JSON object keyed by request path, query ignored). Each value may hold:
  "status"          the status code (default 200)
  "body"            the body as text (UTF-8)
  "body_file"       the body from a file
  "headers"         extra response headers, {"Name": "value"}
  "hang"            true: read the request, then never answer (until the lifetime ends)
  "cut_after"       send a Content-Length of the full body but close after this many bytes
  "chunk_delay_ms"  pause between chunks of the body
  "chunk_size"      bytes per chunk (default 64 KiB)
  "no_length"       true: send no Content-Length; the body ends when the connection closes
Paths without a route answer 404. Every request is appended to --log as one JSON line with
"method", "path", "headers" (name -> value) and "body".
"""

import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    log_lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *fmt_args):  # keep the test output quiet
            pass

        def record(self, body):
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": {k: v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
            }
            with log_lock, open(args.log, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            self.record(body)
            route = routes.get(self.path.split("?", 1)[0])
            if route is None:
                route = {"status": 404, "body": "not found"}
            if route.get("hang"):
                time.sleep(args.lifetime)
                return
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    content = f.read()
            else:
                content = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if not route.get("no_length"):
                self.send_header("Content-Length", str(len(content)))
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command == "HEAD":
                return
            cut = route.get("cut_after")
            to_send = content if cut is None else content[:cut]
            delay = route.get("chunk_delay_ms", 0) / 1000.0
            size = max(1, int(route.get("chunk_size", 65536)))
            for start in range(0, len(to_send), size):
                self.wfile.write(to_send[start:start + size])
                self.wfile.flush()
                if delay:
                    time.sleep(delay)
            self.close_connection = True

        do_GET = answer
        do_POST = answer
        do_HEAD = answer

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop_later():
        time.sleep(args.lifetime)
        os._exit(0)

    threading.Thread(target=stop_later, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
