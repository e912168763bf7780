# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
"""The console's cost (ispctl-sim --serve), measured on the program as built:
1. an hour of the built-in scenario at --speed max, with --serve and no page, against the same
   run without it (the medians of ROUNDS runs of each, taken in turns): the server's cost;
2. at speed 1, the process's CPU over 20 s with no client, with one live stream (curl), and with
   the page open in headless Chromium (its frames included), in % of one core.
Usage: python3 bench/console_cost.py [ISPCTL_SIM] (default build/dev/tools/ispctl-sim/ispctl-sim)."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROUNDS = 7


def timed(args):
    begin = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - begin


def cpu_of(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def served_cpu(sim, client):
    proc = subprocess.Popen([sim, "--serve", "127.0.0.1:0", "--speed", "1", "--duration", "60"],
                            stdout=subprocess.PIPE, text=True, errors="replace")
    url = None
    for line in proc.stdout:
        m = re.match(r"Console: (http://[0-9.:]+)/", line)
        if m:
            url = m.group(1)
            break
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
    profile = tempfile.mkdtemp(prefix="ispctl-console-bench-")
    other = None
    if client == "one live stream":
        other = subprocess.Popen(["curl", "-sN", url + "/api/events"], stdout=subprocess.DEVNULL)
    elif client == "the page in Chromium":
        chromium = shutil.which("chromium")
        if chromium is None:
            return None
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 f"--user-data-dir={profile}", "--remote-debugging-port=0"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        other = subprocess.Popen([chromium, *flags, url + "/"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(5)
    c0, t0 = cpu_of(proc.pid), time.monotonic()
    time.sleep(20)
    c1, t1 = cpu_of(proc.pid), time.monotonic()
    if other:
        other.terminate()
        other.wait()
    proc.terminate()
    proc.wait()
    shutil.rmtree(profile, ignore_errors=True)
    return 100 * (c1 - c0) / (t1 - t0)


def main():
    sim = sys.argv[1] if len(sys.argv) > 1 else "build/dev/tools/ispctl-sim/ispctl-sim"
    plain, served = [], []
    for _ in range(ROUNDS):
        plain.append(timed([sim, "--speed", "max", "--duration", "3600"]))
        served.append(timed([sim, "--serve", "127.0.0.1:0", "--speed", "max", "--duration", "3600"]))
    p, s = statistics.median(plain), statistics.median(served)
    print(f"one hour at --speed max: {p:.3f} s without --serve, {s:.3f} s with it and no page "
          f"(medians of {ROUNDS}): the server's cost {100 * (s / p - 1):+.1f} %")
    for client in ("no client", "one live stream", "the page in Chromium"):
        share = served_cpu(sim, client)
        print(f"speed 1, {client}: " + ("Chromium not installed" if share is None else f"{share:.1f} % of one core"))


if __name__ == "__main__":
    main()
