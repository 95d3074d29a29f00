#!/usr/bin/python3
"""Start-up bench: the program against the engine floor and Chromium's app window.

Under one Xvfb it runs, in turns A B C A B C ..., each subject on the same page:
  A  velmora-workbay from the release preset (its built-in https address),
  B  the engine floor (bench/startup/floor.cpp) on the same address,
  C  Debian's chromium --app on the same address, with a fresh profile.
The address is served by a proxy on loopback that answers CONNECT for the
program's hosts with TLS of its own (a throw-away CA, trusted only inside this
script's private mount namespace and, for Chromium, by its key hash), so every
subject makes the same TLS connection to the same page and none leaves the
machine. For each run it records exec -> first top-level window mapped (X11
MapNotify, from velmora-startup-xwatch), exec -> the page's load event (the page
posts it back), exec -> the page on screen (a pixel of the page's background
read back from the window), and the peak resident memory of the whole process tree (sum of
VmRSS over all descendants, sampled from /proc), plus the tree's PSS once the
page has loaded. It prints medians and ratios and writes results.json,
summary.tsv and chart.png.

  bench/startup/startup.py [--rounds N] [--out DIR] [--screenshots] [--page FILE]
                           [--subject 'LABEL|ENV=V;ENV=V|PROGRAM ARG...'] [--only A,B]

A --subject runs PROGRAM with the extra environment; '{url}' in its arguments
is replaced by the page address. Subjects run in the order given, after A B C
(or only those named by --only). --screenshots saves each window once loaded
(OUT/LABEL-ROUND.png); --page serves another page (render-check.html beside this
script draws CSS 3D and WebGL, to see that a setting draws the same). Needs
root (or unprivileged user namespaces) for the private mount namespace.
"""

import argparse
import base64
import http.server
import json
import os
import queue
import shutil
import signal
import socket
import socketserver
import ssl
import statistics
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
    return (os.path.join(work, "leaf.pem"), os.path.join(work, "leaf.key"),
            base64.b64encode(digest).decode())


class Page:
    """What the proxy knows of the current run: when its page said it loaded."""

    def __init__(self):
        self.lock = threading.Lock()
        self.run = 0
        self.loaded = None  # (monotonic ns, wall-clock s, the page's report)
        self.foreign = []   # requests for any other host (none expected)

    def arm(self, run):
        with self.lock:
            self.run, self.loaded = run, None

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
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            try:
                conn = tls.wrap_socket(self.connection, server_side=True)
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


# ---------------------------------------------------------------- the tree


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def tree(root):
    kids = children_map()
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, ()))
    return out


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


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


def end_tree(root, seen):
    pids = set(tree(root)) | seen
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in pids:
            try:
                os.kill(p, sig)
            except OSError:
                pass
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            alive = [p for p in pids if os.path.exists("/proc/%d" % p) and not zombie(p)]
            if not alive:
                return
            time.sleep(0.02)


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            s = f.read()
        return s[s.rindex(b")") + 2:s.rindex(b")") + 3] == b"Z"
    except OSError:
        return True


# ---------------------------------------------------------------- runs


class Subject:
    def __init__(self, label, argv, env=None):
        self.label, self.argv, self.env = label, argv, env or {}
        self.runs = []


