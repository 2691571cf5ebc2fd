#!/usr/bin/env python3
"""HTTPS (or, with --plain, HTTP) server on 127.0.0.1 for the engine tests, answering from files.

A request to /<case>/... is answered with <dir>/<case>.answer ({"status": n, "body": "..."}) and
recorded in <dir>/<case>.request (method, path, headers, body), so that each test scripts its own
answer and reads back what the engine sent. A request sent to it as to a proxy (its target a whole
address, http://host/<case>/...) is recorded under its case too, so that a test can tell that
nothing was sent through a proxy.
"""
import json
import os
import sys
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from https_serving import serve  # noqa: E402


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        case = urlsplit(self.path).path.strip("/").split("/")[0]
        if not case or not case.replace("-", "").replace("_", "").isalnum():
            self.reply(404, "")
            return
        record = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        }
        directory = self.server.directory
        with open(os.path.join(directory, case + ".request.tmp"), "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(os.path.join(directory, case + ".request.tmp"), os.path.join(directory, case + ".request"))
        try:
            with open(os.path.join(directory, case + ".answer"), encoding="utf-8") as f:
                scripted = json.load(f)
        except OSError:
            self.reply(404, "")
            return
        self.reply(scripted["status"], scripted["body"])

    def reply(self, status, text):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    serve(Handler)


if __name__ == "__main__":
    main()
