"""Serving a test HTTPS server on 127.0.0.1, shared by the test servers.

serve(Handler) reads --cert, --key, --dir and --port-file, listens on a free port with TLS, writes
the port to the port file (whole, through a rename) and serves until killed. The handler finds the
folder in self.server.directory. With --plain instead of --cert and --key it speaks plain HTTP, as a
model server on this machine does.
"""

import argparse
import os
import ssl
from http.server import ThreadingHTTPServer


def serve(handler, **attributes):
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    options = parser.parse_args()
    if not options.plain and not (options.cert and options.key):
        parser.error("--cert and --key are needed unless --plain")

    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.directory = options.dir
    for name, value in attributes.items():
        setattr(server, name, value)
    if not options.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(options.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(options.port_file + ".tmp", options.port_file)
    server.serve_forever()
