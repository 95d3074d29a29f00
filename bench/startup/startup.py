#!/usr/bin/python3
"""Start-up bench: the program against the engine floor and Chromium's app window.

Under one Xvfb it runs, in turns, each subject on the same page:
  program       velmora-workbay from the release preset (its built-in https address),
  floor         the engine floor (bench/startup/floor.cpp) on the same address,
                making the program's renderer choice the program's way,
  floor-engine  the same floor with GTK's and the engine's default renderers,
  chromium      Debian's chromium --app on the same address.
Each runs cold (a fresh HOME every run) and warm (the HOME its earlier runs
left, after one warm-up run). The address is served by a proxy on loopback
that answers CONNECT for the program's hosts with TLS of its own (a throw-away
CA, trusted only inside this script's private mount namespace and, for
Chromium, by its key hash), so every subject makes the same TLS connection to
the same page and none leaves the machine.

Every run starts in a cgroup of its own (else in a session of its own), which
holds every process it starts, also those that leave its tree. For each run it
records exec -> the page on screen (a pixel of the page's background read back
from the window by velmora-startup-xwatch), exec -> the page's load event (the
page posts it back) and exec -> first top-level window mapped (X11 MapNotify);
once the page has loaded, the number of distinct physical pages that the
run's processes map (from /proc/PID/pagemap, each frame counted once) and
their PSS; the peak of their summed RSS; and how many processes it started.
It prints medians and ratios and writes results.json, summary.tsv and
chart.png. Before the runs it checks its page and process counting on
processes of its own (--self-check does only that).

  bench/startup/startup.py [--rounds N] [--modes cold,warm] [--only program,floor,...]
                           [--out DIR] [--screenshots] [--page FILE]
                           [--subject 'LABEL|ENV=V;ENV=V|PROGRAM ARG...'] [--self-check]

A --subject runs PROGRAM with the extra environment; '{url}' in its arguments
is replaced by the page address. Subjects run in the order given, after the
four above (or only those named by --only). --screenshots saves each window
once loaded (OUT/LABEL-MODE-ROUND.png); --page serves another page
(render-check.html beside this script draws CSS 3D and WebGL, to see that a
setting draws the same). Needs root (or unprivileged user namespaces) for the
private mount namespace, and root for the physical frames and the cgroup.
"""

import argparse
import array
import base64
import ctypes
import errno
import http.server
import json
import mmap
import os
import queue
import re
import shutil
import signal
import socket
import socketserver
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HOSTS = ("workbay.velmora.com", "workbay.velmora.app")
URL = "https://workbay.velmora.com"
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# A pixel of the page's own background (the side column, below its links):
# when a window shows it there, the page is on screen.
PAINT_PIXEL = ("100", "400", "f5f6f8")
NS_FLAG = "VELMORA_STARTUP_NAMESPACE"
# A mark of the program's start-up in its debug log: a step and when it was
# reached (CLOCK_MONOTONIC, microseconds).
MARK = re.compile(r"start-up: (.+?) at (\d+) us")

