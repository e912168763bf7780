// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's page: the live stream drawn, the controls sent. Plain JavaScript, no library.
"use strict";

const token = document.querySelector('meta[name="console-token"]').content;
const $ = (id) => document.getElementById(id);
let lastState = null;
let frameSeq = -1;
let chartSeq = -1;
let storyNext = 0;
let frameLoading = false;
let currentRun = 1;

function say(text) { $("message").textContent = text; }

// A change: JSON to a POST, with the page's token; the server's refusal is shown.
async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Console-Token": token },
    body: JSON.stringify(body),
  });
  if (!response.ok) {
    say((await response.text()).trim());
    return null;
  }
  say("");
  return response;
}

const control = (event) => post("/api/control", event);

function row(table, key, value) {
  const tbody = table.tBodies[0];
  let tr = tbody.querySelector(`tr[data-key="${key}"]`);
  if (!tr) {
    tr = tbody.insertRow();
    tr.dataset.key = key;
    tr.insertCell().textContent = key;
    tr.insertCell();
  }
  const cell = tr.cells[1];
  if (cell.textContent !== value) {
    cell.textContent = value;
    cell.classList.add("changed");
    setTimeout(() => cell.classList.remove("changed"), 800);
  }
}

const fixed = (v, n) => Number(v).toFixed(n);

function drawState(s) {
  lastState = s;
  $("clock").textContent = `t = ${fixed(s.t, 2)} s`;
  const end = Math.max(s.end || 0, s.t);
  $("scrubber").max = end;
  $("scrubber-end").textContent = fixed(end, 1);
  if (document.activeElement !== $("scrubber")) {
    $("scrubber").value = s.t;
    $("scrubber-value").textContent = `${fixed(s.t, 1)} s`;
  }
  $("run-state").textContent = s.over ? "ended" : s.seeking ? "seeking" : s.held ? "paused" : s.paused ? "stepping" : "running";
  document.querySelectorAll("#speeds button").forEach((b) =>
    b.classList.toggle("active", String(s.speed) === b.dataset.speed));
  const t = $("state");
  row(t, "parameter set", `kind ${s.set_kind} (${s.set_name})`);
  row(t, "ISP steps", `${s.steps} (${s.failures} failed), ${s.resets} resets`);
  row(t, "AE", `target ${s.ae.luma_target}, luma ${fixed(s.ae.luma, 1)}`);
  row(t, "exposure", `${s.ae.integration} lines`);
  row(t, "gains", `sensor ${fixed(s.ae.sensor_gain, 2)}x, ISP ${fixed(s.ae.isp_gain, 2)}x, total ${s.ae.total_gain}`);
  row(t, "white balance", `${s.wb.mode}, R ${s.wb.gains[0]} G ${s.wb.gains[1]} B ${s.wb.gains[2]}`);
  row(t, "scene", `light ${s.scene.light.toPrecision(3)}, ${s.scene.kelvin} K`);
  row(t, "temperature", `${s.scene.sensor_temperature} °C`);
  row(t, "day/night", `${s.scene.day_night === 0 ? "day" : s.scene.day_night === 1 ? "night" : s.scene.day_night}, IR-cut ${s.scene.ircut ? "on" : "off"}`);
  row(t, "noise reduction", `2D ${s.nr.nr2d ? "on" : "off"} ${s.nr.nr2d_strength}, 3D ${s.nr.nr3d ? "on" : "off"} ${s.nr.nr3d_strength}`);
  row(t, "tone curve", s.tone_curve ? "on" : "off");
  row(t, "orientation", `mirror ${s.orientation.mirror}, flip ${s.orientation.flip}`);
  row(t, "last load", s.last_switch || "none");
  row(t, "last failure", s.last_fault || "none");
  row(t, "controls turned", String(s.controls));
  const loads = $("loads");
  for (const l of s.loads) row(loads, l.loader, `${l.ok} loaded${l.failed ? `, ${l.failed} failed` : ""} (${l.set})`);
  for (const [key, value] of Object.entries(s.settings)) {
    const input = $(`setting-${key}`);
    if (input && document.activeElement !== input) {
      input.value = value;
      $(`setting-${key}-value`).textContent = value;
    }
  }
  // The scene's controls follow the scene in force, unless one is being turned.
  const follow = (id, value, shown) => {
    if (document.activeElement === $(id)) return;
    $(id).value = value;
    if ($(`${id}-value`)) $(`${id}-value`).textContent = shown;
  };
  follow("light", Math.log10(Math.max(s.scene.light, 1e-4)), s.scene.light.toPrecision(3));
  follow("kelvin", s.scene.kelvin, s.scene.kelvin);
  follow("sensor_temperature", s.scene.sensor_temperature, s.scene.sensor_temperature);
  if (s.scene.day_night === 0 || s.scene.day_night === 1) follow("day_night", s.scene.day_night ? "night" : "day");
  follow("ircut", s.scene.ircut ? "on" : "off");
}

// The frame of the latest state, ten times a second at most (each is rendered for the page).
function refreshFrame() {
  if (!lastState || lastState.seq === frameSeq || frameLoading) return;
  frameSeq = lastState.seq;
  frameLoading = true;
  const img = $("frame");
  const seq = frameSeq;
  img.onload = img.onerror = () => { frameLoading = false; img.dataset.seq = String(seq); };
  img.src = `/frame.png?seq=${seq}`;
}
setInterval(refreshFrame, 100);

