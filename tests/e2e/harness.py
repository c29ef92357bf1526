"""Runs the real program against a test service in a private network.

Everything a case needs: the sandbox (network, mount and process namespaces),
the HTTPS test service with its request log, an X display with a window
manager and a session bus, a URL handler that records what the program hands
to the desktop, and helpers for windows, screenshots and pixels.
Standard library only; the X side goes through the usual command-line tools.
"""

import contextlib
import fcntl
import functools
import gzip
import http.server
import io
import json
import math
import os
import random
import re
import selectors
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import wave
import zlib

SERVICE_HOST = "music.telva.test"
OTHER_HOST = "other.telva.test"
THIRD_HOST = "third.telva.test"  # a second name of the other host's address
SERVICE_ADDR = "10.87.0.1"
OTHER_ADDR = "10.87.0.2"
ALT_PORT = 8443
SKIP = 77
WINDOW_TITLE = "TELVA"
BACKGROUND = (10, 10, 10)
# The service's answer for a page it does not have: a page of its own colour,
# so a case can see it shown.
NOT_FOUND_BACKGROUND = (0x60, 0x20, 0x40)
NOT_FOUND_PAGE = (b'<!doctype html><meta charset="utf-8"><title>Not found</title>'
                  b'<body style="margin:0; background:#602040; color:#fff">no such page</body>\n')

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES_DIR = os.path.join(HERE, "pages")
PAGE_TEMPLATE = os.path.join(HERE, "page_template.html")

TOOLS = ["unshare", "ip", "mount", "openssl", "Xvfb", "openbox", "dbus-daemon", "dbus-monitor",
         "gdbus", "xdotool", "xwininfo", "xprop", "xmessage", "import", "wmctrl"]
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


class Skip(Exception):
    """The case cannot run on this machine (not a failure of the program)."""


def under_ci():
    """A CI run must test everything: there a case that cannot run fails."""
    return os.environ.get("CI", "") not in ("", "0", "false")


def log(msg):
    print(f"[{time.strftime('%H:%M:%S')}] {msg}", flush=True)


def wait_until(pred, timeout, interval=0.05):
    """Polls pred until it returns something truthy; returns that or None."""
    end = time.monotonic() + timeout
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def run(cmd, env=None, check=True, timeout=30):
    res = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and res.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({res.returncode}): {res.stderr.strip()}")
    return res


# ---------------------------------------------------------------- certificates

def ensure_certs(cache_dir):
    """A test CA and a server certificate for the test hosts, made once per build dir."""
    d = os.path.join(cache_dir, "certs")
    os.makedirs(d, exist_ok=True)
    files = {k: os.path.join(d, k) for k in ("ca.pem", "ca.key", "server.pem", "server.key")}
    with open(os.path.join(d, ".lock"), "w") as lock:
        # Parallel cases share the cache: one makes it, the others wait.
        fcntl.flock(lock, fcntl.LOCK_EX)
        fresh = all(os.path.exists(p) for p in files.values()) and run(
            ["openssl", "x509", "-checkend", "86400", "-noout", "-in", files["server.pem"]],
            check=False).returncode == 0 and THIRD_HOST in run(
            ["openssl", "x509", "-noout", "-ext", "subjectAltName", "-in", files["server.pem"]],
            check=False).stdout
        if not fresh:
            ext = os.path.join(d, "server.ext")
            with open(ext, "w") as f:
                f.write(f"subjectAltName=DNS:{SERVICE_HOST},DNS:{OTHER_HOST},DNS:{THIRD_HOST}\n"
                        "basicConstraints=critical,CA:FALSE\n"
                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\n")
            run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
                 "-subj", "/CN=TELVA end-to-end test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 "-keyout", files["ca.key"], "-out", files["ca.pem"]])
            csr = os.path.join(d, "server.csr")
            run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                 "-subj", f"/CN={SERVICE_HOST}", "-keyout", files["server.key"], "-out", csr])
            run(["openssl", "x509", "-req", "-in", csr, "-CA", files["ca.pem"],
                 "-CAkey", files["ca.key"], "-CAcreateserial", "-days", "825",
                 "-extfile", ext, "-out", files["server.pem"]])
    return files


# ---------------------------------------------------------------- sandbox

def _namespaces(user):
    # A user namespace lets an ordinary user own the other namespaces.
    return ["unshare", *(["--user", "--map-root-user"] if user else []),
            "--mount", "--net", "--pid", "--fork", "--mount-proc"]


