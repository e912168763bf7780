# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
"""The console on a real socket against hostile requests: a head past its bounds, a flood of
header lines, a request line that never ends, bare line feeds, a foreign Host, a change without
the token, a connection cut mid-head; each is refused with a 4xx (or dropped) and the run goes on,
the console still answering. Then a seek and a scenario loaded, each a run of its own."""

import json
import re
import socket
import sys
import time

from console_run import Served, wait_for


def exchange(port, data, read=True):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(data)
        if not read:
            return b""
        try:
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the console has already closed its side
        reply = b""
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                return reply
            if not chunk:
                return reply
            reply += chunk


def status(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.1 ") else None


def seek_and_load(served, token):
    """A seek plays the session again to its moment, the controls kept, and holds there; a
    scenario loaded is played from its start."""
    host = served.host.encode()

    def post(path, body):
        data = json.dumps(body).encode()
        reply = exchange(served.port, b"POST " + path + b" HTTP/1.1\r\nHost: " + host + b"\r\nOrigin: http://" + host
                         + b"\r\nX-Console-Token: " + token + b"\r\nContent-Type: application/json\r\nContent-Length: "
                         + str(len(data)).encode() + b"\r\n\r\n" + data)
        return status(reply)

    def state():
        reply = exchange(served.port, b"GET /api/state HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
        return json.loads(reply.split(b"\r\n\r\n", 1)[1])

    failures = []
    if post(b"/api/control", {"set": {"brightness": 222}}) != 204:
        failures.append("the control was refused")
    wait_for("the control in force", lambda: state()["settings"]["brightness"] == 222)
    now = state()
    run, to = now["run"], round(now["t"] + 0.5, 1)  # after the control
    if post(b"/api/seek", {"t": to}) != 204:
        failures.append("the seek was refused")
    held = wait_for("the seek's moment", lambda: (lambda s: s if s["run"] == run + 1 and s["held"] else None)(state()))
    if abs(held["t"] - to) > 1e-6 or held["settings"]["brightness"] != 222:
        failures.append(f"the seek held at {held['t']} s with brightness {held['settings']['brightness']}, not {to} s and 222")
    if post(b"/api/load", {"scenario": "name: loaded\nduration: 12\ntimeline:\n  - at: 1\n    set: {saturation: 40}\n"}) != 204:
        failures.append("the scenario was refused")
    loaded = wait_for("the loaded scenario", lambda: (lambda s: s if s["run"] == run + 2 and s["settings"]["saturation"] == 40 else None)(state()))
    if loaded["end"] != 12:
        failures.append(f"the loaded scenario ends at {loaded['end']}, not 12")
    if post(b"/api/load", {"scenario": "timeline: [{at: 1, set: {nothing: 1}}]"}) != 400:
        failures.append("a scenario the reader refuses was loaded")
    return failures


def main():
    served = Served(sys.argv[1], "--speed", "100")
    host = served.host.encode()
    try:
        def scenario_time():
            reply = exchange(served.port, b"GET /api/state HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
            body = reply.split(b"\r\n\r\n", 1)[1]
            return json.loads(body).get("t", 0) if body.strip() else 0

        wait_for("the run to begin", lambda: scenario_time() > 0)
        page = exchange(served.port, b"GET / HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
        token = re.search(rb'name="console-token" content="([0-9a-f]+)"', page).group(1)
        cases = [
            ("a head of 60 KiB", b"GET / HTTP/1.1\r\nHost: " + host + b"\r\n"
             + b"".join(b"X-%d: %s\r\n" % (i, b"b" * 1000) for i in range(40)) + b"\r\n", 431),
            ("a flood of header lines", b"GET / HTTP/1.1\r\n" + b"X: 1\r\n" * 1000 + b"\r\n", 431),
            ("a request line that never ends", b"GET /" + b"a" * 100000, 414),
            ("bare line feeds", b"GET / HTTP/1.1\nHost: " + host + b"\n\n", 400),
            ("a rebound name", b"GET /api/state HTTP/1.1\r\nHost: attacker.example:%d\r\n\r\n" % served.port, 403),
            ("a change without the token",
             b"POST /api/time HTTP/1.1\r\nHost: " + host + b"\r\nOrigin: http://" + host
             + b"\r\nContent-Type: application/json\r\nContent-Length: 19\r\n\r\n{\"action\":\"pause\"}\r\n", 403),
            ("a body larger than the bound",
             b"POST /api/control HTTP/1.1\r\nHost: " + host + b"\r\nOrigin: http://" + host
             + b"\r\nX-Console-Token: " + token + b"\r\nContent-Type: application/json"
             + b"\r\nContent-Length: 10000000\r\n\r\n" + b"{" * 100000, 413),
            ("binary noise", bytes(range(256)) * 8, 400),
        ]
        failures = []
        for what, data, expected in cases:
            got = status(exchange(served.port, data))
            if got != expected:
                failures.append(f"{what}: {got}, not {expected}")
        # Connections cut before their head ends are dropped; the console goes on.
        for _ in range(20):
            exchange(served.port, b"GET / HTTP/1.1\r\nHo", read=False)
        before = scenario_time()
        time.sleep(0.5)
        after = scenario_time()
        if not after > before:
            failures.append(f"the run did not go on: scenario time {before} then {after}")
        if not served.running():
            failures.append("ispctl-sim ended")
        page = exchange(served.port, b"GET / HTTP/1.1\r\nHost: " + host + b"\r\n\r\n")
        if status(page) != 200:
            failures.append(f"the page after the hostile requests: {status(page)}")
        failures += seek_and_load(served, token)
    finally:
        code = served.stop()
    if code != 130:
        failures.append(f"exit status {code} after Ctrl-C, not 130")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(cases)} hostile requests refused; the run went on; a seek and a load played")
    return 0


if __name__ == "__main__":
    sys.exit(main())
