# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The ispctl authors
"""The console in a real browser: headless Chromium, driven over its DevTools protocol (on a pipe,
Python's standard library only), opens the page of ispctl-sim --serve, moves a slider and sees
the state and the frame follow, pauses and steps virtual time, saves the session as a scenario
and replays it with ispctl-sim to the same story, and keeps a screenshot.
Usage: browser_test.py ISPCTL_SIM OUTPUT_DIR. Exit 77 (skipped) where Chromium is not installed."""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from console_run import Served, story, wait_for

CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--remote-debugging-pipe", "--window-size=1600,1400"]


class Browser:
    """Chromium with its DevTools protocol on fds 3 (commands) and 4 (replies)."""

    def __init__(self, chromium, profile):
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        # Above 4, so that the child's dup2 onto 3 and 4 cannot overwrite one with the other.
        commands_read, replies_write = (fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (commands_read, replies_write))

        def fds():
            os.dup2(commands_read, 3)
            os.dup2(replies_write, 4)

        flags = CHROMIUM_FLAGS + [f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # root: Chromium's sandbox refuses to start otherwise
        self.proc = subprocess.Popen([chromium, *flags, "about:blank"], preexec_fn=fds, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.replies, 1 << 20)
                if not chunk:
                    raise AssertionError("Chromium closed its DevTools pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise AssertionError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def open(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True}, session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Page.navigate", {"url": url})

    def js(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise AssertionError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except (AssertionError, OSError):
            pass
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# The frame's mean brightness, 0..255, drawn through a canvas.
FRAME_MEAN = """(() => { const img = document.getElementById('frame');
  if (!img.complete || !img.naturalWidth) return null;
  const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext('2d'); g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data; let sum = 0;
  for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
  return {mean: sum / (d.length / 4) / 3, seq: Number(img.dataset.seq || -1), width: c.width}; })()"""


def main():
    sim, out_dir = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        print("SKIPPED: Chromium is not installed (Debian: apt-get install chromium; scripts/test.sh "
              "installs it as root)")
        return 77
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ispctl-console-")
    served = Served(sim, "--speed", "1")
    browser = Browser(chromium, os.path.join(work, "profile"))
    try:
        browser.open(served.url + "/")
        state = lambda: browser.js("typeof lastState === 'undefined' ? null : lastState")
        wait_for("the page's first state", lambda: (state() or {}).get("t", 0) > 0.5, 30)
        wait_for("the first frame", lambda: browser.js(FRAME_MEAN), 10)
        if browser.js("document.querySelectorAll('#settings input').length") < 10:
            raise AssertionError("the page has not made the settings' sliders")

        # A slider moved: the state in force and the frame follow, within a pass of the host.
        before = wait_for("a frame loaded", lambda: browser.js(FRAME_MEAN), 10)  # not one loading
        moved = time.monotonic()
        browser.js("""(() => { const s = document.getElementById('setting-brightness'); s.value = 250;
            s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); })()""")
        wait_for("brightness 250 in force", lambda: state()["settings"]["brightness"] == 250, 5, 0.005)
        latency_ms = (time.monotonic() - moved) * 1000
        story_text = wait_for("the change in the story",
                              lambda: "brightness 128 -> 250" in browser.js("document.getElementById('story').textContent"), 5)
        after = wait_for("a newer, brighter frame", lambda: (lambda f: f if f and f["seq"] > before["seq"] + 2 and f["mean"] > before["mean"] + 1 else None)(browser.js(FRAME_MEAN)), 10)
        print(f"slider to state in the page: {latency_ms:.0f} ms; frame mean {before['mean']:.1f} -> {after['mean']:.1f}")

        # Pause: time stands; step: one ISP step on, held again.
        browser.js("document.getElementById('pause').click()")
        held = wait_for("the pause", lambda: (lambda s: s if s["held"] else None)(state()), 5)
        time.sleep(0.6)
        if state()["t"] != held["t"]:
            raise AssertionError(f"time moved while paused: {held['t']} -> {state()['t']}")
        browser.js("document.getElementById('step').click()")
        stepped = wait_for("the step", lambda: (lambda s: s if s["held"] and s["t"] > held["t"] else None)(state()), 5)
        if not 0 < stepped["t"] - held["t"] <= 0.021 or stepped["steps"] != held["steps"] + 1:
            raise AssertionError(f"a step went from {held['t']} to {stepped['t']} s, ISP steps {held['steps']} -> {stepped['steps']}")
        print(f"paused at {held['t']:.2f} s, stepped to {stepped['t']:.2f} s (ISP steps {held['steps']} -> {stepped['steps']})")
        browser.js("document.getElementById('run').click()")
        browser.js("document.querySelector('#speeds button[data-speed=\"10\"]').click()")
        wait_for("speed 10", lambda: state()["speed"] == 10 and not state()["paused"], 5)
        browser.js("""(() => { const s = document.getElementById('sensor_temperature'); s.value = 90;
            s.dispatchEvent(new Event('change')); })()""")
        wait_for("the sensor at 90", lambda: state()["scene"]["sensor_temperature"] == 90, 5)
        time.sleep(1.5)

        # Save as scenario.
        browser.js("document.getElementById('save').click()")
        saved = wait_for("the saved scenario", lambda: browser.js("document.getElementById('saved').value"), 10)
        shot = browser.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(os.path.join(out_dir, "console.png"), "wb") as f:
            f.write(base64.b64decode(shot))
    finally:
        browser.close()
        code = served.stop()
    if code != 130:
        raise AssertionError(f"ispctl-sim --serve: exit status {code} after Ctrl-C, not 130")

    # The saved session replays to the same story.
    path = os.path.join(out_dir, "session.yaml")
    with open(path, "w") as f:
        f.write(saved)
    duration = next(float(l.split(":", 1)[1]) for l in saved.splitlines() if l.startswith("duration:"))
    replay = subprocess.run([sim, path, "--speed", "max"], capture_output=True, text=True, errors="replace", timeout=120)
    if replay.returncode != 0:
        raise AssertionError(f"ispctl-sim {path}: exit status {replay.returncode}\n{replay.stdout}{replay.stderr}")
    live, again = story(served.lines, duration), story(replay.stdout.splitlines(), duration)
    if live != again:
        first = next(i for i, (a, b) in enumerate(zip(live + [""], again + [""])) if a != b)
        raise AssertionError(f"the replay's story differs at line {first}:\n  live:   {(live + [''])[first]}\n  replay: {(again + [''])[first]}")
    for needed in ("brightness 128 -> 250", "sensor_temperature -> 90"):
        if not any(needed in l for l in again):
            raise AssertionError(f"the replay's story lacks '{needed}'")
    print(f"saved session ({duration:.2f} s) replays to the same story: {len(live)} lines; screenshot {out_dir}/console.png")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
