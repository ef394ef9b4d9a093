#!/usr/bin/env python3
"""HTTPS test server for the download tests (loopback only, standard library only).

Usage: https_server.py CERT KEY ROOT
Prints "PORTS <https> <http>" once both listeners are up. Files below ROOT are served as they
are; paths under /case/ give the special answers the tests need. Every request line is
appended to ROOT/../requests.log.
"""
import gzip
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PIECE = 8192
CERT, KEY, ROOT = sys.argv[1], sys.argv[2], sys.argv[3]
LOG = os.path.join(os.path.dirname(os.path.abspath(ROOT)), "requests.log")
PORTS = {}


def pattern(n):
    """n bytes of the test pattern: byte i is i % 251."""
    return (bytes(range(251)) * (n // 251 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, headers=(), length=None, close=False):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not False:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        for at in range(0, len(body), PIECE):
            self.wfile.write(body[at:at + PIECE])
            self.wfile.flush()

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(f"{self.command} {self.path} accept-encoding={self.headers.get('Accept-Encoding')}\n")
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] == "case":
            return self.case(parts[2], parts[3:])
        local = os.path.join(ROOT, self.path.lstrip("/"))
        if not os.path.isfile(local):
            return self.send_body(404, b"no such file: " + self.path.encode())
        with open(local, "rb") as f:
            body = f.read()
        if os.path.isfile(local + ".trickle"):
            # The first piece at once, then one byte every given number of milliseconds.
            with open(local + ".trickle") as f:
                ms = int(f.read())
            return self.trickle(200, body[:PIECE], body[PIECE:], ms / 1000, len(body))
        self.send_body(200, body)

    def trickle(self, status, head, rest, seconds, length=None, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.write(head)
            self.wfile.flush()
            for at in range(len(rest)):
                time.sleep(seconds)
                self.wfile.write(rest[at:at + 1])
                self.wfile.flush()
        except OSError:
            pass

    def endless(self, status, headers=()):
        """A body without a length that never ends, sent as fast as it is taken."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        piece = pattern(PIECE)
        try:
            while True:
                self.wfile.write(piece)
        except OSError:
            pass

    def case(self, kind, args):
        if kind == "status":
            code = int(args[0])
            return self.send_body(code, f"status page {code}".encode())
        if kind == "pieces":
            return self.send_body(200, pattern(int(args[0]) * PIECE))
        if kind == "bytes":
            return self.send_body(200, pattern(int(args[0])))
        if kind == "nolength":
            return self.send_body(200, pattern(int(args[0])), length=False, close=True)
        if kind == "badlength":
            return self.send_body(200, pattern(100), length="twelve", close=True)
        if kind == "short":
            announced, sent = int(args[0]), int(args[1])
            self.send_response(200)
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            self.wfile.write(pattern(sent))
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "gzip":
            body = gzip.compress(pattern(int(args[0]) * PIECE))
            return self.send_body(200, body, headers=[("Content-Encoding", "gzip")])
        if kind == "slow":
            seconds = float(args[0])
            body = pattern(10 * PIECE)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:PIECE])
            self.wfile.flush()
            time.sleep(seconds)
            try:
                self.wfile.write(body[PIECE:])
                self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
            return
        if kind == "gzipcut":
            body = gzip.compress(pattern(int(args[0]) * PIECE))
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "trickle":
            # 1 byte every given milliseconds, for far longer than any test waits.
            return self.trickle(200, b"", pattern(10 * PIECE), int(args[0]) / 1000, 10 * PIECE)
        if kind == "endless":
            return self.endless(200)
        if kind == "huge":
            # Announces a terabyte and sends a little of it.
            return self.trickle(200, pattern(PIECE), b"", 0, 1 << 40)
        if kind == "errorflood":
            return self.endless(int(args[0]))
        if kind == "errorstall":
            # An error page whose body stops after its first line.
            code = int(args[0])
            self.send_response(code)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(f"status page {code}\n".encode())
            self.wfile.flush()
            time.sleep(5)
            self.close_connection = True
            return
        if kind == "errortrickle":
            code = int(args[0])
            return self.trickle(code, f"status page {code}\n".encode(), b"." * 100000, 0.05,
                                1 << 20)
        if kind == "redirect":
            target = f"https://127.0.0.1:{PORTS['https']}/" + "/".join(args)
            return self.send_body(302, b"moved", headers=[("Location", target)])
        if kind == "loop":
            # Two addresses that redirect to each other for ever.
            other = "b" if args[:1] == ["a"] else "a"
            target = f"https://127.0.0.1:{PORTS['https']}/case/loop/{other}"
            return self.send_body(302, b"moved", headers=[("Location", target)])
        if kind == "redirect-http":
            target = f"http://127.0.0.1:{PORTS['http']}/" + "/".join(args)
            return self.send_body(302, b"moved", headers=[("Location", target)])
        return self.send_body(404, b"no such case")


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        sock, addr = super().get_request()
        # The handshake runs in the handler's thread, so one stuck client blocks no other.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    https = TlsServer(("127.0.0.1", 0), Handler, context)
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    PORTS["https"] = https.server_address[1]
    PORTS["http"] = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(f"PORTS {PORTS['https']} {PORTS['http']}", flush=True)
    # Ends with its parent: the test closes standard input.
    threading.Thread(target=https.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
