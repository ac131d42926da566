"""Test HTTPS server on 127.0.0.1 for the fetch tests.

Prints the port it listens on, then serves until its standard input closes or 120 seconds
have passed, whichever comes first.
"""
import http.server
import ssl
import sys
import threading

MANIFEST = b'{"latest":{"windows":{"version":"0.2.0"}},"productPageUrl":"https://example.test/"}'


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/products/vonta/latest.json":
            self.reply(200, MANIFEST)
        elif self.path == "/big":
            self.reply(200, b"x" * (2 << 20))
        elif self.path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(MANIFEST[:10])
        elif self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/products/vonta/latest.json")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.reply(404, b"not found")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up early are part of the tests


def main():
    cert, key = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    timer = threading.Timer(120, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever()


if __name__ == "__main__":
    main()