# A page of a modest web application: styles, a few elements, a script. Its
# load event is posted back with the page's own navigation timing.
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Workbay</title>
<style>
body { font: 15px/1.5 sans-serif; margin: 0; color: #1d2330; background: #f5f6f8; }
header { background: #24314f; color: #fff; padding: 12px 24px; font-weight: 600; }
main { display: grid; grid-template-columns: 220px 1fr; gap: 16px; padding: 16px 24px; }
nav a { display: block; padding: 6px 8px; color: #24314f; text-decoration: none; }
section { background: #fff; border-radius: 6px; padding: 16px; box-shadow: 0 1px 3px #0002; }
li { margin: 4px 0; }
</style></head>
<body>
<header>Workbay</header>
<main>
<nav><a href="/">Today</a><a href="/projects">Projects</a><a href="/people">People</a></nav>
<section><h1>Today</h1><ul id="items"></ul></section>
</main>
<script>
const items = document.getElementById('items');
for (let i = 1; i <= 40; i++) {
  const li = document.createElement('li');
  li.textContent = 'Task ' + i + ': review the plan for week ' + (i % 7 + 1);
  items.appendChild(li);
}
addEventListener('load', () => {
  const nav = performance.getEntriesByType('navigation')[0];
  const canvas = (kind) => !!document.createElement('canvas').getContext(kind);
  const body = JSON.stringify({
    webgl: canvas('webgl'),
    webgl2: canvas('webgl2'),
    timeOrigin: performance.timeOrigin,
    now: performance.now(),
    nav: nav ? nav.toJSON() : null,
  });
  fetch('/loaded', {method: 'POST', body, keepalive: true});
});
</script>
</body></html>
"""


def log(*parts):
    print("startup:", *parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- set-up


def enter_namespace():
    """Re-executes this script in a private mount namespace (once)."""
    if os.environ.get(NS_FLAG) == "1":
        return
    env = dict(os.environ, **{NS_FLAG: "1"})
    cmd = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        cmd.insert(1, "--map-root-user")
    os.execvpe(cmd[0], cmd + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)


def make_certificates(work):
    """A CA, a server certificate for the program's hosts signed by it, and
    the SHA-256 of the server key (Chromium's --ignore-certificate-errors-spki-list)."""
    def openssl(*a, **kw):
        return subprocess.run(["openssl", *a], check=True, capture_output=True, cwd=work, **kw)

    ext = os.path.join(work, "leaf.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=" + ",".join("DNS:" + h for h in HOSTS) + "\n")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Velmora start-up bench CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", "/CN=" + HOSTS[0])
    openssl("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "leaf.pem", "-days", "2", "-extfile", ext)
    pub = openssl("x509", "-in", "leaf.pem", "-noout", "-pubkey").stdout
    der = openssl("pkey", "-pubin", "-outform", "der", input=pub).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            check=True, capture_output=True).stdout
    bundle = os.path.join(work, "ca-bundle.crt")
    with open(bundle, "wb") as out:
        with open(CA_BUNDLE, "rb") as f:
            out.write(f.read())
        with open(os.path.join(work, "ca.pem"), "rb") as f:
            out.write(b"\n" + f.read())
    subprocess.run(["mount", "--bind", bundle, CA_BUNDLE], check=True)
    # The hosts resolve to loopback here, so that an engine that looks one up
    # early (the proxy resolves it for the connection) asks no DNS server.
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as out:
        with open("/etc/hosts") as f:
            out.write(f.read())
        out.write("\n127.0.0.1 %s\n" % " ".join(HOSTS))
    subprocess.run(["mount", "--bind", hosts, "/etc/hosts"], check=True)
    return (os.path.join(work, "leaf.pem"), os.path.join(work, "leaf.key"),
            base64.b64encode(digest).decode())


class Page:
    """What the proxy knows of the current run: when its page said it loaded."""

    def __init__(self):
        self.lock = threading.Lock()
        self.run = 0
        self.loaded = None  # (monotonic ns, wall-clock s, the page's report)
        self.foreign = []   # requests for any other host (none expected)
        self.steps = {}     # the run's first CONNECT, TLS handshake done, GET of the page (ns)

    def arm(self, run):
        with self.lock:
            self.run, self.loaded, self.steps = run, None, {}

    def step(self, name):
        t = time.monotonic_ns()
        with self.lock:
            self.steps.setdefault(name, t)

    def report(self, body):
        t, wall = time.monotonic_ns(), time.time()
        with self.lock:
            if self.loaded is None:
                try:
                    self.loaded = (t, wall, json.loads(body or b"{}"))
                except ValueError:
                    self.loaded = (t, wall, {})


def make_proxy(page, cert, key, html):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    tls.set_alpn_protocols(["http/1.1"])

    class Site(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self, status, body=b"", ctype="text/html; charset=utf-8"):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?")[0]
            if path.startswith("http://"):
                path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
            if path == "/":
                page.step("page requested")
                self.answer(200, html)
            else:
                self.answer(404, b"not here", "text/plain")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            if self.path.split("?")[0] == "/loaded":
                page.report(body)
                self.answer(204)
            else:
                self.answer(404, b"not here", "text/plain")

    class Proxy(Site):
        def do_CONNECT(self):
            host = self.path.rsplit(":", 1)[0]
            if host not in HOSTS:
                with page.lock:
                    page.foreign.append(self.path)
                self.send_response(403)
                self.send_header("Content-Length", "0")
                self.end_headers()
                self.close_connection = True
                return
            page.step("first request")
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            try:
                conn = tls.wrap_socket(self.connection, server_side=True)
                page.step("TLS done")
                Site(conn, self.client_address, self.server)
            except (OSError, ssl.SSLError):
                pass
            self.close_connection = True

        def do_GET(self):
            if self.path.startswith("http://") and self.path.split("/")[2] not in HOSTS:
                with page.lock:
                    page.foreign.append(self.path)
                self.answer(403, b"", "text/plain")
                return
            super().do_GET()

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Proxy)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_xvfb(work):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("startup: Xvfb did not start")
        number += chunk
    os.close(r)
    return xvfb, ":" + number.decode().strip()


class MapWatch:
    """Top-level window maps on the display, as velmora-startup-xwatch reports them."""

    def __init__(self, xwatch, env):
        self.proc = subprocess.Popen([xwatch, *PAINT_PIXEL], env=env, stdout=subprocess.PIPE,
                                     text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise SystemExit("startup: the X helper did not start")
        self.events = queue.Queue()
        self.paints = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            f = line.split()
            if len(f) == 6 and f[0] == "map":
                self.events.put((int(f[5]), int(f[2]), int(f[3]), int(f[4])))
            elif len(f) == 3 and f[0] == "paint":
                self.paints.put(int(f[2]))

    def drain(self):
        for q in (self.events, self.paints):
            while not q.empty():
                q.get_nowait()

    def painted_after(self, t0):
        """When the page's colour first showed in a window, after t0."""
        while not self.paints.empty():
            t = self.paints.get_nowait()
            if t >= t0:
                return t
        return None

    def first_after(self, t0):
        """The first map of a window of at least 400 x 300 after t0."""
        while not self.events.empty():
            t, _pid, w, h = self.events.get_nowait()
            if t >= t0 and w >= 400 and h >= 300:
                return t
        return None


# ---------------------------------------------------------------- a run's processes


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (state is [0])."""
    with open("/proc/%d/stat" % pid, "rb") as f:
        s = f.read()
    return s[s.rindex(b")") + 2:].split()


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def cgroup_base():
    """Where this script may make a cgroup of its own, or None: a child of its
    own cgroup in the cgroup2 hierarchy, else in a v1 one that only groups."""
    mounts = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            left, right = line.split(" - ", 1)
            fstype, _source, options = right.split()[:3]
            point = left.split()[4]
            if fstype == "cgroup2":
                mounts.setdefault("", point)
            elif fstype == "cgroup":
                for o in options.split(","):
                    if o in ("pids", "name=systemd"):
                        mounts.setdefault(o, point)
    own = {}
    with open("/proc/self/cgroup") as f:
        for line in f:
            _n, controllers, path = line.rstrip("\n").split(":", 2)
            for c in controllers.split(",") if controllers else [""]:
                own[c] = path
    for key in ("", "pids", "name=systemd"):
        if key in mounts and key in own:
            parent = os.path.join(mounts[key], own[key].lstrip("/"))
            probe = os.path.join(parent, "velmora-startup-probe-%d" % os.getpid())
            try:
                os.mkdir(probe)
                os.rmdir(probe)
                return parent
            except OSError:
                continue
    return None


class ForkLog:
    """Every process the kernel creates, from its process events (the proc
    connector; needs root): sampling /proc misses the ones that live a few
    milliseconds, such as those of Debian's chromium wrapper script."""

    FORK, EXEC, EXIT = 0x00000001, 0x00000002, 0x80000000

    def __init__(self):
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 11)  # NETLINK_CONNECTOR
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE
        except OSError:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 << 20)
        self.sock.bind((0, 1))  # CN_IDX_PROC
        listen = struct.pack("=I", 1)  # PROC_CN_MCAST_LISTEN
        msg = struct.pack("=IIIIHH", 1, 1, 0, 0, len(listen), 0) + listen
        self.sock.send(struct.pack("=IHHII", 16 + len(msg), 3, 0, 0, 0) + msg)
        self.lock = threading.Lock()
        self.events = []  # (kernel ns, kind, parent or exiting process, child)
        self.execs = []   # (kernel ns, process, its name after the exec)
        self.lost = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(1 << 16)
            except OSError as e:
                if e.errno == errno.ENOBUFS:
                    with self.lock:
                        self.lost += 1
                    continue
                return
            at = 0
            while at + 68 <= len(data):
                length = struct.unpack_from("=I", data, at)[0]
                what, _cpu, ns = struct.unpack_from("=IIQ", data, at + 36)
                if what == self.FORK:
                    _ppid, ptgid, pid, tgid = struct.unpack_from("=IIII", data, at + 52)
                    if pid == tgid:  # a process, not a thread
                        with self.lock:
                            self.events.append((ns, what, ptgid, tgid))
                elif what == self.EXIT:
                    pid, tgid = struct.unpack_from("=II", data, at + 52)
                    if pid == tgid:
                        with self.lock:
                            self.events.append((ns, what, tgid, 0))
                elif what == self.EXEC:
                    _pid, tgid = struct.unpack_from("=II", data, at + 52)
                    name = comm(tgid)  # read at once: it may exec again
                    with self.lock:
                        self.execs.append((ns, tgid, name))
                at += max(length + 3 & ~3, 16)

    def mark(self):
        """Forgets the events so far; count() then looks at those after."""
        with self.lock:
            self.events.clear()
            self.execs.clear()
            return self.lost

    def count(self, since, leader):
        """How many processes there were of leader and those it started
        (itself included) since the mark, or None when the kernel dropped
        events meanwhile."""
        time.sleep(0.05)  # the last events on their way
        with self.lock:
            events = sorted(self.events)
            if self.lost != since:
                return None
        live, made = set(), set()
        for _ns, what, a, b in events:
            if what == self.FORK and (b == leader or a in live):
                live.add(b)
                made.add(b)
            elif what == self.EXIT:
                live.discard(a)
        self.made = made
        return len(made)

    def programs(self):
        """The first exec of each program name among the processes the last
        count() found: {name: kernel ns} (CLOCK_MONOTONIC)."""
        made = getattr(self, "made", set())
        out = {}
        with self.lock:
            execs = sorted(self.execs)
        for ns, pid, name in execs:
            if pid in made:
                out.setdefault(name, ns)
        return out


def fork_log():
    try:
        return ForkLog()
    except OSError:
        return None


class Group:
    """The processes that one run starts. With a cgroup of the run's own every
    one is found, also those that leave the tree and the session (Chromium's
    crash handlers fork twice and start a session of their own); without, the
    run's session (its first process is the session leader) is the fallback,
    which misses those."""

    def __init__(self, base, name):
        self.base = base
        self.path = os.path.join(base, name) if base else None
        self.leader = None
        self.seen = {}  # (pid, start time) -> [name, session id]

    def spawn(self, argv, **kw):
        if not self.path:
            self.leader = subprocess.Popen(argv, start_new_session=True, **kw)
            return self.leader
        os.mkdir(self.path)
        # Forked while this script is in the run's cgroup, the first process
        # and all it starts are in it; the script leaves right after.
        self._move(os.getpid(), self.path)
        try:
            self.leader = subprocess.Popen(argv, start_new_session=True, **kw)
        finally:
            self._move(os.getpid(), self.base)
        return self.leader

    @staticmethod
    def _move(pid, path):
        with open(os.path.join(path, "cgroup.procs"), "w") as f:
            f.write(str(pid))

    def members(self):
        """The run's processes now, zombies left out."""
        if self.path:
            try:
                with open(os.path.join(self.path, "cgroup.procs")) as f:
                    pids = [int(p) for p in f.read().split()]
            except OSError:
                pids = []
        else:
            pids = []
            for name in os.listdir("/proc"):
                if name.isdigit():
                    try:
                        if int(stat_fields(int(name))[3]) == self.leader.pid:
                            pids.append(int(name))
                    except (OSError, IndexError, ValueError):
                        pass
        alive = []
        for p in pids:
            try:
                f = stat_fields(p)
            except OSError:
                continue
            if f[0] == b"Z":
                continue
            alive.append(p)
            entry = self.seen.setdefault((p, f[19]), [None, int(f[3])])
            entry[0] = comm(p)  # the name after its exec
            entry[1] = int(f[3])
        return alive

    def processes(self):
        return len(self.seen)

    def left_session(self):
        """How many of its processes run in a session of their own."""
        return sum(1 for _name, sid in self.seen.values() if sid != self.leader.pid)

    def names(self):
        out = {}
        for name, _sid in self.seen.values():
            out[name] = out.get(name, 0) + 1
        return out

    def end(self, grace=3.0):
        """Asks the first process to end (Chromium then closes its profile
        cleanly, which a warm run's next start would otherwise see), then
        kills whatever of the run is left."""
        try:
            self.leader.terminate()
            self.leader.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        deadline = time.monotonic() + 0.5
        while self.members() and time.monotonic() < deadline:
            time.sleep(0.02)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            left = self.members()
            if not left:
                break
            if self.path and os.path.exists(os.path.join(self.path, "cgroup.kill")):
                with open(os.path.join(self.path, "cgroup.kill"), "w") as f:
                    f.write("1")
            else:
                for p in left:
                    try:
                        os.kill(p, signal.SIGKILL)
                    except OSError:
                        pass
            time.sleep(0.02)
        if self.leader.poll() is None:
            self.leader.kill()
        self.leader.wait()
        if self.path:
            for _ in range(100):
                try:
                    os.rmdir(self.path)
                    break
                except OSError:
                    time.sleep(0.02)  # an exited process not yet reaped
            else:
                log("could not remove", self.path)
        return not self.members()


# ---------------------------------------------------------------- memory


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1  # a present page's frame, or a swapped one's type and offset
PRESENT = 1 << 63
CHUNK = 1 << 18  # pagemap entries read at a time (2 MiB)
# Entries that are present (bit 63) or swapped (bit 62), found by their top byte.
MAPPED = re.compile(rb"[\x40-\xff]+")


def populated(pid):
    """The address ranges of PID's mappings that hold any page (resident or
    swapped): the engine reserves tens of GiB that it never touches."""
    out, start, end = [], 0, 0
    with open("/proc/%d/smaps" % pid, "rb") as f:
        for line in f:
            if line[:1] in b"0123456789abcdef":
                a, b = line.split(None, 1)[0].split(b"-")
                start, end = int(a, 16), int(b, 16)
            elif line[:4] in (b"Rss:", b"Swap") and line[:5] != b"SwapP":
                if int(line.split()[1]) and (not out or out[-1] != (start, end)):
                    out.append((start, end))
    return out


def frames(pid, into, ranges=None):
    """Adds to the set into each page that PID maps: its physical frame when
    resident (a positive number), its swap entry when swapped (negative).
    Returns how many resident entries read a frame of 0, as they all do
    without CAP_SYS_ADMIN."""
    zero = 0
    fd = os.open("/proc/%d/pagemap" % pid, os.O_RDONLY)
    try:
        for start, end in ranges if ranges is not None else populated(pid):
            first, last = start // PAGE_SIZE, end // PAGE_SIZE
            for at in range(first, last, CHUNK):
                data = os.pread(fd, min(CHUNK, last - at) * 8, at * 8)
                top = data[7::8]
                for m in MAPPED.finditer(top):
                    entries = array.array("Q")
                    entries.frombytes(data[m.start() * 8:m.end() * 8])
                    for v in entries:
                        if v & PRESENT:
                            pfn = v & PFN_MASK
                            zero += pfn == 0
                            into.add(pfn)
                        else:
                            into.add(-1 - (v & PFN_MASK))
    finally:
        os.close(fd)
    return zero


def distinct_pages(pids):
    """The number of distinct pages the processes map together, or None when
    the frames cannot be read (every resident one reads as 0)."""
    pages, zero = set(), 0
    for p in pids:
        try:
            zero += frames(p, pages)
        except OSError:
            pass  # ended meanwhile
    if zero and not any(k > 0 for k in pages):
        return None
    return len(pages)


def rss(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/statm" % p, "rb") as f:
                total += int(f.read().split()[1]) * PAGE_SIZE
        except (OSError, IndexError, ValueError):
            pass
    return total


def pss(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return total


# ---------------------------------------------------------------- runs


MODES = ("cold", "warm")


class Subject:
    def __init__(self, label, argv, env=None):
        self.label, self.argv, self.env = label, argv, env or {}
        self.runs = {m: [] for m in MODES}
        self.warm_home = None  # kept from run to run


class Bench:
    """What every run shares: the page, the display watcher, the environment."""

    def __init__(self, page, watch, base_env, work, cgroups, forks, args):
        self.page, self.watch, self.base_env, self.work = page, watch, base_env, work
        self.cgroups, self.forks, self.args = cgroups, forks, args


def make_home(bench, label):
    home = tempfile.mkdtemp(prefix="home-%s-" % label, dir=bench.work)
    os.makedirs(home + "/run", mode=0o700)
    return home


def run_once(bench, subject, mode, number, shot=None, paint_wait=10.0):
    """One start of subject: from a fresh HOME (cold) or from the one its
    earlier runs left (warm)."""
    args = bench.args
    if mode == "warm":
        if subject.warm_home is None:
            subject.warm_home = make_home(bench, subject.label + "-warm")
        home = subject.warm_home
    else:
        home = make_home(bench, subject.label + "-cold")
    env = dict(bench.base_env)
    env.update({"HOME": home, "XDG_DATA_HOME": home + "/data", "XDG_CACHE_HOME": home + "/cache",
                "XDG_CONFIG_HOME": home + "/config", "XDG_RUNTIME_DIR": home + "/run"})
    env.update(subject.env)
    argv = [a.replace("{url}", URL).replace("{home}", home) for a in subject.argv]
    page, watch = bench.page, bench.watch
    page.arm(number)
    watch.drain()
    logf = open(os.path.join(bench.work, "%s-%s-%d.log" % (subject.label, mode, number)), "w")
    group = Group(bench.cgroups, "run-%d" % number)
    since = bench.forks.mark() if bench.forks else None
    wall0 = time.time()
    t0 = time.monotonic_ns()
    proc = group.spawn(argv, env=env, stdin=subprocess.DEVNULL, stdout=logf, stderr=logf)
    mapped = loaded = painted = None
    peak = 0
    end = t0 + int(args.timeout * 1e9)
    while True:
        peak = max(peak, rss(group.members()))
        now = time.monotonic_ns()
        if mapped is None:
            mapped = watch.first_after(t0)
        if painted is None:
            painted = watch.painted_after(t0)
        if loaded is None and page.loaded:
            loaded = page.loaded
        if mapped and loaded and now - loaded[0] >= args.settle * 1e9 and (
                painted or now - loaded[0] >= paint_wait * 1e9):
            break
        if now > end or proc.poll() is not None:
            break
        time.sleep(0.005)
    members = group.members()
    settled_pss = pss(members)
    distinct = distinct_pages(members)
    if shot and mapped:
        subprocess.run([shot[0], "screenshot", str(proc.pid), shot[1]], env=bench.base_env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    exited = proc.poll()
    if not group.end():
        log("%s: processes of run %d outlived it" % (subject.label, number))
    made = bench.forks.count(since, proc.pid) if bench.forks else None
    logf.close()
    # The path to the first request: the proxy's steps, each program's first
    # exec among the run's processes, and the program's own marks (its debug
    # log, asked for by --trace).
    steps = {}
    with page.lock:
        for name, t in page.steps.items():
            steps[name] = (t - t0) / 1e6
    if made is not None:
        for name, t in bench.forks.programs().items():
            steps["exec " + name] = (t - t0) / 1e6
    with open(logf.name, errors="replace") as f:
        for m in MARK.finditer(f.read()):
            steps.setdefault("mark " + m.group(1), (int(m.group(2)) * 1000 - t0) / 1e6)
    if mode == "cold":
        shutil.rmtree(home, ignore_errors=True)
    r = {"paint_ms": (painted - t0) / 1e6 if painted else None,
         "request_ms": steps.get("first request"), "steps": steps,
         "load_ms": (loaded[0] - t0) / 1e6 if loaded else None,
         "window_ms": (mapped - t0) / 1e6 if mapped else None,
         "distinct_mib": distinct * PAGE_SIZE / 2**20 if distinct is not None else None,
         "pss_mib": settled_pss / 2**20, "peak_rss_mib": peak / 2**20,
         "processes": made if made is not None else group.processes(),
         "processes_counted": made is not None, "processes_sampled": group.processes(),
         "own_session": group.left_session(),
         "names": group.names(), "exited_early": exited}
    if loaded and loaded[2].get("timeOrigin"):
        # The page's own clock: how long the engine took before the
        # navigation began, and the navigation itself.
        r["navigation_start_ms"] = loaded[2]["timeOrigin"] - wall0 * 1000
        r["webgl"] = loaded[2].get("webgl")
        r["webgl2"] = loaded[2].get("webgl2")
        nav = loaded[2].get("nav") or {}
        if nav.get("loadEventStart"):
            r["navigation_to_load_ms"] = nav["loadEventStart"]
            r["response_end_ms"] = nav.get("responseEnd")
    return r


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, digits=1):
    return "-" if v is None else ("%.*f" % (digits, v))


KEYS = ["paint_ms", "load_ms", "request_ms", "window_ms", "distinct_mib", "pss_mib", "peak_rss_mib",
        "processes", "own_session", "navigation_start_ms", "navigation_to_load_ms"]


TABLE = (("first window", "window_ms", "ms"), ("first request", "request_ms", "ms"),
         ("load", "load_ms", "ms"), ("on screen", "paint_ms", "ms"),
         ("distinct memory", "distinct_mib", "MiB"))


def round_ratios(a, b, key):
    """program / reference for each round of the two (the rounds interleave,
    so both ran under the same load): median, min and max."""
    r = [x[key] / y[key] for x, y in zip(a, b) if x.get(key) and y.get(key)]
    return (statistics.median(r), min(r), max(r)) if r else None


def table(subjects, mode):
    """The start-up table: medians per subject, then the program over each
    other subject, round by round."""
    rows = [s for s in subjects if s.runs[mode]]
    if not rows:
        return
    print()
    print("%s HOME, medians of %d rounds:" % (mode, len(rows[0].runs[mode])))
    print()
    print("| | " + " | ".join(t for t, _k, _u in TABLE) + " |")
    print("|---|" + "---:|" * len(TABLE))
    for s in rows:
        cells = []
        for _t, k, unit in TABLE:
            v = median([r.get(k) for r in s.runs[mode]])
            cells.append("-" if v is None else "%.0f %s" % (v, unit))
        print("| %s | %s |" % (s.label, " | ".join(cells)))
    program = next((s for s in rows if s.label == "program"), None)
    if not program:
        return
    print()
    for ref in (s for s in rows if s is not program):
        parts = []
        for t, k, _u in TABLE:
            q = round_ratios(program.runs[mode], ref.runs[mode], k)
            if q:
                parts.append("%s %.3f (%.2f-%.2f)" % (t, *q))
        print("per-round program / %s, %s: %s" % (ref.label, mode, ", ".join(parts)))


def breakdown(subjects, mode):
    """Medians of each step on the way to the page, from exec, per subject:
    the program's own marks, each engine program's first exec, the proxy's
    steps, the window's map, the load and the page on screen."""
    for s in subjects:
        runs = s.runs[mode]
        if not runs:
            continue
        names = {}
        for r in runs:
            for k in r.get("steps", {}):
                names[k] = names.get(k, 0) + 1
        steps = {k: median([r.get("steps", {}).get(k) for r in runs]) for k in names}
        steps["window mapped"] = median([r.get("window_ms") for r in runs])
        steps["load event"] = median([r.get("load_ms") for r in runs])
        steps["on screen"] = median([r.get("paint_ms") for r in runs])
        print()
        print("%s, %s: the path to the page (medians, ms from exec; [runs that had it])" % (
            s.label, mode))
        for k, v in sorted(((k, v) for k, v in steps.items() if v is not None),
                           key=lambda kv: kv[1]):
            seen = names.get(k, len(runs))
            print("  %8.1f  %s%s" % (v, k, "" if seen == len(runs) else " [%d]" % seen))


def summarise(subjects, out, rounds, notes, trace=False):
    rows = []
    for s in subjects:
        for mode in MODES:
            runs = s.runs[mode]
            if not runs:
                continue
            m = {k: median([r.get(k) for r in runs]) for k in KEYS}
            m["failed"] = sum(1 for r in runs if r["paint_ms"] is None or r["load_ms"] is None)
            m["spread"] = {k: [min(v), max(v)] for k in ("paint_ms", "distinct_mib")
                           for v in [[r[k] for r in runs if r.get(k) is not None]] if v}
            rows.append((s.label, mode, m))
    print()
    print("%d runs each, medians. cold: a fresh HOME every run; warm: the HOME of the "
          "subject's earlier runs (after one warm-up run)." % rounds)
    print("on screen: exec -> the page's colour read back from the window; load: exec -> "
          "the page's load event; window: exec -> first window mapped.")
    print("distinct: the physical pages the run's processes map once loaded, each counted "
          "once (spread: max - min over median); PSS once loaded; RSS: peak of the processes' "
          "summed resident sizes.")
    print("processes: all the run started (own session: of those, the ones that left "
          "its session).")
    for n in notes:
        print("note:", n)
    print()
    head = ("subject", "HOME", "on screen ms", "(min-max)", "load ms", "window ms",
            "distinct MiB", "(spread)", "PSS MiB", "RSS MiB", "processes", "own session",
            "failed")
    line = "%-13s %-4s %12s %11s %8s %9s %12s %8s %8s %8s %9s %11s %6s"
    print(line % head)

    def spread(m, k, relative):
        lo, hi = m["spread"].get(k, (None, None))
        if lo is None:
            return "-"
        if relative:
            return "%.1f%%" % (100 * (hi - lo) / m[k]) if m[k] else "-"
        return "%.0f-%.0f" % (lo, hi)

    for label, mode, m in rows:
        print(line % (label, mode, fmt(m["paint_ms"]), spread(m, "paint_ms", False),
                      fmt(m["load_ms"]), fmt(m["window_ms"]), fmt(m["distinct_mib"]),
                      spread(m, "distinct_mib", True), fmt(m["pss_mib"]),
                      fmt(m["peak_rss_mib"]), fmt(m["processes"], 0), fmt(m["own_session"], 0),
                      m["failed"]))
    by = {(label, mode): m for label, mode, m in rows}

    def ratio(a, b, k):
        x, y = by.get(a, {}).get(k), by.get(b, {}).get(k)
        return x / y if x and y else None

    def diff(a, b, k):
        x, y = by.get(a, {}).get(k), by.get(b, {}).get(k)
        return "%+.1f" % (x - y) if x is not None and y is not None else "-"

    print()
    labels = [s.label for s in subjects]
    if "program" in labels:
        for ref in [l for l in labels if l != "program"]:
            for mode in MODES:
                a, b = ("program", mode), (ref, mode)
                if a in by and b in by:
                    print("program/%s %s: on screen %s, load %s, window %s, distinct pages %s "
                          "(%s MiB)" % (
                              ref, mode, fmt(ratio(a, b, "paint_ms"), 3),
                              fmt(ratio(a, b, "load_ms"), 3), fmt(ratio(a, b, "window_ms"), 3),
                              fmt(ratio(a, b, "distinct_mib"), 3), diff(a, b, "distinct_mib")))
    for label in labels:
        c, w = (label, "cold"), (label, "warm")
        if c in by and w in by:
            print("%s warm/cold: on screen %s, load %s" % (
                label, fmt(ratio(w, c, "paint_ms"), 3), fmt(ratio(w, c, "load_ms"), 3)))

    for mode in MODES:
        table(subjects, mode)
    if trace:
        for mode in MODES:
            breakdown(subjects, mode)

    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"notes": notes, "subjects": {s.label: {"argv": s.argv, "env": s.env,
                                                          "runs": s.runs} for s in subjects},
                   "medians": {"%s %s" % (l, mo): m for l, mo, m in rows}}, f, indent=1)
    tsv = os.path.join(out, "summary.tsv")
    with open(tsv, "w") as f:
        f.write("subject\t" + "\t".join(k + "_" + mode for k in ("paint_ms", "load_ms",
                                                                 "distinct_mib")
                                        for mode in MODES) + "\n")
        for s in subjects:
            f.write(s.label + "\t" + "\t".join(
                fmt(by.get((s.label, mode), {}).get(k)) for k in ("paint_ms", "load_ms",
                                                                 "distinct_mib")
                for mode in MODES) + "\n")
    chart(tsv, os.path.join(out, "chart.png"), rounds)


def chart(tsv, png, rounds):
    if not shutil.which("gnuplot"):
        log("gnuplot not found; no chart")
        return
    script = ["set terminal pngcairo size 1800,520 font 'Sans,11'",
              "set output '%s'" % png,
              "set datafile separator '\\t'",
              "set datafile missing '-'",
              "set style data histogram",
              "set style histogram cluster gap 1",
              "set style fill solid 0.8 border -1",
              "set grid ytics",
              "set yrange [0:*]",
              "set key top left autotitle columnhead",
              "set multiplot layout 1,3 title 'Start-up, median of %d runs each'" % rounds]
    for title, column in (("exec -> page on screen (ms)", 2), ("exec -> page load event (ms)", 4),
                          ("distinct physical pages of the run (MiB)", 6)):
        script.append("set title '%s'" % title)
        script.append("plot '%s' using %d:xtic(1) title 'cold' lc rgb '#4a6fa5', "
                      "'' using %d title 'warm' lc rgb '#e0a040'" % (tsv, column, column + 1))
    script.append("unset multiplot")
    r = subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True,
                       capture_output=True)
    if r.returncode == 0:
        print("chart: %s" % png)
    else:
        log("gnuplot failed:", r.stderr.strip())


# ---------------------------------------------------------------- self-check


def region_frames(pid, start, length):
    pages = set()
    frames(pid, pages, [(start, start + length)])
    return pages


MAP_NORESERVE = getattr(mmap, "MAP_NORESERVE", 0x4000)  # Linux's; Python 3.11 lacks it


def check_shared_pages():
    """Pages a fork shares count once; the ones its child writes count again;
    a sparse reservation counts exactly the pages touched, across the reads'
    chunk edges."""
    n = 4096
    region = mmap.mmap(-1, n * PAGE_SIZE, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    for i in range(n):
        region[i * PAGE_SIZE] = 1
    start = ctypes.addressof(ctypes.c_char.from_buffer(region))
    go_r, go_w = os.pipe()
    done_r, done_w = os.pipe()
    child = os.fork()
    if child == 0:
        os.read(go_r, 1)
        for i in range(n):
            region[i * PAGE_SIZE] = 2
        os.write(done_w, b"x")
        os.read(go_r, 1)
        os._exit(0)
    try:
        me = os.getpid()
        alone = distinct_pages([me])
        shared = distinct_pages([me, child])
        size = n * PAGE_SIZE
        got = [len(region_frames(me, start, size)),
               len(region_frames(me, start, size) | region_frames(child, start, size))]
        os.write(go_w, b"x")
        os.read(done_r, 1)
        got.append(len(region_frames(me, start, size) | region_frames(child, start, size)))
        both = distinct_pages([me, child])
    finally:
        os.write(go_w, b"x")
        os.waitpid(child, 0)
        for fd in (go_r, go_w, done_r, done_w):
            os.close(fd)
    problems = []
    if got != [n, n, 2 * n]:
        problems.append("a region of %d pages, then shared by a fork, then written by the "
                        "child: %s distinct pages, not %s" % (n, got, [n, n, 2 * n]))
    if not (shared - alone < n // 4 and both - shared > n * 3 // 4):
        problems.append("whole processes: %d alone, %d with the fork, %d once it wrote %d pages"
                        % (alone, shared, both, n))

    # A reservation of 4 GiB with five pages touched: at its ends and at the
    # edges of the chunks it is read in.
    size = 4 << 30
    sparse = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | MAP_NORESERVE)
    touched = [0, CHUNK - 1, CHUNK, 3 * CHUNK + 5, size // PAGE_SIZE - 1]
    for i in touched:
        sparse[i * PAGE_SIZE] = 1
    at = ctypes.addressof(ctypes.c_char.from_buffer(sparse))
    counted = len(region_frames(os.getpid(), at, size))
    listed = any(a <= at and at + size <= b for a, b in populated(os.getpid()))
    if counted != len(touched) or not listed:
        problems.append("a 4 GiB reservation with %d pages touched: %d counted%s" % (
            len(touched), counted, "" if listed else ", and its mapping not among those read"))
    return problems


def check_daemon_found(cgroups, forks):
    """A process that forks twice and starts its own session, as Chromium's
    crash handlers do, is one of the run's, and ends with it; the one between
    lives too short to be sampled but counts, and a thread does not."""
    code = ("import os, threading, time\n"
            "if os.fork() == 0:\n"
            "    threading.Thread(target=time.sleep, args=(0.01,)).start()\n"
            "    os.setsid()\n"
            "    if os.fork() == 0:\n"
            "        time.sleep(60)\n"
            "    os._exit(0)\n"
            "os.wait()\n"
            "time.sleep(60)\n")
    group = Group(cgroups, "self-check-%d" % os.getpid())
    since = forks.mark() if forks else None
    leader = group.spawn([sys.executable, "-c", code], stdin=subprocess.DEVNULL)
    daemon = None
    deadline = time.monotonic() + 5
    while daemon is None and time.monotonic() < deadline:
        for p in group.members():
            try:
                f = stat_fields(p)
            except OSError:
                continue
            if p != leader.pid and int(f[3]) != leader.pid and int(f[1]) != leader.pid:
                daemon = p
        time.sleep(0.01)
    ended = group.end(grace=0.2)
    made = forks.count(since, leader.pid) if forks else 3
    problems = []
    if made != 3:
        problems.append("3 processes (one of them with a thread) counted as %s" % made)
    if daemon is None:
        problems.append("a process that left the run's tree and session was not found")
    elif not ended or (os.path.exists("/proc/%d" % daemon) and stat_fields(daemon)[0] != b"Z"):
        problems.append("a process that left the run's tree and session outlived the run")
    return problems


def self_check(cgroups, forks):
    """Checks the page and process counting on processes of its own."""
    checks, notes = [], []
    probe = set()
    if frames(os.getpid(), probe) and not any(k > 0 for k in probe):
        notes.append("physical frames read as 0 (not CAP_SYS_ADMIN): distinct pages not checked")
    else:
        checks.append(("distinct pages", check_shared_pages))
    if not forks:
        notes.append("no process events (not root): a process count is sampled (not checked)")
    if cgroups:
        checks.append(("processes that leave the run",
                       lambda: check_daemon_found(cgroups, forks)))
    else:
        notes.append("no cgroup could be made: processes that leave the run's session are "
                     "not found (not checked)")
    failed = 0
    for name, check in checks:
        problems = check()
        failed += bool(problems)
        for problem in problems:
            print("self-check: %s: %s" % (name, problem), file=sys.stderr)
    for n in notes:
        print("self-check:", n, file=sys.stderr)
    print("self-check: %d passed, %d failed" % (len(checks) - failed, failed), file=sys.stderr)
    return failed == 0


# ---------------------------------------------------------------- main


def has_gpu():
    """The program's test for a GPU (shell/gtk): a DRM render node, or NVIDIA's device."""
    if os.path.exists("/dev/nvidiactl"):
        return True
    try:
        return any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=8)
    ap.add_argument("--out", default=os.path.join(ROOT, "build/startup-bench/startup/results"))
    ap.add_argument("--program", default=os.path.join(ROOT, "build/startup-release/velmora-workbay"))
    ap.add_argument("--floor", default=os.path.join(ROOT, "build/startup-bench/startup/velmora-startup-floor"))
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build/startup-bench/startup/velmora-startup-xwatch"))
    ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    ap.add_argument("--only", default=",".join(SUBJECTS),
                    help="which of %s to run ('' for none)" % ", ".join(SUBJECTS))
    ap.add_argument("--modes", default=",".join(MODES), help="cold, warm or both")
    ap.add_argument("--subject", action="append", default=[])
    ap.add_argument("--settle", type=float, default=1.0, help="seconds sampled after the load event")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--keep", action="store_true", help="keep the work folder (logs)")
    ap.add_argument("--page", help="serve this HTML file instead (it must post /loaded itself)")
    ap.add_argument("--screenshots", action="store_true",
                    help="save each window once loaded as OUT/LABEL-MODE-ROUND.png")
    ap.add_argument("--xdriver", default=os.path.join(ROOT, "build/linux/tools/bin/velmora-xdriver"))
    ap.add_argument("--trace", action="store_true",
                    help="ask the program for its start-up marks (its debug log) and print "
                         "each subject's path to the page, step by step")
    ap.add_argument("--self-check", action="store_true",
                    help="only check the page and process counting, on processes of its own")
    args = ap.parse_args()

    cgroups = cgroup_base()
    if args.self_check:
        sys.exit(0 if self_check(cgroups, fork_log()) else 1)
    for path in (args.program, args.floor, args.xwatch):
        if not os.access(path, os.X_OK):
            raise SystemExit("startup: %s is not built (make startup builds it)" % path)
    modes = [m for m in args.modes.split(",") if m]
    if any(m not in MODES for m in modes):
        raise SystemExit("startup: --modes takes cold, warm")
    enter_namespace()
    forks = fork_log()
    # The figures below are only as good as the counting: check it first.
    if not self_check(cgroups, forks):
        raise SystemExit("startup: the page or process counting is wrong here")

    notes = []
    if has_gpu():
        notes.append("a GPU here: the program and floor keep GTK's and the engine's own "
                     "renderers, so floor and floor-engine are the same")
    else:
        notes.append("no GPU here (no /dev/dri/renderD*, no /dev/nvidiactl): the program and "
                     "floor use GTK's software renderer and CPU painting in the web process; "
                     "floor-engine keeps the defaults (GL on a software rasteriser)")
    if cgroups:
        notes.append("processes: every one in the run's own cgroup (under %s), in memory and "
                     "at the end" % cgroups)
    else:
        notes.append("processes: no cgroup could be made here, so the run's session: processes "
                     "that start a session of their own (Chromium's crash handlers) are missed, "
                     "in the count and in memory")

    if forks:
        notes.append("process count: every fork of the run's processes, from the kernel's "
                     "process events")
    else:
        notes.append("process count: the kernel's process events cannot be read here (they "
                     "need root), so the run's processes are sampled every 5 ms: those that "
                     "live less than that may be missed")
    work = tempfile.mkdtemp(prefix="velmora-startup-")
    os.makedirs(args.out, exist_ok=True)
    cert, key, spki = make_certificates(work)
    page = Page()
    html = PAGE.encode()
    if args.page:
        with open(args.page, "rb") as f:
            html = f.read()
    proxy = make_proxy(page, cert, key, html)
    proxy_url = "http://127.0.0.1:%d" % proxy.server_address[1]
    xvfb, display = start_xvfb(work)
    bus_dir = os.path.join(work, "bus")
    os.makedirs(bus_dir)
    # One session bus for all runs, as on a desktop: the services it starts
    # (the accessibility bus) are the desktop's, not a subject's.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=unix:path=%s/socket" % bus_dir],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(bus_dir + "/socket"):
            break
        time.sleep(0.02)
    base_env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/socket" % bus_dir,
                "https_proxy": proxy_url, "http_proxy": proxy_url}
    if args.trace:
        base_env["G_MESSAGES_DEBUG"] = "velmora-workbay"
    watch = MapWatch(args.xwatch, base_env)

    chromium = [args.chromium, "--app=" + URL, "--user-data-dir={home}/chromium",
                "--window-size=1280,800", "--proxy-server=" + proxy_url,
                "--ignore-certificate-errors-spki-list=" + spki,
                "--no-first-run", "--no-default-browser-check", "--disable-sync",
                "--disable-component-update", "--disable-background-networking",
                "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
                "--disable-breakpad", "--disable-client-side-phishing-detection",
                "--disable-features=Translate,MediaRouter,OptimizationHints,"
                "NetworkTimeServiceQuerying,AutofillServerCommunication",
                "--password-store=basic", "--use-mock-keychain"]
    if os.geteuid() == 0:
        chromium.append("--no-sandbox")  # Chromium refuses to start as root otherwise
    known = {"program": Subject("program", [args.program]),
             "floor": Subject("floor", [args.floor, "{url}"]),
             "floor-engine": Subject("floor-engine", [args.floor, "--engine-default", "{url}"]),
             "chromium": Subject("chromium", chromium)}
    subjects = []
    for k in (k for k in args.only.split(",") if k):
        if k not in known:
            raise SystemExit("startup: --only takes %s" % ", ".join(SUBJECTS))
        subjects.append(known[k])
    for subject in args.subject:
        label, envs, cmd = subject.split("|", 2)
        env = dict(e.split("=", 1) for e in envs.split(";") if e)
        subjects.append(Subject(label, cmd.split(), env))
    bench = Bench(page, watch, base_env, work, cgroups, forks, args)

    try:
        log("display %s, proxy %s, %d subjects x %s x %d rounds (+1 warm-up), load %s" % (
            display, proxy_url, len(subjects), "/".join(modes), args.rounds, loadavg()))
        number = 0
        for rnd in range(args.rounds + 1):
            for mode in modes:
                for s in subjects:
                    number += 1
                    shot = None
                    if args.screenshots and rnd > 0:
                        shot = (args.xdriver, os.path.join(
                            args.out, "%s-%s-%d.png" % (s.label, mode, rnd)))
                    r = run_once(bench, s, mode, number, shot)
                    if rnd > 0:
                        s.runs[mode].append(r)
                    log("round %d %-12s %s: on screen %s ms, load %s ms, distinct %s MiB, "
                        "%d processes%s" % (
                            rnd, s.label, mode, fmt(r["paint_ms"]), fmt(r["load_ms"]),
                            fmt(r["distinct_mib"]), r["processes"],
                            "" if rnd else " (warm-up)"))
                    time.sleep(0.3)
        if any(r["distinct_mib"] is None for s in subjects for m in modes for r in s.runs[m]):
            notes.append("physical frames read as 0 (the bench needs CAP_SYS_ADMIN for them; "
                         "uid %d): no distinct-page figure, PSS stands in" % os.geteuid())
        lost = sum(1 for s in subjects for m in modes for r in s.runs[m]
                   if forks and not r["processes_counted"])
        if lost:
            notes.append("the kernel dropped process events in %d runs: their process count "
                         "is sampled" % lost)
        notes.append("machine load average at the end: %s" % loadavg())
        summarise(subjects, args.out, args.rounds, notes, args.trace)
        with page.lock:
            foreign = sorted(set(page.foreign))
        print("requests for other hosts through the proxy: %s" % (", ".join(foreign) or "none"))
        print("results: %s" % args.out)
    finally:
        watch.proc.kill()
        bus.terminate()
        xvfb.terminate()
        proxy.shutdown()
        if args.keep:
            log("work folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


SUBJECTS = ("program", "floor", "floor-engine", "chromium")

if __name__ == "__main__":
    main()
