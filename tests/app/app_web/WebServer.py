#!/usr/bin/python3
"""Loopback HTTP(S) server for the web component tests.

Usage: WebServer.py ROOT [CERT KEY]
Serves ROOT on 127.0.0.1 at a free port (printed on the first line) with
HTTP/1.0. Paths:
  /files/NAME     the file with Content-Length and Last-Modified (its mtime)
  /nolength/NAME  the file without Content-Length
  /auth/NAME      the file when Basic "user:secret" is given, else 401
  /cut/NAME       the full Content-Length but only half the bytes
  /status/CODE    an empty answer with that status
Asked as a proxy (an absolute URL), it wants Basic "user:secret" as proxy
authorization (else 407) and then answers the URL's path as above; it never
forwards anything.
Every request line is appended to ROOT/requests.log.
"""
import base64
import email.utils
import http.server
import os
import ssl
import sys

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_file(self, path, length=True, cut=False):
        full = os.path.join(ROOT, os.path.basename(path))
        if not os.path.isfile(full):
            self.send_response(404)
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        if length:
            self.send_header("Content-Length", str(len(data)))
        stamp = email.utils.formatdate(os.path.getmtime(full), usegmt=True)
        self.send_header("Last-Modified", stamp)
        self.end_headers()
        self.wfile.write(data[: len(data) // 2] if cut else data)

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
        path = self.path
        if path.startswith("http://"):
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Proxy-Authorization") != expected:
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            path = "/" + path.split("/", 3)[3]
        parts = path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if kind == "files":
            self.send_file(rest)
        elif kind == "nolength":
            self.send_file(rest, length=False)
        elif kind == "cut":
            self.send_file(rest, cut=True)
        elif kind == "auth":
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == expected:
                self.send_file(rest)
            else:
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="news"')
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif kind == "status":
            self.send_response(int(rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_response(404)
            self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
