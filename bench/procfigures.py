"""What the comparison scripts read of a process from /proc, and how they start and end one.

Imported by daemon_vs_window.py, hosts_vs_blackbox.py, probes_vs_blackbox.py and
memory_states.py, so that every figure they print is taken the same way.
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

TICK = os.sysconf("SC_CLK_TCK")
BLACKBOX = "/usr/bin/prometheus-blackbox-exporter"
REPLY_LIMIT = 1 << 20  # bytes read of any answer from a measured process
END_WAIT_S = 30


def usage_or_build_dir(doc):
    """The build directory of argv[1]; the script's doc and exit on -h/--help or none."""
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(doc.strip())
        sys.exit(0 if len(sys.argv) >= 2 else 2)
    return sys.argv[1]


def tick_cpu_seconds(pid):
    """user+system of the whole process, threads that ended included; 1/TICK resolution."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run_ns(pid):
    """Time on a CPU of the process's live threads, in ns."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def memory_kb(pid):
    """Rss, Pss, private (Private_Clean + Private_Dirty) and dirty (Private_Dirty) in kB."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    return {"rss": fields.get("Rss", 0), "pss": fields.get("Pss", 0),
            "private": fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0),
            "dirty": fields.get("Private_Dirty", 0)}


def larger(peak, sample):
    """Each figure of peak raised to sample's where sample's is larger."""
    return {k: max(peak.get(k, 0), v) for k, v in sample.items()}


def spread(values):
    return min(values), statistics.median(values), max(values)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_listening(port, proc, seconds=15):
    """True once port takes a connection; False if proc ends or seconds pass first."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        if listening(port):
            return True
        time.sleep(0.1)
    return False


def metric_sum(port, name, label_part=""):
    """The sum of every sample of name (whose labels hold label_part) on port's /metrics."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as r:
        text = r.read(REPLY_LIMIT).decode(errors="replace")
    return sum(float(line.split()[-1]) for line in text.splitlines()
               if line.startswith(name) and label_part in line)


def echoes_total(port):
    """netvigild's echoes so far, every result, from its /metrics."""
    return metric_sum(port, "netvigil_echoes_total")


def blackbox_icmp_config(timeout):
    return f"""modules:
  icmp:
    prober: icmp
    timeout: {timeout}s
    icmp:
      preferred_ip_protocol: ip4
      ip_protocol_fallback: false
"""


def end_processes(procs):
    """SIGTERM to each of ours still running, then waits; a kill for one that does not end."""
    running = [p for p in procs if p.poll() is None]
    for p in running:
        p.send_signal(signal.SIGTERM)
    for p in running:
        try:
            p.wait(END_WAIT_S)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
