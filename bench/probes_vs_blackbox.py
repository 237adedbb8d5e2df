#!/usr/bin/env python3
"""netvigild's TCP (or HTTP) probes beside blackbox_exporter's tcp (or http) module, in one run.

    bench/probes_vs_blackbox.py <build dir> [seconds] [tcp|http]

What runs, all at once for `seconds` (default 120):
  - 100 loopback peers made by this script: for tcp, 100 listening sockets on 127.0.0.1 that
    accept and close; for http, one threaded http.server answering 200 on 100 paths.
  - netvigild watching them as 100 targets (tcp://127.0.0.1:<port> or
    http://127.0.0.1:<port>/t<n>) by the fast rule, one connection a second each (the bound
    unless connects_per_second is set), beside its main host 127.0.0.1 (designed rule,
    interval 2 s); metrics served but not scraped during the run.
  - prometheus-blackbox-exporter with a tcp_connect (or http_2xx) module, asked by this script
    for each of the same 100 targets once a second (100 probes a second, as Prometheus scraping
    100 targets at a 1 s interval would).
What it reports: CPU (user+system from /proc/<pid>/stat) per minute and per probe for both,
memory at the end (Rss, Pss, private from smaps_rollup), and how many probes each made
(netvigild's from its metrics). Only 127.0.0.1 is ever probed.
"""
import http.server
import os
import selectors
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from concurrent.futures import ThreadPoolExecutor

from procfigures import (BLACKBOX, TICK, end_processes, free_port, memory_kb, metric_sum,
                         tick_cpu_seconds, usage_or_build_dir, wait_listening)

TARGETS = 100
BLACKBOX_CONFIG = """modules:
  tcp:
    prober: tcp
    timeout: 1s
    tcp:
      preferred_ip_protocol: ip4
  http:
    prober: http
    timeout: 1s
    http:
      preferred_ip_protocol: ip4
      no_follow_redirects: true
"""
SETTINGS = b"127.0.0.1^2^1^64^64^\r\n^^^^60^\r\n0^\r\n0^1^0^2^\r\n\r\n"


def tcp_peers():
    """100 listeners that accept and close, served by one thread; returns their ports."""
    sel = selectors.DefaultSelector()
    ports = []
    for _ in range(TARGETS):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(128)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        ports.append(s.getsockname()[1])

    def serve():
        while True:
            for key, _ in sel.select():
                try:
                    c, _ = key.fileobj.accept()
                    c.close()
                except OSError:
                    pass

    threading.Thread(target=serve, daemon=True).start()
    return ports


def http_peer():
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            body = b"ok\n"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        request_queue_size = 256

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def probes_total(port):
    """netvigild's probes of the loopback peers so far (every target but its main host)."""
    return metric_sum(port, "netvigil_echoes_total", "127.0.0.1:")


def main():
    build = usage_or_build_dir(__doc__)
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    kind = sys.argv[3] if len(sys.argv) > 3 else "tcp"
    if not os.access(BLACKBOX, os.X_OK):
        sys.exit(f"{BLACKBOX} is missing: run scripts/setup.sh")
    if kind == "tcp":
        ports = tcp_peers()
        ours = [f"tcp://127.0.0.1:{p}" for p in ports]
        theirs = [f"127.0.0.1:{p}" for p in ports]
    else:
        port = http_peer()
        ours = [f"http://127.0.0.1:{port}/t{n}" for n in range(TARGETS)]
        theirs = ours
    work = tempfile.mkdtemp()
    procs = {}
    try:
        ddir = os.path.join(work, "daemon")
        os.makedirs(ddir)
        with open(os.path.join(ddir, "Netvigil.ini"), "wb") as f:
            f.write(SETTINGS)
        with open(os.path.join(ddir, "Netvigil.conf"), "w") as f:
            f.write("[monitor]\ntargets=" + ", ".join(ours) + "\nfast=true\n")
        config = os.path.join(work, "blackbox.yml")
        with open(config, "w") as f:
            f.write(BLACKBOX_CONFIG)
        mport, bport = free_port(), free_port()
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, HOME=work)
        procs["netvigild"] = subprocess.Popen(
            [os.path.join(build, "src/daemon/netvigild"), "--dir", ddir,
             f"--metrics=127.0.0.1:{mport}", "127.0.0.1"], env=env, **quiet)
        procs["blackbox_exporter"] = subprocess.Popen(
            [BLACKBOX, f"--config.file={config}", f"--web.listen-address=127.0.0.1:{bport}",
             "--log.level=warn"], env=env, **quiet)
        if not wait_listening(bport, procs["blackbox_exporter"]):
            sys.exit("blackbox_exporter did not start")
        if not wait_listening(mport, procs["netvigild"]):
            sys.exit("netvigild did not start")
        urls = [f"http://127.0.0.1:{bport}/probe?module={kind}&target={t}" for t in theirs]

        time.sleep(5)  # start-up is not part of the steady state
        pids = {n: p.pid for n, p in procs.items()}
        ours0 = probes_total(mport)
        cpu0 = {n: tick_cpu_seconds(pid) for n, pid in pids.items()}
        start = time.monotonic()
        asked = ok = 0
        lock = threading.Lock()

        def ask(url):
            nonlocal ok
            try:
                with urllib.request.urlopen(url, timeout=5) as r:
                    good = b"\nprobe_success 1" in r.read()
            except OSError:
                good = False
            with lock:
                ok += good

        with ThreadPoolExecutor(max_workers=32) as pool:
            next_round = start
            while time.monotonic() - start < seconds:
                for u in urls:
                    pool.submit(ask, u)
                asked += len(urls)
                next_round += 1
                time.sleep(max(0.0, next_round - time.monotonic()))
        elapsed = time.monotonic() - start
        used = {n: tick_cpu_seconds(pid) - cpu0[n] for n, pid in pids.items()}
        mem = {n: memory_kb(pid) for n, pid in pids.items()}
        made = probes_total(mport) - ours0
        print(f"{kind}: {TARGETS} targets at 1 probe a second each, {elapsed:.0f} s in one run "
              f"(shared machine: CPU figures are noisy; clock ticks of {1 / TICK:.2f} s)")
        print(f"{'':20s} {'RSS kB':>8s} {'PSS kB':>8s} {'private':>8s} {'CPU s/min':>10s}"
              f" {'probes':>8s} {'us/probe':>9s}")
        counts = {"netvigild": made, "blackbox_exporter": asked}
        for n in pids:
            m = mem[n]
            print(f"{n:20s} {m['rss']:8d} {m['pss']:8d} {m['private']:8d} "
                  f"{used[n] * 60 / elapsed:10.3f} {counts[n]:8.0f} "
                  f"{used[n] / max(counts[n], 1) * 1e6:9.0f}")
        print(f"blackbox_exporter: {ok}/{asked} probes succeeded (its HTTP request per probe is "
              f"part of its job; this script's CPU is not counted)")
    finally:
        end_processes(procs.values())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