def run_once(subject, number, page, watch, base_env, work, settle, timeout, shot=None,
             paint_wait=10.0):
    home = tempfile.mkdtemp(prefix="run-%s-" % subject.label, dir=work)
    env = dict(base_env)
    env.update({"HOME": home, "XDG_DATA_HOME": home + "/data", "XDG_CACHE_HOME": home + "/cache",
                "XDG_CONFIG_HOME": home + "/config", "XDG_RUNTIME_DIR": home + "/run"})
    os.makedirs(home + "/run", mode=0o700)
    env.update(subject.env)
    argv = [a.replace("{url}", URL).replace("{home}", home) for a in subject.argv]
    page.arm(number)
    watch.drain()
    logf = open(os.path.join(work, "%s-%d.log" % (subject.label, number)), "w")
    wall0 = time.time()
    t0 = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=logf, stderr=logf,
                            start_new_session=True)
    mapped = loaded = painted = None
    peak, seen = 0, set()
    end = t0 + int(timeout * 1e9)
    while True:
        pids = tree(proc.pid)
        seen.update(pids)
        peak = max(peak, rss(pids))
        now = time.monotonic_ns()
        if mapped is None:
            mapped = watch.first_after(t0)
        if painted is None:
            painted = watch.painted_after(t0)
        if loaded is None and page.loaded:
            loaded = page.loaded
        if mapped and loaded and now - loaded[0] >= settle * 1e9 and (
                painted or now - loaded[0] >= paint_wait * 1e9):
            break
        if now > end or proc.poll() is not None:
            break
        time.sleep(0.005)
    settled_pss = pss(tree(proc.pid))
    if shot and mapped:
        subprocess.run([shot[0], "screenshot", str(proc.pid), shot[1]], env=base_env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    exited = proc.poll()
    end_tree(proc.pid, seen)
    proc.wait()
    logf.close()
    shutil.rmtree(home, ignore_errors=True)
    r = {"window_ms": (mapped - t0) / 1e6 if mapped else None,
         "load_ms": (loaded[0] - t0) / 1e6 if loaded else None,
         "paint_ms": (painted - t0) / 1e6 if painted else None,
         "peak_rss_mib": peak / 2**20, "pss_mib": settled_pss / 2**20,
         "processes": len(seen), "exited_early": exited}
    if loaded and loaded[2].get("timeOrigin"):
        # The page's own clock: how long the engine took before the
        # navigation began, and the navigation itself.
        origin_ms = loaded[2]["timeOrigin"] - wall0 * 1000
        r["navigation_start_ms"] = origin_ms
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


def summarise(subjects, out, rounds):
    keys = ["window_ms", "load_ms", "paint_ms", "peak_rss_mib", "pss_mib", "navigation_start_ms",
            "navigation_to_load_ms"]
    rows = []
    for s in subjects:
        m = {k: median([r.get(k) for r in s.runs]) for k in keys}
        m["failed"] = sum(1 for r in s.runs if r["load_ms"] is None or r["window_ms"] is None)
        rows.append((s, m))
    print()
    print("%d runs each, medians (exec -> window mapped, exec -> page load event, "
          "exec -> page on screen, peak RSS of the process tree, PSS once loaded, "
          "engine start before navigation)" % rounds)
    print("%-14s %10s %10s %10s %12s %9s %11s %9s %6s" % ("subject", "window ms", "load ms",
          "paint ms", "peak RSS MiB", "PSS MiB", "nav start", "nav->load", "failed"))
    for s, m in rows:
        print("%-14s %10s %10s %10s %12s %9s %11s %9s %6d" % (
            s.label, fmt(m["window_ms"]), fmt(m["load_ms"]), fmt(m["paint_ms"]),
            fmt(m["peak_rss_mib"]),
            fmt(m["pss_mib"]), fmt(m["navigation_start_ms"]), fmt(m["navigation_to_load_ms"]),
            m["failed"]))
    by = {s.label: m for s, m in rows}
    first = rows[0][0].label

    def ratio(a, b, k):
        if a in by and b in by and by[a][k] and by[b][k]:
            return by[a][k] / by[b][k]
        return None

    print()
    refs = [s.label for s, _ in rows if s.label != "A"] if "A" in by else []
    for ref in refs:
        print("A/%s: window %s, load %s, on screen %s, peak RSS %s; "
              "A - %s peak RSS %+.1f MiB, PSS %+.1f MiB" % (
            ref, fmt(ratio("A", ref, "window_ms"), 3), fmt(ratio("A", ref, "load_ms"), 3),
            fmt(ratio("A", ref, "paint_ms"), 3),
            fmt(ratio("A", ref, "peak_rss_mib"), 3), ref,
            by["A"]["peak_rss_mib"] - by[ref]["peak_rss_mib"],
            by["A"]["pss_mib"] - by[ref]["pss_mib"]))
    if not refs and len(rows) > 1:
        for s, m in rows[1:]:
            print("%s/%s: window %s, load %s, peak RSS %s" % (
                s.label, first, fmt(ratio(s.label, first, "window_ms"), 3),
                fmt(ratio(s.label, first, "load_ms"), 3),
                fmt(ratio(s.label, first, "peak_rss_mib"), 3)))

    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({s.label: {"argv": s.argv, "env": s.env, "runs": s.runs} for s in subjects},
                  f, indent=1)
    tsv = os.path.join(out, "summary.tsv")
    with open(tsv, "w") as f:
        f.write("subject\twindow_ms\tload_ms\tpeak_rss_mib\tpss_mib\tpaint_ms\n")
        for s, m in rows:
            f.write("%s\t%s\t%s\t%s\t%s\t%s\n" % (
                s.label, fmt(m["window_ms"]), fmt(m["load_ms"]), fmt(m["peak_rss_mib"]),
                fmt(m["pss_mib"]), fmt(m["paint_ms"])))
    chart(tsv, os.path.join(out, "chart.png"), rounds)


def chart(tsv, png, rounds):
    if not shutil.which("gnuplot"):
        log("gnuplot not found; no chart")
        return
    script = """
set terminal pngcairo size 1900,520 font 'Sans,11'
set output '%s'
set datafile separator '\\t'
set datafile missing '-'
set style fill solid 0.8 border -1
set boxwidth 0.6
set grid ytics
set yrange [0:*]
set offsets 0, 0, graph 0.1, 0
unset key
set multiplot layout 1,4 title 'Start-up, median of %d runs each (A program, B engine floor, C Chromium --app)'
set title 'exec -> window mapped (ms)'
plot '%s' using 0:2:xtic(1) every ::1 with boxes lc rgb '#4a6fa5', '' using 0:2:(sprintf('%%.0f',$2)) every ::1 with labels offset 0,0.7
set title 'exec -> page load event (ms)'
plot '%s' using 0:3:xtic(1) every ::1 with boxes lc rgb '#5b9a68', '' using 0:3:(sprintf('%%.0f',$3)) every ::1 with labels offset 0,0.7
set title 'exec -> page on screen (ms)'
plot '%s' using 0:6:xtic(1) every ::1 with boxes lc rgb '#8a6bb0', '' using 0:6:(sprintf('%%.0f',$6)) every ::1 with labels offset 0,0.7
set title 'peak RSS of the process tree (MiB)'
plot '%s' using 0:4:xtic(1) every ::1 with boxes lc rgb '#b5654a', '' using 0:4:(sprintf('%%.1f',$4)) every ::1 with labels offset 0,0.7
unset multiplot
""" % (png, rounds, tsv, tsv, tsv, tsv)
    r = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True)
    if r.returncode == 0:
        print("chart: %s" % png)
    else:
        log("gnuplot failed:", r.stderr.strip())


