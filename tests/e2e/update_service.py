"""A stand-in for the update service, for the update tests: HTTPS on
127.0.0.1 with a certificate authority made for the test run.

    certs = Certificates(folder)            # openssl: a test CA and a server
                                            # certificate for 127.0.0.1, and a
                                            # second CA's that nobody trusts
    with UpdateService(port, certs.server, {"/KorvaVersion.txt": (200, b"20")}) as service:
        ...                                 # service.requests: paths asked for
    with SilentServer(port): ...            # accepts connections, never answers
    routes[path] = Trickle(in_headers=True) # answers one byte every 0.5 s, forever

Standard library and the openssl command only.
"""

import http.server
import os
import socket
import ssl
import subprocess
import threading
import time


def _openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Certificates:
    """Two authorities, each with a server certificate for 127.0.0.1:
    `ca` / `server` (trusted by the test's ca-bundle.crt) and `stranger_server`
    (signed by an authority that is in no bundle). A server pair is
    (certificate file, key file)."""

    def __init__(self, folder):
        self.folder = folder
        self.ca = self._authority("ca")
        self.server = self._server("server", "ca")
        self._authority("stranger-ca")
        self.stranger_server = self._server("stranger-server", "stranger-ca")

    def _authority(self, name):
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", name + ".key", "-out", name + ".crt", "-days", "2",
                 "-subj", "/CN=Korva test " + name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.folder)
        return os.path.join(self.folder, name + ".crt")

    def _server(self, name, authority):
        ext = os.path.join(self.folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                    "extendedKeyUsage=serverAuth\n")
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=127.0.0.1",
                 cwd=self.folder)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + ".crt",
                 "-CAkey", authority + ".key", "-CAcreateserial", "-days", "2",
                 "-extfile", ext, "-out", name + ".crt", cwd=self.folder)
        return (os.path.join(self.folder, name + ".crt"), os.path.join(self.folder, name + ".key"))


def _bind(make, port, timeout=30.0):
    """make(("127.0.0.1", port)), waiting while the port is still held (by a
    test that has just ended)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return make(("127.0.0.1", port))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


class _Server(http.server.ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True


class Trickle:
    """A route that answers one byte every `pause` seconds for as long as the
    client listens: inside a header line that never ends (in_headers=True),
    or as the body of a 200 answer that claims a gigabyte."""

    def __init__(self, in_headers, pause=0.5):
        self.in_headers = in_headers
        self.pause = pause


class UpdateService:
    """Serves `routes` ({path: (status, body bytes) or a Trickle}); any other
    path is a 404. The paths asked for land in `requests`, in order."""

    def __init__(self, port, server_pair, routes):
        self.routes = dict(routes)
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.requests.append(self.path)
                route = service.routes.get(self.path, (404, b"404: Not Found"))
                if isinstance(route, Trickle):
                    self.trickle(route)
                    return
                status, body = route
                self.send_response(status)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def trickle(self, route):
                self.close_connection = True
                try:
                    if route.in_headers:
                        self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Trickle: ")
                    else:
                        self.send_response(200)
                        self.send_header("Content-Length", str(10 ** 9))
                        self.end_headers()
                    while not service.closing:
                        self.wfile.write(b"0")
                        self.wfile.flush()
                        time.sleep(route.pause)
                except OSError:
                    pass  # the client gave up

            def log_message(self, *args):
                pass

        self.closing = False
        self.httpd = _bind(lambda address: _Server(address, Handler), port)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*server_pair)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.closing = True
        self.httpd.shutdown()
        self.httpd.server_close()
        return False


def _listening_socket(address):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(address)
        sock.listen(8)
    except OSError:
        sock.close()
        raise
    return sock


class SilentServer:
    """Accepts every connection and never sends or reads a byte."""

    def __init__(self, port):
        self.sock = _bind(_listening_socket, port)
        self.held = []
        self.closing = False
        self.thread = threading.Thread(target=self._accept, daemon=True)

    def _accept(self):
        while not self.closing:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.closing = True
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        for conn in self.held:
            conn.close()
        return False