def preflight(user_namespace=False):
    """Raises Skip when this machine cannot host a case.

    With user_namespace, an ordinary user will do where the kernel lets
    users make namespaces; returns whether one is needed."""
    rootless = os.geteuid() != 0
    if rootless and not user_namespace:
        raise Skip("needs root for network and mount namespaces")
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        raise Skip("missing tools: " + ", ".join(missing) +
                   " (tools/install-deps.sh test installs them)")
    res = subprocess.run([*_namespaces(rootless), "true"], capture_output=True, text=True)
    if res.returncode != 0:
        if rootless:
            raise Skip("needs root, or user namespaces for ordinary users "
                       "(sysctl kernel.unprivileged_userns_clone=1)")
        raise Skip("cannot make namespaces: " + res.stderr.strip())
    if not os.path.exists(CA_BUNDLE):
        raise Skip(f"{CA_BUNDLE} missing (package ca-certificates)")
    return rootless


def reexec_in_sandbox(argv, user_namespace=False):
    """Replaces this process by the same command inside fresh namespaces.

    A process namespace too, so that everything the case started ends with it,
    whatever state the program is left in."""
    cmd = [*_namespaces(user_namespace), "--kill-child=SIGKILL", "--", sys.executable, *argv,
           "--inside"]
    sys.stdout.flush()
    os.execvp(cmd[0], cmd)


def setup_network(run_dir, certs):
    """Inside the namespace: the test hosts on a veth pair, hosts file and CA trusted."""
    for cmd in (["ip", "link", "set", "lo", "up"],
                ["ip", "link", "add", "t0", "type", "veth", "peer", "name", "t1"],
                ["ip", "addr", "add", f"{SERVICE_ADDR}/32", "dev", "t0"],
                ["ip", "addr", "add", f"{OTHER_ADDR}/32", "dev", "t0"],
                ["ip", "link", "set", "t0", "up"],
                ["ip", "link", "set", "t1", "up"]):
        run(cmd)
    # The links' own IPv6 addresses come a second or two later, once the
    # kernel has checked they are unique: a network change the program would
    # see in the middle of a case. Settled before it starts.
    if not wait_until(lambda: not run(["ip", "-6", "addr", "show", "tentative"]).stdout.strip(),
                      10, 0.05):
        raise RuntimeError("the test links' IPv6 addresses stayed tentative")
    hosts = os.path.join(run_dir, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n"
                f"{SERVICE_ADDR} {SERVICE_HOST}\n{OTHER_ADDR} {OTHER_HOST} {THIRD_HOST}\n")
    run(["mount", "--bind", hosts, "/etc/hosts"])
    copy = os.path.join(run_dir, "ca-certificates.crt")
    with open(copy, "wb") as out:
        if os.path.exists(CA_BUNDLE):
            with open(CA_BUNDLE, "rb") as f:
                out.write(f.read())
        with open(certs["ca.pem"], "rb") as f:
            out.write(b"\n" + f.read())
    if not os.path.exists(CA_BUNDLE):
        raise Skip(f"{CA_BUNDLE} missing (package ca-certificates)")
    run(["mount", "--bind", copy, CA_BUNDLE])


# ---------------------------------------------------------------- test service

def make_melody(rate=22050, repeats=8):
    """A short tune (a real piece of music for the player page), as 16-bit WAV."""
    notes = [(60, 1), (64, 1), (67, 1), (72, 2), (67, 1), (64, 1), (65, 1), (69, 1), (72, 1),
             (77, 2), (72, 1), (69, 1), (67, 1), (71, 1), (74, 1), (79, 2), (74, 1), (71, 1),
             (72, 4)]
    beat = 0.25
    frames = bytearray()
    for _ in range(repeats):
        for midi, beats in notes:
            f = 440.0 * 2 ** ((midi - 69) / 12)
            n = int(rate * beat * beats)
            for i in range(n):
                t = i / rate
                env = min(1.0, t * 50) * math.exp(-3.0 * t)
                v = env * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t))
                frames += struct.pack("<h", int(9000 * v))
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return buf.getvalue()


def make_wav(seconds=60, rate=8000):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(
            struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
            for i in range(seconds * rate)))
    return buf.getvalue()


