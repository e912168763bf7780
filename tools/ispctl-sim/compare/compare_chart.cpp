// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The charts of two compared runs: each file made back into a run record (a recording as a replay
// reads it, a metadata file from its step and event lines) and drawn by the run chart, both on the
// time axis of the longer run.
#include "tools/ispctl-sim/compare/compare_chart.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "recording/format.h"
#include "recording/reader/recording.h"
#include "recording/reader/run_of_recording.h"
#include "support/checked_files.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/compare/compare.h"
#include "tools/ispctl-sim/outputs/report_svg.h"

namespace ispctl::vcam {
namespace {

using json = nlohmann::json;

std::int64_t microseconds(double seconds) { return std::llround(seconds * 1e6); }

std::optional<double> number_at(const json &j, const char *object, const char *key) {
    if (!j.contains(object) || !j[object].is_object()) return std::nullopt;
    const json &o = j[object];
    if (!o.contains(key) || !o[key].is_number()) return std::nullopt;
    return o[key].get<double>();
}

std::optional<base::EventKind> event_kind(const std::string &name) {
    for (int k = 0; k <= static_cast<int>(base::EventKind::Gap); ++k)
        if (name == base::event_kind_name(static_cast<base::EventKind>(k)))
            return static_cast<base::EventKind>(k);
    return std::nullopt;
}

// A metadata file's run: what the chart draws of its step and event lines. False with *why at the
// first line that is neither.
bool run_of_metadata(const std::vector<unsigned char> &bytes, base::Run *run, std::string *why) {
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty()) continue;
        const json j = json::parse(line, nullptr, false);
        const bool timed = j.is_object() && j.contains("t") && j["t"].is_number() &&
                           j.contains("type") && j["type"].is_string();
        const std::string type = timed ? j["type"].get<std::string>() : "";
        const std::optional<base::EventKind> kind =
            type == "event" && j.contains("kind") && j["kind"].is_string()
                ? event_kind(j["kind"].get<std::string>())
                : std::nullopt;
        if (type == "frame")
            continue;  // the picture model's statistics: the chart has no lane for them
        if (type != "step" && !kind) {
            *why = "line " + std::to_string(number) +
                   " is no metadata line (a step, an event or a frame)";
            return false;
        }
        const std::int64_t t_us = microseconds(j["t"].get<double>());
        run->end_us = std::max(run->end_us, t_us);
        if (kind) {
            base::RunEvent e;
            e.t_us = t_us;
            e.kind = *kind;
            if (j.contains("text") && j["text"].is_string()) e.text = j["text"].get<std::string>();
            if (j.contains("name") && j["name"].is_string()) e.name = j["name"].get<std::string>();
            if (j.contains("result") && j["result"].is_number_integer())
                e.result = j["result"].get<int>();
            run->events.push_back(std::move(e));
            continue;
        }
        base::StepSample s;
        s.t_us = t_us;
        s.light = number_at(j, "scene", "light");
        s.sensor_temperature = number_at(j, "scene", "sensor_temperature");
        if (j.contains("scene") && j["scene"].is_object() && j["scene"].contains("day_night")) {
            const json &d = j["scene"]["day_night"];
            s.day_night = d == "night" ? 1 : d.is_number_integer() ? d.get<int>() : 0;
        }
        if (const std::optional<double> kind_of_set = number_at(j, "set", "kind"))
            s.set_kind = static_cast<int>(*kind_of_set);
        if (const std::optional<double> g = number_at(j, "gain", "sensor"))
            s.sensor_gain = static_cast<std::uint32_t>(std::lround(*g * 64));
        if (const std::optional<double> g = number_at(j, "gain", "isp"))
            s.isp_gain = static_cast<std::uint32_t>(std::lround(*g * 64));
        run->samples.push_back(std::move(s));
    }
    return true;
}

// One of the two files as a run; false with *why when it is neither kind, or not of the kind
// *recording says when that is set (which it then is).
bool run_of_file(const std::string &path, std::optional<bool> *recording, base::Run *run,
                 std::string *why) {
    std::vector<unsigned char> bytes;
    support::ReadProblem problem;
    if (!support::read_file(path, recording::kMaxRecordingBytes, &bytes, &problem)) {
        *why = "cannot be read: " + problem.text();
        return false;
    }
    const bool is_recording =
        bytes.size() >= sizeof recording::kMagic &&
        std::memcmp(bytes.data(), recording::kMagic, sizeof recording::kMagic) == 0;
    if (*recording && **recording != is_recording) {
        *why = std::string("is ") + (is_recording ? "a recording" : "metadata") +
               ", the other is not: compare two of a kind";
        return false;
    }
    *recording = is_recording;
    if (!is_recording) {
        if (run_of_metadata(bytes, run, why)) return true;
        *why = "is neither a recording nor metadata: " + *why;
        return false;
    }
    const recording::Recording r = recording::read_recording(bytes.data(), bytes.size());
    if (!r.valid || r.calls.empty()) {
        *why = "is no readable recording: " +
               (r.valid ? std::string("it holds no whole record") : r.error);
        return false;
    }
    *run = recording::run_of_recording(r);
    return true;
}

}  // namespace

int write_compare_chart(const std::string &a, const std::string &b, const std::string &svg_path,
                        std::FILE *err) {
    std::optional<bool> recording;
    base::Run runs[2];
    std::string why;
    for (int i = 0; i < 2; ++i)
        if (!run_of_file(i == 0 ? a : b, &recording, &runs[i], &why)) {
            std::fprintf(err, "ispctl-sim: --compare --report: %s %s\n", (i == 0 ? a : b).c_str(),
                         why.c_str());
            return kCompareBadFile;
        }
    const bool written = write_output(svg_path, err, [&](std::ostream &out) {
        write_aligned_report_svg(out, "A: " + a, runs[0], "B: " + b, runs[1]);
    });
    return written ? 0 : kExitOutputFailed;
}

}  // namespace ispctl::vcam
