# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
"""The console's tests' common part: ispctl-sim --serve started on a free port, its lines kept,
and the story of a run (the stamped lines before a moment) for comparing two runs."""

import re
import signal
import subprocess
import threading
import time


class Served:
    """ispctl-sim --serve 127.0.0.1:0 with the arguments given; url is the console's address."""

    def __init__(self, sim, *args):
        self.proc = subprocess.Popen([sim, "--serve", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = []
        self.url = None
        ready = threading.Event()

        def read():
            for line in self.proc.stdout:
                self.lines.append(line.rstrip("\n"))
                m = re.match(r"Console: (http://[0-9.]+:[0-9]+)/", line)
                if m:
                    self.url = m.group(1)
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not ready.wait(30) or self.url is None:
            raise SystemExit("ispctl-sim --serve did not say where the console is:\n" + "\n".join(self.lines))
        self.host = self.url[len("http://"):]
        self.port = int(self.host.rsplit(":", 1)[1])

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        """Ends the run as Ctrl-C does; its exit status."""
        if self.running():
            self.proc.send_signal(signal.SIGINT)
        try:
            status = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.reader.join(5)
        return status


def story(lines, before):
    """The stamped lines of a run before scenario time `before`, the camera's own lines left out
    (they name the run's length)."""
    out = []
    for line in lines:
        m = re.match(r"\[\s*([0-9.]+)\] (\S+)", line)
        if m and float(m.group(1)) < before and m.group(2) != "camera":
            out.append(line)
    return out


def wait_for(what, check, seconds=10.0, every=0.02):
    """Polls check() until it returns a true value (returned), or fails naming what."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(every)
    raise AssertionError("timed out waiting for " + what)