def make_stream_fixtures(folder, seconds=30):
    """The kinds of audio that music services send, made with ffmpeg: AAC in
    fragmented MP4 as an HLS stream (a master playlist naming its codec, as
    services write it), Opus in WebM, an AAC .m4a, an MP3, and a cover image.
    Returns URL path (under /media/) -> file."""
    if not shutil.which("ffmpeg"):
        raise Skip("ffmpeg not installed (tools/install-deps.sh test)")
    hls = os.path.join(folder, "aac")
    os.makedirs(hls, exist_ok=True)
    tone = ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate=48000"]

    def ffmpeg(*args):
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args], timeout=120)
    ffmpeg(*tone, "-c:a", "aac", "-b:a", "96k", "-f", "hls", "-hls_time", "2",
           "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4",
           "-hls_fmp4_init_filename", "init.mp4",
           "-hls_segment_filename", os.path.join(hls, "seg%03d.m4s"), os.path.join(hls, "stream.m3u8"))
    with open(os.path.join(hls, "master.m3u8"), "w") as f:
        f.write('#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS="mp4a.40.2"\nstream.m3u8\n')
    ffmpeg(*tone, "-c:a", "libopus", "-b:a", "64k", "-f", "webm", os.path.join(folder, "opus.webm"))
    ffmpeg(*tone, "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", os.path.join(folder, "tone.m4a"))
    ffmpeg(*tone, "-c:a", "libmp3lame", "-b:a", "96k", os.path.join(folder, "tone.mp3"))
    ffmpeg("-f", "lavfi", "-i", "color=c=0x2a9d8f:s=64x64:d=1", "-frames:v", "1",
           os.path.join(folder, "cover.png"))
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            full = os.path.join(root, n)
            files["/media/" + os.path.relpath(full, folder)] = full
    return files


NODE_MODULES = os.path.join(HERE, "node_modules")


def npm_file(package, path):
    """A file of a package that tests/e2e/package.json pins, as npm ci installed it."""
    full = os.path.join(NODE_MODULES, package, path)
    if not os.path.isfile(full):
        raise Skip(f"{package} not installed in {NODE_MODULES} "
                   f"(tools/install-deps.sh test, or npm ci in tests/e2e)")
    return full


class RequestLog:
    """Every request the test servers saw, in order; tests wait on it."""

    def __init__(self, echo=False):
        self._items = []
        self._cond = threading.Condition()
        self.echo = echo

    def add(self, entry):
        with self._cond:
            self._items.append(entry)
            self._cond.notify_all()
        if self.echo:
            target = entry["target"]
            target = target if len(target) <= 100 else target[:97] + "..."
            log(f"service: {entry['method']} {entry['host']}:{entry['port']}{target}")

    def entries(self, start=0):
        with self._cond:
            return list(self._items[start:])

    def mark(self):
        with self._cond:
            return len(self._items)

    def wait_for(self, pred, timeout, start=0):
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self._items[start:]:
                    if pred(e):
                        return e
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def find(self, pred, start=0):
        return [e for e in self.entries(start) if pred(e)]


def download_body(size, packed=False):
    """What /download sends, before any encoding. Packed bodies are random,
    so that gzip makes them larger, not smaller."""
    if packed:
        return random.Random(size).randbytes(size)
    return bytes(i % 251 for i in range(size))


def is_path(path, **params):
    """Predicate: request for `path` whose query has the given values."""
    def pred(e):
        if e["path"] != path:
            return False
        return all(e["query"].get(k) == v for k, v in params.items())
    return pred


FILE_TYPES = {
    ".m3u8": "application/vnd.apple.mpegurl", ".mp4": "audio/mp4", ".m4s": "audio/mp4",
    ".m4a": "audio/mp4", ".mp3": "audio/mpeg", ".webm": "audio/webm", ".png": "image/png",
    ".js": "text/javascript",
}


