// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera's scenario: the camera configuration, the starting scene and a timeline of
// events, as read from a YAML file; and the timeline arithmetic (ramps, due events).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ispctl-sim/scenario/checks.h"

namespace ispctl::vcam {

// ---- User picture settings: one SysInfo byte each, applied through one operation ----

// The operations of the host's table that apply a setting (slot numbers of IspDev).
enum class Slot : int {
    SetVideoInversion = 2,
    SetExposure = 4,
    SetAwb = 5,
    SetWdr = 6,
    SetBlc = 7,
    SetDnr = 9,
    SetSharpness = 12,
    SetBrightness = 13,
    SetContrast = 14,
    SetSaturation = 15,
};
const char *slot_name(Slot slot);

// Words a setting accepts besides its numbers.
enum class Words {
    None,
    Mode,    // auto = 0, manual = 1
    Switch,  // the on/off words (on_off_words()): on = 1, off = 0
};

struct SettingInfo {
    const char *key;     // the name in scenario files
    std::size_t offset;  // the SysInfo byte
    int max;             // values 0..max
    Slot slot;           // the table operation that applies it
    Words words = Words::None;
};
// Every setting a scenario can change, in SysInfo order.
const std::vector<SettingInfo> &settings();
const SettingInfo *find_setting(std::string_view key);

struct NamedValue {
    const char *name;
    int value;
};
// The words of one kind, and the one set of on/off words every on/off key takes.
const std::vector<NamedValue> &words(Words kind);
inline const std::vector<NamedValue> &on_off_words() { return words(Words::Switch); }

// ---- Scene: what the simulated sensor sees and what the host reports ----

enum class Quantity { Light, Kelvin, SensorTemperature };
inline constexpr std::size_t kQuantities = 3;
const char *quantity_key(Quantity q);

struct Scene {
    double light = 1.0;  // relative light level: 1 = a bright day, 0.01 = night
    double kelvin = 5500;
    double sensor_temperature = 45;
    int day_night = 0;  // the host's day/night status: 0 day, 1 night, other neither
    int ircut = 0;      // IR-cut / smart-LED state: 0 off, 1 on
};

// ---- The camera configuration the host starts with ----

struct SettingValue {
    const SettingInfo *setting;
    int value;
};

struct Camera {
    std::uint16_t width = 1920, height = 1080;
    int video_standard = 0;              // SysInfo imagesource: 1 selects the 25 fps variant
    std::vector<SettingValue> settings;  // on top of default_setting_value's values
};

// SysInfo values of every setting before a scenario's own.
int default_setting_value(const SettingInfo &setting);

// ---- Timeline events ----

struct SceneChange {
    Quantity quantity;
    double to;
    double over = 0;  // seconds; 0 = at once
};

struct LoaderFailure {
    std::string loader;  // one of the host's eight parameter-set loaders
    int times = 1;       // the next `times` calls fail; < 0 = until the end
    int code = -1;
};

struct IspFailures {
    int steps = 8;            // this many ISP steps in a row fail
    bool bad_picture = true;  // and the picture-size check asks for recovery after each
};

struct Event {
    double at = 0;  // scenario seconds
    int line = 0;   // in the scenario file
    std::string note;
    std::vector<SettingValue> user;  // user changes of picture settings
    std::vector<SceneChange> scene;
    std::optional<int> day_night;
    std::optional<int> ircut;
    std::optional<std::array<std::uint16_t, 2>> resolution;  // width, height
    std::vector<LoaderFailure> loader_failures;
    std::optional<IspFailures> isp_failures;
    bool sync = false;                 // QV_SyncImageParam
    std::optional<int> read_register;  // QV_Read_Sensor_Register_Func of this register
    std::vector<PlatformFailure> platform_failures;
    std::vector<CallTiming> timing;   // from this event on
    std::vector<Expectation> expect;  // checked from this event's time on
};

struct Scenario {
    std::string name;
    double speed = 1;     // scenario seconds per real second, unless the command line says
    double duration = 0;  // scenario seconds; 0 = two seconds after the last event
    Camera camera;
    Scene scene;
    // What the picture model's sensor looks at in place of its built-in test scene: a PNG
    // picture (taken as sRGB), relative to the scenario file's folder; "" for the built-in one.
    std::string scene_image;
    int scene_image_line = 0;
    std::vector<Event> timeline;
    std::vector<PlatformFailure> platform_failures;  // set up before the module is loaded
    std::vector<CallTiming> timing;                  // likewise
    std::vector<Expectation> expect;                 // checked over the whole run

    double end_time() const;
};

// The eight parameter-set loaders of the host, and what each loads.
struct LoaderInfo {
    const char *name;
    const char *set;  // e.g. "day, high temperature, low light"
    int kind;         // the hex-file type the host records after it
};
const std::vector<LoaderInfo> &loaders();
const LoaderInfo *find_loader(std::string_view name);

// ---- Reading ----

// A scenario file larger than this is refused before it is read.
inline constexpr std::size_t kMaxScenarioBytes = 4u << 20;

struct ReadResult {
    std::optional<Scenario> scenario;
    std::string error;  // "file:line: what is wrong", or "file: what" for the file as a whole
};
// Reads a scenario from YAML text; `file` names it in error messages. Besides the YAML syntax and
// the model's keys and ranges, it refuses a quoted value left open at the end of its line,
// duplicate keys, integers not written in plain decimal, events after `duration`, a second
// document and aliases.
ReadResult read_scenario(std::string_view text, std::string_view file);
// Reads a scenario file: a regular file of at most kMaxScenarioBytes.
ReadResult read_scenario_file(const std::string &path);

// The built-in scenario (scenarios/default.yaml, compiled in).
std::string_view default_scenario_text();

// ---- Timeline arithmetic ----

// The scene's continuous quantities over time: each change starts from the value in force when
// it begins and reaches its target after `over` seconds (light geometrically, the rest linearly).
class SceneTrack {
public:
    explicit SceneTrack(const Scenario &scenario);
    double value(Quantity q, double t) const;

private:
    struct Segment {
        double t0, v0, t1, v1;
    };
    std::array<std::vector<Segment>, kQuantities> segments_;
    std::array<double, kQuantities> initial_{};
};

// The index of the first event after time t (events [from, result) are due at t).
std::size_t due_until(const std::vector<Event> &timeline, std::size_t from, double t);

}  // namespace ispctl::vcam