function drawStory(first, lines) {
  if (!lines.length) return;
  const story = $("story");
  const atEnd = story.scrollTop + story.clientHeight >= story.scrollHeight - 4;
  if (first > storyNext) story.textContent += `... ${first - storyNext} lines not kept\n`;
  const skip = Math.max(0, storyNext - first);
  story.textContent += lines.slice(skip).join("\n") + (lines.length > skip ? "\n" : "");
  storyNext = first + lines.length;
  if (atEnd) story.scrollTop = story.scrollHeight;
}

function listen() {
  const events = new EventSource("/api/events");
  events.onmessage = (e) => {
    const m = JSON.parse(e.data);
    if (m.state && m.state.run !== undefined && m.state.run !== currentRun) {
      currentRun = m.state.run;  // a run begun again: its story from its start
      $("story").textContent = "";
      storyNext = 0;
    }
    drawStory(m.story_first, m.story);
    if (m.state && m.state.seq !== undefined) drawState(m.state);
    if (m.chart_seq !== chartSeq && m.chart_seq > 0) {
      chartSeq = m.chart_seq;
      $("chart").src = `/chart.svg?seq=${m.chart_seq}`;
    }
  };
  events.onerror = () => { if (lastState && lastState.over) events.close(); };
}

// Every picture setting: a slider of 0..max, sent when let go.
async function buildSettings() {
  const info = await (await fetch("/api/settings")).json();
  const box = $("settings");
  for (const s of info.settings) {
    const label = document.createElement("label");
    const words = Object.keys(s.words).length ? ` (${Object.entries(s.words).map(([w, v]) => `${v} ${w}`).join(", ")})` : "";
    label.title = `applied by ${s.applied_by}${words}`;
    const name = document.createElement("span");
    name.textContent = s.key;
    const input = document.createElement("input");
    input.type = "range";
    input.min = 0;
    input.max = s.max;
    input.id = `setting-${s.key}`;
    const value = document.createElement("output");
    value.id = `setting-${s.key}-value`;
    input.addEventListener("input", () => { value.textContent = input.value; });
    input.addEventListener("change", () => control({ set: { [s.key]: Number(input.value) } }));
    label.append(name, input, value);
    box.append(label);
  }
  for (const l of info.loaders) {
    const o = document.createElement("option");
    o.value = l.name;
    o.textContent = `${l.name} (${l.set})`;
    $("loader").append(o);
  }
}

function wire() {
  const lightValue = () => Number(Math.pow(10, Number($("light").value)).toPrecision(3));
  $("light").addEventListener("input", () => { $("light-value").textContent = lightValue(); });
  $("light").addEventListener("change", () => control({ scene: { light: lightValue() } }));
  for (const q of ["kelvin", "sensor_temperature"]) {
    $(q).addEventListener("input", () => { $(`${q}-value`).textContent = $(q).value; });
    $(q).addEventListener("change", () => control({ scene: { [q]: Number($(q).value) } }));
  }
  for (const q of ["day_night", "ircut"])
    $(q).addEventListener("change", () => control({ scene: { [q]: $(q).value } }));
  $("apply-resolution").addEventListener("click", () => {
    const [width, height] = $("resolution").value.split("x").map(Number);
    control({ resolution: { width, height } });
  });
  $("fail-loader").addEventListener("click", () =>
    control({ loader_failure: { loader: $("loader").value, times: Number($("loader-times").value) } }));
  $("fail-isp").addEventListener("click", () =>
    control({ isp_failures: { steps: Number($("isp-steps").value), bad_picture: true } }));
  $("fail-call").addEventListener("click", () =>
    control({ platform_failure: { call: $("pf-call").value, code: Number($("pf-code").value), times: Number($("pf-times").value) } }));
  $("set-timing").addEventListener("click", () =>
    control({ timing: { [$("timing-call").value]: $("timing-duration").value } }));
  for (const action of ["pause", "run", "step", "next"])
    $(action).addEventListener("click", () => post("/api/time", { action }));
  document.querySelectorAll("#speeds button").forEach((b) =>
    b.addEventListener("click", () => post("/api/speed", { speed: b.dataset.speed === "max" ? "max" : Number(b.dataset.speed) })));
  $("scrubber").addEventListener("input", () => { $("scrubber-value").textContent = `${fixed($("scrubber").value, 1)} s`; });
  $("scrubber").addEventListener("change", () => post("/api/seek", { t: Number($("scrubber").value) }));
  $("scenario-file").addEventListener("change", async () => {
    const file = $("scenario-file").files[0];
    if (file) await post("/api/load", { scenario: await file.text() });
  });
  $("save").addEventListener("click", async () => {
    const response = await post("/api/save", {});
    if (!response) return;
    const text = await response.text();
    $("saved").value = text;
    $("saved-link").href = URL.createObjectURL(new Blob([text], { type: "application/yaml" }));
    $("saved-panel").hidden = false;
  });
}

buildSettings().then(() => { wire(); listen(); });