def file_type(path):
    return FILE_TYPES.get(os.path.splitext(path)[1], "application/octet-stream")


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TelvaTestService/1"

    def log_message(self, fmt, *args):
        pass

    def _log(self, **extra):
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        self.server.service.log.add({
            "t": time.monotonic(),
            "method": self.command,
            "target": self.path,
            "path": parts.path,
            "query": query,
            "host": (self.headers.get("Host") or "").split(":")[0],
            "port": self.server.server_address[1],
            "client_port": self.client_address[1],
            "headers": {k.lower(): v for k, v in self.headers.items()},
            **extra,
        })

    def _send(self, code, body=b"", ctype="text/plain; charset=utf-8", extra=(), rate=None,
              cache="no-store"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", cache)
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command == "HEAD":
            return
        if not rate:
            self.wfile.write(body)
            return
        # Streamed at a bounded rate, as a remote server would: the client
        # cannot have the whole file early and must ask for ranges to seek.
        step = max(1, rate // 10)
        try:
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                time.sleep(0.1)
        except (OSError, ssl.SSLError):
            self.close_connection = True

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self._log()
        svc = self.server.service
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self._send(302, b"", extra=[("Location", svc.home)])
        elif path.startswith("/pages/"):
            # ?delay=<ms>: the page's answer comes that much later.
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            if query.get("delay", "").isdigit():
                time.sleep(int(query["delay"]) / 1000)
            body = svc.page(path[len("/pages/"):])
            if body is None:
                self._send(404, NOT_FOUND_PAGE, "text/html; charset=utf-8")
            else:
                ctype = "text/javascript" if path.endswith(".js") else "text/html; charset=utf-8"
                self._send(200, body, ctype)
        elif path == "/media/tone.wav":
            self._media(svc.wav)
        elif path == "/media/melody.wav":
            self._media(svc.melody)
        elif path in svc.assets:
            body, ctype, cache = svc.assets[path]
            self._send(200, body, ctype, cache=cache)
        elif path in svc.files:
            # Files a case serves (stream fixtures, public player code), as a
            # CDN serves them: whole or by ranges.
            with open(svc.files[path], "rb") as f:
                self._media(f.read(), file_type(path), svc.files_cache)
        elif path in ("/ready", "/ping", "/report"):
            self._send(204)
        elif path == "/never":
            # Never answers, while the service runs: a page that holds it
            # never finishes loading.
            svc.stopped.wait()
            self.close_connection = True
        elif path == "/download":
            self._download()
        elif path == "/redirect":
            # ?to=<address>: a server's redirect, which no page script sees.
            to = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query)).get("to", "/")
            self._send(302, b"", extra=[("Location", to)])
        elif path == "/slow":
            # A request still in flight when the page is asked to go elsewhere.
            time.sleep(2.5)
            self._send(200, b"done")
        else:
            self._send(404, b"not found")

    def do_POST(self):
        """A form's target: logged with its body, answered with a page that shows it arrived."""
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._log(body=body.decode("utf-8", "replace"))
        page = self.server.service.page("popup_child.html") or b""
        self._send(200, page, "text/html; charset=utf-8")

    def _download(self):
        """A file offered for download under ?name=, of ?size= bytes.

        ?pack=1 sends it gzip-encoded; ?rate= streams it at that many bytes a
        second; ?fail=1 resets the connection half way; ?cut=N sends N bytes
        of the size it declared, says it will close the connection and does,
        with a TLS close_notify when ?close=notify.
        """
        q = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
        size = int(q.get("size", "4096"))
        body = download_body(size, bool(q.get("pack")))
        name = q.get("name", "file.bin").replace("\\", "\\\\").replace('"', '\\"')
        # Raw UTF-8 in the header, as many servers send it.
        name = name.encode("utf-8").decode("latin-1")
        extra = [("Content-Disposition", f'attachment; filename="{name}"')]
        if q.get("pack"):
            body = gzip.compress(body)
            extra.append(("Content-Encoding", "gzip"))
        if not q.get("fail") and not q.get("cut"):
            rate = int(q["rate"]) if q.get("rate") else None
            self._send(200, body, "application/octet-stream", extra, rate)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        for k, v in extra:
            self.send_header(k, v)
        if q.get("cut"):
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        with contextlib.suppress(OSError, ssl.SSLError, ValueError):
            self.wfile.write(body[:int(q.get("cut", size // 2))])
            self.wfile.flush()
            # Long enough for the test to see the file arrive in the folder.
            time.sleep(1.0)
            if q.get("cut"):
                if q.get("close") == "notify":
                    self.connection.settimeout(2)
                    self.connection.unwrap()
                return
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.shutdown(socket.SHUT_RDWR)

    def _media(self, data, ctype="audio/wav", cache="no-store"):
        rng = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip()) if rng else None
        if not m or (not m.group(1) and not m.group(2)):
            self._send(200, data, ctype, [("Accept-Ranges", "bytes")], self.server.service.media_rate,
                       cache)
            return
        size = len(data)
        if m.group(1):
            start = int(m.group(1))
            end = int(m.group(2)) if m.group(2) else size - 1
        else:  # suffix range: the last N bytes
            start = max(0, size - int(m.group(2)))
            end = size - 1
        end = min(end, size - 1)
        if start > end:
            self._send(416, b"", extra=[("Content-Range", f"bytes */{size}")])
            return
        self._send(206, data[start:end + 1], ctype,
                   [("Accept-Ranges", "bytes"), ("Content-Range", f"bytes {start}-{end}/{size}")],
                   self.server.service.media_rate, cache)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, service, context):
        self.service = service
        self.context = context
        self.connections = 0
        self.open = set()
        super().__init__(addr, _Handler)

    def finish_request(self, request, client_address):
        # TLS per connection in its own thread: the program's bare TCP probes
        # (connect, close) must not hold up the pages' connections.
        self.connections += 1
        self.service.accepted.append(time.monotonic())
        # A server that resets every connection, before its TLS handshake or
        # just after it.
        reset = self.service.reset
        if reset == "before_tls":
            _reset(request)
            return
        try:
            request.settimeout(30)
            # As web servers do: a response's header and body writes, and the
            # TLS session tickets before it, leave at once rather than each
            # waiting a round trip for the client's ACK (Nagle).
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.service.handshakes.append((time.monotonic(), client_address[1]))
        if reset == "after_tls":
            _reset(tls)
            return
        self.open.add(tls)
        try:
            super().finish_request(tls, client_address)
        finally:
            self.open.discard(tls)
            with contextlib.suppress(OSError):
                tls.close()

    def drop_connections(self):
        """Resets every open connection, as a server that went away would."""
        for sock in list(self.open):
            with contextlib.suppress(OSError):
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.shutdown(socket.SHUT_RDWR)


def _reset(sock):
    """Closes with a TCP reset rather than an orderly end."""
    with contextlib.suppress(OSError):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def handle_error(self, request, client_address):
        pass


def fill_page(text):
    """A test page holds its own head elements, then its body from "<body" on;
    the template gives every page the same document around them. A first line
    `<html lang="...">` sets the language (English when absent)."""
    lang = "en"
    m = re.match(r'<html lang="([^"]+)">\n', text)
    if m:
        lang, text = m.group(1), text[m.end():]
    at = text.index("<body")
    with open(PAGE_TEMPLATE, encoding="utf-8") as f:
        template = f.read()
    head, _, rest = template.partition("@@head@@")
    before_body, _, after_body = rest.partition("@@body@@")
    return head.replace("@@lang@@", lang) + text[:at] + before_body + text[at:] + after_body


class Service:
    """The test service: the same pages on every listener, one request log."""

    def __init__(self, certs, log_=None, tokens=None):
        self.log = log_ or RequestLog()
        self.home = "/pages/home.html"
        self.tokens = dict(tokens or {})
        self.files = {}  # URL path -> file served at it (see file_type)
        self.files_cache = "no-store"  # their Cache-Control
        self._wav = None
        self._melody = None
        self.media_rate = 64 * 1024  # bytes a second: four times what the tone plays
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certs["server.pem"], certs["server.key"])
        self.servers = {}
        self.accepting_since = {}
        self.stopped = threading.Event()
        # When each connection was accepted, on every listener.
        self.accepted = []
        # None, or "before_tls" / "after_tls": reset every connection there.
        self.reset = None
        # (when, client port) of each TLS handshake that ended, on every listener.
        self.handshakes = []
        # URL path -> (body, content type, Cache-Control): files served whole.
        self.assets = {}

    @property
    def melody(self):
        if self._melody is None:
            self._melody = make_melody()
        return self._melody

    @property
    def wav(self):
        if self._wav is None:
            self._wav = make_wav()
        return self._wav

    def page(self, name):
        if "/" in name or name.startswith("."):
            return None
        p = os.path.join(PAGES_DIR, name)
        if not os.path.isfile(p):
            return None
        with open(p, encoding="utf-8") as f:
            text = f.read()
        if name.endswith(".html"):
            text = fill_page(text)
        for k, v in self.tokens.items():
            text = text.replace(f"@@{k}@@", v)
        return text.encode("utf-8")

    def listen(self, addr=SERVICE_ADDR, port=443):
        self.stopped.clear()
        srv = _Server((addr, port), self, self.context)
        # The socket accepts from here on; a case measures delays from this moment.
        self.accepting_since[(addr, port)] = time.monotonic()
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
        self.servers[(addr, port)] = srv
        return srv

    def listen_all(self):
        """The service host on 443 and another port, the other host on 443."""
        self.listen(SERVICE_ADDR, 443)
        self.listen(SERVICE_ADDR, ALT_PORT)
        self.listen(OTHER_ADDR, 443)

    def stop(self):
        self.stopped.set()
        for srv in self.servers.values():
            srv.shutdown()
            srv.server_close()
            srv.drop_connections()
        self.servers.clear()


# ---------------------------------------------------------------- proxy

class ConnectProxy:
    """A small HTTP proxy that only tunnels (CONNECT), as office proxies do for HTTPS.

    It resolves names with its own table ("host:port" -> (address, port)), so
    the hosts it tunnels to need not be reachable from anywhere else. Every
    connection is logged: when it was accepted, what it asked for, the status
    it got and the bytes tunnelled each way."""

    def __init__(self, routes):
        self.routes = dict(routes)
        self.accepting_since = None
        self._items = []
        self._cond = threading.Condition()
        self._sock = None

    def listen(self, addr, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((addr, port))
        sock.listen(64)
        self._sock = sock
        self.accepting_since = time.monotonic()
        threading.Thread(target=self._serve, daemon=True).start()

    def stop(self):
        if self._sock:
            with contextlib.suppress(OSError):
                self._sock.shutdown(socket.SHUT_RDWR)
            self._sock.close()
            self._sock = None

    def entries(self):
        with self._cond:
            return [dict(e) for e in self._items]

    def wait_for(self, pred, timeout):
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self._items:
                    if pred(e):
                        return dict(e)
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def _update(self, entry, **values):
        with self._cond:
            entry.update(values)
            self._cond.notify_all()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except (OSError, AttributeError):
                return
            entry = {"t": time.monotonic(), "request": None, "target": None, "status": None,
                     "up": 0, "down": 0, "closed": False}
            with self._cond:
                self._items.append(entry)
                self._cond.notify_all()
            threading.Thread(target=self._handle, args=(conn, entry), daemon=True).start()

    def _handle(self, conn, entry):
        upstream = None
        try:
            conn.settimeout(30)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 8192:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                head += chunk
            head, _, early = head.partition(b"\r\n\r\n")
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = line.split(" ")
            self._update(entry, request=head.decode("latin-1"),
                         target=parts[1] if len(parts) == 3 and parts[0] == "CONNECT" else None)
            if entry["target"] is None:
                status = 405
            elif entry["target"] not in self.routes:
                status = 502
            else:
                try:
                    upstream = socket.create_connection(self.routes[entry["target"]], timeout=5)
                    status = 200
                except OSError:
                    status = 502
            reason = {200: "Connection established", 405: "Method Not Allowed", 502: "Bad Gateway"}[status]
            conn.sendall(f"HTTP/1.1 {status} {reason}\r\n\r\n".encode())
            self._update(entry, status=status)
            if upstream is None:
                return
            if early:
                upstream.sendall(early)
                self._update(entry, up=len(early))
            self._pump(conn, upstream, entry)
        except OSError:
            pass
        finally:
            if upstream is not None:
                upstream.close()
            conn.close()
            self._update(entry, closed=True)

    def _pump(self, client, upstream, entry):
        sel = selectors.DefaultSelector()
        sel.register(client, selectors.EVENT_READ, (upstream, "up"))
        sel.register(upstream, selectors.EVENT_READ, (client, "down"))
        with sel:
            while True:
                for key, _ in sel.select(60):
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    other, way = key.data
                    other.sendall(data)
                    self._update(entry, **{way: entry[way] + len(data)})


# ---------------------------------------------------------------- images

@functools.lru_cache(maxsize=64)
def _match_table(value):
    """A bytes.translate table: 1 for value, 0 for any other byte."""
    return bytes(int(i == value) for i in range(256))


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    @classmethod
    def from_ppm(cls, data):
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not m or int(m.group(3)) != 255:
            raise ValueError("not an 8-bit PPM")
        w, h = int(m.group(1)), int(m.group(2))
        return cls(w, h, data[m.end():m.end() + w * h * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def _row(self, y, x0, x1):
        return self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]

    def _clip(self, box):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        return max(0, x0), max(0, y0), min(self.width, x1), min(self.height, y1)

    def off_colour(self, colour, box=None, exclude=None, limit=5):
        """Count of pixels in box (minus exclude) that differ from colour, and examples."""
        x0, y0, x1, y1 = self._clip(box)
        want = bytes(colour) * (x1 - x0)
        count, examples = 0, []
        for y in range(y0, y1):
            row = self._row(y, x0, x1)
            if row == want:
                continue
            for i in range(x1 - x0):
                x = x0 + i
                if exclude and exclude[0] <= x < exclude[2] and exclude[1] <= y < exclude[3]:
                    continue
                px = tuple(row[i * 3:i * 3 + 3])
                if px != tuple(colour):
                    count += 1
                    if len(examples) < limit:
                        examples.append(((x, y), px))
        return count, examples

    def brightest(self, box=None):
        x0, y0, x1, y1 = self._clip(box)
        return max((max(self._row(y, x0, x1), default=0) for y in range(y0, y1)), default=0)

    def count_colour(self, colour, box=None, tolerance=0):
        x0, y0, x1, y1 = self._clip(box)
        if tolerance == 0:
            # Exact matches counted a channel at a time, in C: fast enough to poll the screen with.
            region = b"".join(self._row(y, x0, x1) for y in range(y0, y1))
            matches = -1
            for k in range(3):
                matches &= int.from_bytes(region[k::3].translate(_match_table(colour[k])), "big")
            return matches.bit_count()
        n = 0
        for y in range(y0, y1):
            row = self._row(y, x0, x1)
            for i in range(0, len(row), 3):
                if all(abs(row[i + k] - colour[k]) <= tolerance for k in range(3)):
                    n += 1
        return n

    def distinct(self, box=None, limit=64):
        x0, y0, x1, y1 = self._clip(box)
        seen = set()
        for y in range(y0, y1):
            row = self._row(y, x0, x1)
            for i in range(0, len(row), 3):
                seen.add(row[i:i + 3])
                if len(seen) >= limit:
                    return seen
        return seen

    def save_png(self, path):
        raw = b"".join(b"\x00" + self._row(y, 0, self.width) for y in range(self.height))

        def chunk(kind, data):
            c = kind + data
            return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


# ---------------------------------------------------------------- desktop

LOGGER = """#!/usr/bin/python3 -I
# Records the arguments exactly as received, one JSON line per call.
import json, os, sys
fd = os.open({path!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
os.write(fd, (json.dumps(sys.argv[1:]) + "\\n").encode())
os.close(fd)
"""

HANDLED_SCHEMES = ("http", "https", "mailto", "tg",
                   # Schemes the program must never hand over: if it did,
                   # the handler would record them.
                   "ftp", "telva-x")


class Desktop:
    """A display, a window manager, a session bus and fresh per-run folders."""

    def __init__(self, run_dir, display=None, wm=True, inherit_x=False):
        self.run_dir = run_dir
        self.procs = []
        self.home = os.path.join(run_dir, "home")
        self.dirs = {
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": os.path.join(run_dir, "runtime"),
        }
        for p in self.dirs.values():
            os.makedirs(p, exist_ok=True)
        os.chmod(self.dirs["XDG_RUNTIME_DIR"], 0o700)
        self.handler_log = os.path.join(run_dir, "handed-over.jsonl")
        self._install_handler()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            **self.dirs,
        }
        if inherit_x:
            # The run has its own HOME, so point at the user's X cookie explicitly.
            xauth = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
            if os.path.exists(xauth):
                self.env["XAUTHORITY"] = xauth
        self.display = display or self._start_xvfb()
        self.env["DISPLAY"] = self.display
        self._start_bus()
        if wm:
            self._start_wm()

    def _spawn(self, cmd, name, **kw):
        out = open(os.path.join(self.run_dir, f"{name}.log"), "wb")
        p = subprocess.Popen(cmd, stdout=kw.pop("stdout", out), stderr=out, env=kw.pop("env", self.env),
                             **kw)
        self.procs.append(p)
        return p

    def _start_xvfb(self):
        # The display's socket file in a folder of this sandbox's own: an X
        # server of another sandbox (another pid namespace, so this one's
        # lock file looks stale to it) may take the same display number and
        # removes /tmp/.X11-unix/X<n> when it ends, and the engine's page
        # processes reach the display only through that file.
        run(["mount", "-t", "tmpfs", "-o", "mode=1777,size=1m", "x11-unix", "/tmp/.X11-unix"])
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                     "-nolisten", "tcp", "-noreset"], "xvfb", pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        if not num:
            raise RuntimeError("Xvfb did not start (see xvfb.log)")
        return ":" + num

    def _start_bus(self):
        # The session bus, and a system bus of the run's own, where a case may
        # stand in for logind.
        for sock, name, var in (("bus", "dbus", "DBUS_SESSION_BUS_ADDRESS"),
                                ("system_bus", "dbus-system", "DBUS_SYSTEM_BUS_ADDRESS")):
            path = os.path.join(self.dirs["XDG_RUNTIME_DIR"], sock)
            p = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             f"--address=unix:path={path}", "--print-address=1"], name,
                            stdout=subprocess.PIPE)
            addr = p.stdout.readline().decode().strip()
            if not addr:
                raise RuntimeError(f"dbus-daemon did not start (see {name}.log)")
            self.env[var] = addr

    def start_logind(self):
        """A stand-in for logind on the run's system bus; its wake() says the
        machine slept and woke."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "logind_standin.py")
        p = self._spawn(["/usr/bin/python3", script], "logind", stdout=subprocess.PIPE)
        if p.stdout.readline().decode().strip() != "ready":
            raise RuntimeError("the logind stand-in did not start (see logind.log)")

        def wake():
            p.send_signal(signal.SIGUSR1)
            if p.stdout.readline().decode().strip() != "woke":
                raise RuntimeError("the logind stand-in did not wake (see logind.log)")
        return wake

    def _start_wm(self):
        self._spawn(["openbox", "--sm-disable"], "openbox")
        ok = wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, check=False).stdout, 10)
        if not ok:
            raise RuntimeError("openbox did not start (see openbox.log)")

    def _install_handler(self):
        logger = os.path.join(self.run_dir, "url-logger")
        with open(logger, "w") as f:
            f.write(LOGGER.format(path=self.handler_log))
        os.chmod(logger, 0o755)
        apps = os.path.join(self.dirs["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        mimes = "".join(f"x-scheme-handler/{s};" for s in HANDLED_SCHEMES)
        with open(os.path.join(apps, "e2e-url-logger.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL logger\n"
                    f"Exec={logger} %u\nMimeType={mimes}\nNoDisplay=true\n")
        with open(os.path.join(self.dirs["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in HANDLED_SCHEMES:
                f.write(f"x-scheme-handler/{s}=e2e-url-logger.desktop\n")

    def handed_over(self):
        """Argument lists the URL handler was started with, in order."""
        if not os.path.exists(self.handler_log):
            return []
        with open(self.handler_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        for p in reversed(self.procs):
            with contextlib.suppress(OSError):
                p.kill()
            with contextlib.suppress(Exception):
                p.wait(5)


class X:
    """Windows, input and screenshots on one display, through the X tools."""

    def __init__(self, env):
        self.env = env

    def _run(self, *cmd, check=True):
        return run(list(cmd), env=self.env, check=check)

    def visible(self, name=f"^{WINDOW_TITLE}$"):
        res = self._run("xdotool", "search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in res.stdout.split()]

    def any_named(self, name=f"^{WINDOW_TITLE}$"):
        res = self._run("xdotool", "search", "--name", name, check=False)
        return [int(w) for w in res.stdout.split()]

    def wait_visible(self, timeout, interval=0.02):
        got = wait_until(lambda: self.visible(), timeout, interval)
        return got[0] if got else None

    def info(self, wid):
        out = self._run("xwininfo", "-id", str(wid)).stdout
        def num(label):
            m = re.search(rf"{label}:\s+(-?\d+)", out)
            return int(m.group(1)) if m else None
        return {"x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
                "width": num("Width"), "height": num("Height"),
                "viewable": "IsViewable" in out,
                "override_redirect": bool(re.search(r"Override Redirect State:\s+yes", out))}

    def name(self, wid):
        return self._run("xdotool", "getwindowname", str(wid)).stdout.rstrip("\n")

    def shot(self, wid=None):
        target = str(wid) if wid else "root"
        res = subprocess.run(["import", "-silent", "-window", target, "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, timeout=20)
        if res.returncode != 0:
            raise RuntimeError("import failed: " + res.stderr.decode(errors="replace"))
        return Image.from_ppm(res.stdout)

    def click(self, wid, x, y, button=1, repeat=1):
        self._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y),
                  "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def wheel(self, wid, x, y, button, held=()):
        """One wheel step (button 4 up, 5 down) at x, y with the keys `held` pressed."""
        down = [a for k in held for a in ("keydown", k)]
        up = [a for k in reversed(held) for a in ("keyup", k)]
        self._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), *down,
                  "click", str(button), *up)

    def move(self, wid, x, y):
        self._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y))

    def key(self, *keys):
        self._run("xdotool", "key", *keys)

    def resize(self, wid, w, h):
        self._run("xdotool", "windowsize", str(wid), str(w), str(h))

    def close_window(self, wid):
        """Asks the window to close the way a user would (through the window manager)."""
        self._run("wmctrl", "-i", "-c", hex(wid))

    def popups(self):
        """Ids of mapped override-redirect top-level windows (menus, tooltips)."""
        out = self._run("xwininfo", "-root", "-children").stdout
        ids = re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)
        found = set()
        for i in ids:
            res = self._run("xwininfo", "-id", i, check=False)
            if res.returncode == 0 and "IsViewable" in res.stdout and re.search(
                    r"Override Redirect State:\s+yes", res.stdout):
                found.add(int(i, 16))
        return found


# ---------------------------------------------------------------- program

def proc_table():
    """pid -> (ppid, comm, state) for every process this namespace can see."""
    table = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        rest = stat[stat.rindex(")") + 2:].split()
        table[int(d)] = (int(rest[1]), comm, rest[0])
    return table


def descendants(pid, table=None):
    table = table or proc_table()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = [c for c, (pp, _, _) in table.items() if pp == p]
        out.extend(kids)
        todo.extend(kids)
    return out


class Program:
    """One run of the program under test."""

    def __init__(self, path, env, run_dir, tag="program", args=(), cwd=None):
        self.out_path = os.path.join(run_dir, f"{tag}.stdout")
        self.err_path = os.path.join(run_dir, f"{tag}.stderr")
        self._out = open(self.out_path, "wb")
        self._err = open(self.err_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([path, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err, cwd=cwd)
        self.pid = self.proc.pid

    def tree(self):
        table = proc_table()
        return [self.pid, *descendants(self.pid, table)] if self.pid in table else descendants(
            self.pid, table)

    def web_processes(self):
        table = proc_table()
        return [p for p in descendants(self.pid, table)
                if table[p][1].startswith("WebKitWebProces") and table[p][2] != "Z"]

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self, sig=signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.pid, sig)

    def stderr(self):
        self._err.flush()
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends the program and every process it started."""
        pids = self.tree()
        for p in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(p, signal.SIGKILL)
        self.wait(10)


def process_cpu_seconds(pids):
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                rest = f.read().rsplit(")", 1)[1].split()
            total += (int(rest[11]) + int(rest[12])) / tick
        except (OSError, IndexError):
            pass
    return total


def process_memory_kib(pids, field="Pss"):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total
