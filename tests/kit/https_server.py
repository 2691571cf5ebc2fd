#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the kit's tests: a stand-in for the maker's web site.

GET /<path> answers with the file <dir>/<path>, or 404. A file <dir>/<path>.answer scripts the answer
instead: {"status": n, "body": "..."} answers with that status and body, {"hang": true} accepts the
request and never answers. Every request is appended to <dir>/requests.log as one JSON line
({"path": ..., "headers": {...}}), so that tests read back what was sent.
"""
import json
import os
import threading
import time
import sys
from http.server import BaseHTTPRequestHandler

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_serving import serve  # noqa: E402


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
    serve(Handler, log_lock=threading.Lock())


if __name__ == "__main__":
    main()
