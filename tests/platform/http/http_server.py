"""Loopback HTTP server for the HTTP client and fetch tests.

Prints its port on the first line of standard output, then serves until standard input closes
or --timeout seconds pass. Listens on 127.0.0.1 only.

Paths (any method):
  /echo                 200, JSON {method, path, headers: [[name, value]...], body: latin-1 text}
  /len/N                N bytes with a Content-Length
  /chunked/N            N bytes in chunked framing, four chunks with pauses
  /chunked-cut/N        chunked, half of N bytes, then the connection closes without the last chunk
  /cut/N                Content-Length N, half of it sent, then the connection closes
  /stall/N              Content-Length N, the first 1000 bytes, then nothing for 30 s
  /status/CODE          that status with a short body and the header X-Reason: test
  /headers              200 with two Set-Cookie headers and X-Multi: a, b
  /redirect/PATH...     302 to /PATH...
  /redirect-303/PATH... 303 to /PATH...
  /redirect-file        302 to file:///etc/hostname
  /redirect-loop        302 to itself
"""
import argparse
import http.server
import json
import os
import sys
import threading
import time


def body(n, offset=0):
    return bytes((offset + i) % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, code, length=None, extra=(), chunked=False):
        self.send_response(code)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def chunk(self, data):
        self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        self.wfile.flush()

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        received = self.rfile.read(length) if length else b""
        parts = [p for p in self.path.split("/") if p]
        kind = parts[0] if parts else ""
        if kind == "echo":
            out = json.dumps({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": received.decode("latin-1"),
            }).encode()
            self.head(200, len(out), [("Content-Type", "application/json")])
            self.wfile.write(out)
        elif kind == "len":
            n = int(parts[1])
            self.head(200, n)
            self.wfile.write(body(n))
        elif kind in ("chunked", "chunked-cut"):
            n = int(parts[1])
            self.head(200, chunked=True)
            data = body(n if kind == "chunked" else n // 2)
            step = max(1, (n + 3) // 4)
            for i in range(0, len(data), step):
                self.chunk(data[i:i + step])
                time.sleep(0.05)
            if kind == "chunked":
                self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
        elif kind == "cut":
            n = int(parts[1])
            self.head(200, n)
            self.wfile.write(body(n // 2))
            self.close_connection = True
        elif kind == "stall":
            n = int(parts[1])
            self.head(200, n)
            self.wfile.write(body(1000))
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
        elif kind == "status":
            msg = b"no such thing"
            self.head(int(parts[1]), len(msg), [("X-Reason", "test")])
            self.wfile.write(msg)
        elif kind == "headers":
            self.head(200, 2, [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-Multi", "a, b")])
            self.wfile.write(b"ok")
        elif kind in ("redirect", "redirect-303"):
            self.head(302 if kind == "redirect" else 303, 0, [("Location", "/" + "/".join(parts[1:]))])
        elif kind == "redirect-file":
            self.head(302, 0, [("Location", "file:///etc/hostname")])
        elif kind == "redirect-loop":
            self.head(302, 0, [("Location", "/redirect-loop")])
        else:
            self.head(404, 0)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def do_HEAD(self):
        self.head(200, 10)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait(args.timeout)
    os._exit(0)


if __name__ == "__main__":
    main()
