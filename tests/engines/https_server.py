#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the engine tests, answering from files.

A request to /<case>/... is answered with <dir>/<case>.answer ({"status": n, "body": "..."}) and
recorded in <dir>/<case>.request (method, path, headers, body), so that each test scripts its own
answer and reads back what the engine sent.
"""
import argparse
import json
import os
import ssl
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        case = self.path.strip("/").split("/")[0]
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
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.directory = options.dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(options.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(options.port_file + ".tmp", options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