# ---------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--out", default=os.path.join(ROOT, "build/startup-bench/startup/results"))
    ap.add_argument("--program", default=os.path.join(ROOT, "build/startup-release/velmora-workbay"))
    ap.add_argument("--floor", default=os.path.join(ROOT, "build/startup-bench/startup/velmora-startup-floor"))
    ap.add_argument("--xwatch", default=os.path.join(ROOT, "build/startup-bench/startup/velmora-startup-xwatch"))
    ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    ap.add_argument("--only", default="A,B,C", help="which of A, B, C to run ('' for none)")
    ap.add_argument("--subject", action="append", default=[])
    ap.add_argument("--settle", type=float, default=1.0, help="seconds sampled after the load event")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--keep", action="store_true", help="keep the work folder (logs)")
    ap.add_argument("--page", help="serve this HTML file instead (it must post /loaded itself)")
    ap.add_argument("--screenshots", action="store_true",
                    help="save each window once loaded as OUT/LABEL-ROUND.png")
    ap.add_argument("--xdriver", default=os.path.join(ROOT, "build/linux/tools/bin/velmora-xdriver"))
    args = ap.parse_args()

    for path in (args.program, args.floor, args.xwatch):
        if not os.access(path, os.X_OK):
            raise SystemExit("startup: %s is not built (make startup builds it)" % path)
    enter_namespace()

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
    known = {"A": Subject("A", [args.program]), "B": Subject("B", [args.floor, "{url}"]),
             "C": Subject("C", chromium)}
    subjects = [known[k] for k in args.only.split(",") if k]
    for subject in args.subject:
        label, envs, cmd = subject.split("|", 2)
        env = dict(e.split("=", 1) for e in envs.split(";") if e)
        subjects.append(Subject(label, cmd.split(), env))

    try:
        log("display %s, proxy %s, %d subjects x %d rounds (+1 warm-up)" % (
            display, proxy_url, len(subjects), args.rounds))
        number = 0
        for rnd in range(args.rounds + 1):
            for s in subjects:
                number += 1
                shot = None
                if args.screenshots and rnd > 0:
                    shot = (args.xdriver, os.path.join(args.out, "%s-%d.png" % (s.label, rnd)))
                r = run_once(s, number, page, watch, base_env, work, args.settle, args.timeout,
                             shot)
                if rnd > 0:
                    s.runs.append(r)
                log("round %d %-10s window %s ms, load %s ms, peak RSS %.1f MiB%s" % (
                    rnd, s.label, fmt(r["window_ms"]), fmt(r["load_ms"]), r["peak_rss_mib"],
                    "" if rnd else " (warm-up)"))
                time.sleep(0.3)
        summarise(subjects, args.out, args.rounds)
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


if __name__ == "__main__":
    main()
