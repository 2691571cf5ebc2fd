#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the kit's tests: a stand-in for the maker's web site.

GET /<path> answers with the file <dir>/<path>, or 404. A file <dir>/<path>.answer scripts the answer
instead: {"status": n, "body": "..."} answers with that status and body, {"hang": true} accepts the
request and never answers. Every request is appended to <dir>/requests.log as one JSON line
({"path": ..., "headers": {...}}), so that tests read back what was sent.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        root = os.path.realpath(self.server.directory)
        path = self.path.split("?", 1)[0]
        with self.server.log_lock:
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": path, "headers": dict(self.headers.items())}) + "\n")
        local = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not local.startswith(root + os.sep):
            self.reply(404, b"")
            return
        try:
            with open(local + ".answer", encoding="utf-8") as f:
                scripted = json.load(f)
        except OSError:
            scripted = None
        if scripted is not None:
            if scripted.get("hang"):
                while True:
                    time.sleep(3600)
            self.reply(scripted["status"], scripted.get("body", "").encode("utf-8"))
            return
        try:
            with open(local, "rb") as f:
                data = f.read()
        except OSError:
            self.reply(404, b"")
            return
        self.reply(200, data)

    def reply(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if status != 304:
            self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.directory = options.dir
    server.log_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(options.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(options.port_file + ".tmp", options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
