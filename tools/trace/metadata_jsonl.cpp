// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The per-step metadata writer: one JSON object per line, samples, events and frames merged by
// time.
#include "tools/trace/metadata_jsonl.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ispctl::trace {
namespace {

using json = nlohmann::ordered_json;

// The subtraction is done on signed integers before the division, so a time before the origin
// comes out negative: with origin_us 2000000, 3500000 gives 1.5 and 1500000 gives -0.5.
double seconds(const base::Run &run, std::int64_t us) {
    return static_cast<double>(us - run.origin_us) / 1e6;
}

// A value the sample lacks gets no key at all, so a reader can tell unknown from zero. The nested
// groups are filled first and attached only when something went in, which keeps empty objects out
// of the line.
json step_line(const base::Run &run, const base::StepSample &s) {
    json j = {{"type", "step"}, {"t", seconds(run, s.t_us)}, {"step", s.step}};
    json scene = json::object();
    if (s.light) scene["light"] = *s.light;
    if (s.kelvin) scene["kelvin"] = *s.kelvin;
    if (s.sensor_temperature) scene["sensor_temperature"] = *s.sensor_temperature;
    // A status other than 0 or 1 is written as its number. The json() wrappers give the branches
    // one common type, which the conditional operator needs.
    if (s.day_night)
        scene["day_night"] = *s.day_night == 0   ? json("day")
                             : *s.day_night == 1 ? json("night")
                                                 : json(*s.day_night);
    if (s.ircut) scene["ircut"] = *s.ircut != 0 ? "on" : "off";
    if (!scene.empty()) j["scene"] = scene;
    if (s.exposure_lines) j["exposure_lines"] = *s.exposure_lines;
    json gain = json::object();
    // 64 stands for a gain of 1, so a stored 160 is written as 2.5.
    if (s.sensor_gain) gain["sensor"] = *s.sensor_gain / 64.0;
    if (s.isp_gain) gain["isp"] = *s.isp_gain / 64.0;
    if (s.total_gain) gain["total"] = *s.total_gain;
    // The product needs both factors: 160 and 256 give 2.5 * 4 = 10.
    if (s.sensor_gain && s.isp_gain)
        gain["light_level"] = *s.sensor_gain / 64.0 * (*s.isp_gain / 64.0);
    if (!gain.empty()) j["gain"] = gain;
    if (s.luma_target) j["luma_target"] = *s.luma_target;
    if (s.wb_gains) j["wb_gains"] = *s.wb_gains;
    if (s.set_kind) j["set"] = {{"kind", *s.set_kind}, {"name", base::set_kind_name(*s.set_kind)}};
    json noise = json::object();
    if (s.nr2d_strength) noise["nr2d"] = *s.nr2d_strength;
    if (s.nr3d_strength) noise["nr3d"] = *s.nr3d_strength;
    if (!noise.empty()) j["noise"] = noise;
    if (!s.picture.empty()) {
        json picture = json::object();
        for (const auto &[field, value] : s.picture) picture[field] = value;
        j["final"] = picture;
    }
    return j;
}

json event_line(const base::Run &run, const base::RunEvent &e) {
    json j = {{"type", "event"},
              {"t", seconds(run, e.t_us)},
              {"kind", base::event_kind_name(e.kind)},
              {"text", e.text}};
    if (!e.name.empty()) j["name"] = e.name;
    // This tests for presence, not value, so a result of 0 is still written.
    if (e.result) j["result"] = *e.result;
    if (!e.changes.empty()) {
        json changes = json::array();
        for (const base::SettingChange &c : e.changes)
            changes.push_back({{"setting", c.setting}, {"old", c.old_value}, {"new", c.new_value}});
        j["changes"] = changes;
    }
    return j;
}

// A frame's statistics, in a record of its own: {"type": "frame", "t", "why", "frame": {...}}.
json frame_line(const base::Run &run, const base::FrameSample &f) {
    // Scale sets the decimals kept: 12.3456 with 1e2 becomes 1235 / 100 = 12.35.
    const auto round = [](double v, double scale) { return std::round(v * scale) / scale; };
    json j = {{"type", "frame"}, {"t", seconds(run, f.t_us)}};
    if (!f.why.empty()) j["why"] = f.why;
    json stats = {{"mean_luma", round(f.mean_luma, 1e2)},
                  {"clipped", round(f.clipped, 1e5)},
                  {"chroma", round(f.chroma, 1e2)}};
    // Without targets these keys are absent, so a missing "mirrored" does not mean false.
    if (f.targets) {
        json greys = json::array();
        for (const auto &g : f.grey)
            greys.push_back({round(g[0], 1e2), round(g[1], 1e2), round(g[2], 1e2)});
        stats["grey"] = greys;
        stats["noise"] = round(f.noise, 1e3);
        stats["mirrored"] = f.mirrored;
        stats["flipped"] = f.flipped;
    }
    j["frame"] = stats;
    return j;
}

}  // namespace

// A three-way merge with one cursor per list. Nothing is sorted here, so each list must already be
// in time order.
void write_metadata_jsonl(std::ostream &out, const base::Run &run) {
    std::size_t s = 0, e = 0, f = 0;
    // Indent -1 keeps each object on one line. The replace handler substitutes invalid UTF-8 in
    // texts, where the default would throw.
    const auto put = [&](const json &j) {
        out << j.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    };
    while (s < run.samples.size() || e < run.events.size()) {
        // The end test comes first so that events[e] is never read past the end. On equal times
        // the sample goes before the event.
        const bool sample_first =
            e == run.events.size() ||
            (s < run.samples.size() && run.samples[s].t_us <= run.events[e].t_us);
        // The strict comparison holds back a frame of equal time: with a step, an event and a
        // frame all at 100, the frame comes last.
        const std::int64_t next_us = sample_first ? run.samples[s].t_us : run.events[e].t_us;
        // A frame after the step and the event of its moment: it shows them.
        while (f < run.frames.size() && run.frames[f].t_us < next_us)
            put(frame_line(run, run.frames[f++]));
        if (sample_first)
            put(step_line(run, run.samples[s++]));
        else
            put(event_line(run, run.events[e++]));
    }
    while (f < run.frames.size()) put(frame_line(run, run.frames[f++]));
}

}  // namespace ispctl::trace
