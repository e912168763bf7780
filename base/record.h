// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The one model of what the module did, shared by everything that observes it: a call between
// the module and its platform (or between the host and the module), and a run, the calls with
// their threads, the camera's state step by step and what happened. The simulator's journal is a
// list of these calls; the reader of a recording decodes a file into them; the virtual camera and
// the reader each make a run of them, which the checks, the comparison, the chart and the trace
// and metadata writers take. Plain data, with no dependency on where it came from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ispctl::base {

enum class Side { Platform, Host };  // the module called its platform; the host called the module
enum class Direction { In, Out, Result };

// The bytes of a record behind a pointer, as a recording keeps them: handed in, handed back, or
// behind the result.
struct Bytes {
    int arg = 0;  // argument index, or -1 for the bytes behind the result
    Direction direction = Direction::In;
    std::uint32_t offset = 0;  // where in the record they start
    std::vector<std::uint8_t> bytes;
};

// One call. Times are microseconds on the observer's one clock (the simulator's journal clock;
// a recording's time since it started, to the nanosecond).
struct Call {
    std::string fn;
    Side side = Side::Platform;
    std::uint32_t thread = 0;          // the calling thread (the simulator's thread number, or
                                       // the camera's kernel thread id)
    std::uint64_t begin = 0, end = 0;  // order numbers at entry and at return, one count over all
                                       // threads (a recording numbers entries only: end 0)
    double begin_us = 0, end_us = 0;   // at entry and at return
    bool returned = true;              // false: it had not returned when the record was taken
    std::vector<long long> args;       // scalar arguments, or the values behind pointers
    std::vector<Bytes> records;        // what a recording kept of the records behind pointers
    long long result = 0;
    bool injected = false;  // the result was an injected fault
    std::string text;       // the formatted line of a log service
    bool text_cut = false;  // the line was longer than the recording keeps
};

// A thread that made calls, with its role ("run loop", "adaptive worker", "settings watcher",
// "host", ...).
struct ThreadInfo {
    std::uint32_t id = 0;
    std::string name;
};

// The camera's state after one ISP step. A producer leaves out what it does not know.
struct StepSample {
    std::int64_t t_us = 0;
    std::uint64_t step = 0;  // ISP steps so far
    // The scene.
    std::optional<double> light, kelvin, sensor_temperature;
    std::optional<int> day_night;  // the host's status: 0 day, 1 night
    std::optional<int> ircut;
    // The ISP.
    std::optional<std::uint32_t> exposure_lines;
    std::optional<std::uint32_t> sensor_gain, isp_gain, total_gain;  // fixed point, 64 = 1x
    std::optional<unsigned> luma_target;
    std::optional<std::array<std::uint32_t, 3>> wb_gains;  // R, G, B
    std::optional<int> set_kind;  // the parameter set in force (the host's hex-file type)
    std::optional<unsigned> nr2d_strength, nr3d_strength;
    // The picture state by field, as a scenario's final: names the fields (names of static
    // storage), with the sensor's temperature register: for comparing tunings step by step.
    std::vector<std::pair<const char *, long long>> picture;
};

// A setting a user change moved, from what to what.
struct SettingChange {
    std::string setting;
    int old_value = 0, new_value = 0;
};

// Something that happened at one moment: "user" (a user change), "load" (a parameter-set load,
// with `name` the loader and `result`), "reset" (the ISP pipeline reset), "fault" (a fault
// injected or a failure burst), "note", "camera" (the host's own steps).
// What a run event is: a scenario's note, a user change, a change of the scene, of the camera
// (the capture resolution), an injected fault, a burst of failed ISP steps, a parameter-set load,
// an ISP pipeline reset.
enum class EventKind : std::uint8_t { Note, User, Scene, Camera, Fault, Isp, Load, Reset, Gap };

// The kind's name, as the trace and the metadata write it.
constexpr const char *event_kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::Note:
        return "note";
    case EventKind::User:
        return "user";
    case EventKind::Scene:
        return "scene";
    case EventKind::Camera:
        return "camera";
    case EventKind::Fault:
        return "fault";
    case EventKind::Isp:
        return "isp";
    case EventKind::Load:
        return "load";
    case EventKind::Reset:
        return "reset";
    case EventKind::Gap:
        return "gap";
    }
    return "?";
}

struct RunEvent {
    std::int64_t t_us = 0;
    std::optional<std::int64_t> end_us;  // when it ended, for one that lasts (a host call's return)
    EventKind kind = EventKind::Note;
    std::string text;
    std::string name;
    std::optional<int> result;
    std::uint32_t thread = 0;            // 0: the run as a whole
    std::vector<SettingChange> changes;  // a user change's settings
};

// What one frame of the virtual camera's picture model showed, measured on its pixels.
struct FrameSample {
    std::int64_t t_us = 0;
    std::string why;  // "" for a timed frame, else its moment's ("user", "night", "check", ...)
    double mean_luma = 0;  // 0..255
    double clipped = 0;    // the fraction of pixels with a channel at 255
    double chroma = 0;     // mean of each pixel's largest channel less its smallest
    bool targets = false;  // the test chart was found; the fields below hold only then
    bool mirrored = false, flipped = false;
    std::array<std::array<double, 3>, 6> grey{};  // R, G, B means of the chart's greys, white first
    double noise = 0;  // the standard deviation of luma on the chart's middle grey
};

// A run. Every time in it is in whole microseconds on one clock (a call's too: see whole_us);
// `origin_us` is time 0 of the run (scenario time 0).
struct Run {
    std::string name;
    std::int64_t origin_us = 0;
    std::int64_t end_us = 0;  // when it ended (0: not known)
    std::vector<ThreadInfo> threads;
    std::vector<Call> calls;          // in the order they began
    std::vector<StepSample> samples;  // in time order
    std::vector<RunEvent> events;     // in time order
    std::vector<FrameSample> frames;  // in time order; empty when no frames were taken
};

// A call's time as a run has it: the whole microseconds (a recording's nanoseconds cut off).
inline std::int64_t whole_us(double us) { return static_cast<std::int64_t>(us); }

}  // namespace ispctl::base
