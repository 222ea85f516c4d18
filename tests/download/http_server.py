"""Loopback HTTP server for the download tests and benchmark.

Prints its port on the first line of standard output, then serves until standard input closes
or --timeout seconds pass. Listens on 127.0.0.1 only.

Paths:
  /len/N                N bytes with a Content-Length
  /nolen/N              N bytes in four pieces, no length, connection closed at the end
  /pieces/TOTAL/A,B,C   Content-Length TOTAL, the body sent as pieces of A, B, C bytes with pauses
  /status/CODE          that status, a short body
  /empty                200 with Content-Length 0
  /redirect/PATH...     302 to /PATH...
  /redirect-file        302 to file:///etc/hostname
  /cut/N                Content-Length N, only half of it sent, then the connection closes
  /slow/N               N bytes with a length, sent over about one second
  /big/N                N bytes as fast as possible
"""
import argparse
import http.server
import os
import sys
import threading
import time


def body(n, offset=0):
    return bytes((offset + i) % 251 for i in range(n))


BLOCK = body(1 << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, code, length=None, extra=()):
        self.send_response(code)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        if length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def do_GET(self):
        parts = [p for p in self.path.split("/") if p]
        kind = parts[0] if parts else ""
        if kind == "len":
            n = int(parts[1])
            self.head(200, n)
            self.wfile.write(body(n))
        elif kind == "nolen":
            n = int(parts[1])
            self.head(200, None)
            data = body(n)
            step = max(1, (n + 3) // 4)
            for i in range(0, n, step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.05)
        elif kind == "pieces":
            total = int(parts[1])
            sizes = [int(s) for s in parts[2].split(",")]
            self.head(200, total)
            offset = 0
            for s in sizes:
                self.wfile.write(body(s, offset))
                self.wfile.flush()
                offset += s
                time.sleep(0.1)
        elif kind == "status":
            code = int(parts[1])
            msg = b"no such thing"
            self.head(code, len(msg))
            self.wfile.write(msg)
        elif kind == "empty":
            self.head(200, 0)
        elif kind == "redirect":
            self.head(302, 0, [("Location", "/" + "/".join(parts[1:]))])
        elif kind == "redirect-file":
            self.head(302, 0, [("Location", "file:///etc/hostname")])
        elif kind == "cut":
            n = int(parts[1])
            self.head(200, n)
            self.wfile.write(body(n // 2))
            self.wfile.flush()
            self.close_connection = True
        elif kind == "slow":
            n = int(parts[1])
            self.head(200, n)
            data = body(n)
            step = max(1, n // 10)
            for i in range(0, n, step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(0.1)
        elif kind == "big":
            n = int(parts[1])
            self.head(200, n)
            view = memoryview(BLOCK)
            while n > 0:
                k = min(n, len(BLOCK))
                self.wfile.write(view[:k])
                n -= k
        else:
            self.head(404, 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timeout", type=float, default=120.0)
    args = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(args.timeout, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
