// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The points of a sweep. A value is read by the scenario reader itself, from a one-line
// scenario that sets only that key, so that a sweep takes exactly what a scenario file takes.
#include "tools/ispctl-sim/sweep/points.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

#include "tools/ispctl-sim/scenario/yaml_values.h"

namespace ispctl::vcam::sweep {
namespace {

// Turns the text of a sweep option into axes, the axes into a grid of points, and a point into
// changes to a scenario. parse_axis checks only the key and the splitting; a value is not judged
// until apply_point hands it to apply_one, which reads it through a small YAML text and copies the
// one resulting field. The key lists here steer both known_key and yaml_of, and each key in them
// also needs its branch in apply_one. point_text and point_tag render the same point for people
// and for file names.
const char *const kSceneKeys[] = {"light", "kelvin", "sensor_temperature", "day_night", "ircut"};
const char *const kCameraKeys[] = {"width", "height", "video_standard"};
const char *const kScenarioKeys[] = {"speed", "duration"};
constexpr const char *kParamFile = "param-file";

// The array's length is deduced, so a list can grow without a count to update. The comparison is
// by content, as key is a std::string.
template <std::size_t N>
bool one_of(const std::string &key, const char *const (&keys)[N]) {
    return std::any_of(std::begin(keys), std::end(keys), [&](const char *k) { return key == k; });
}

bool known_key(const std::string &key) {
    return key == kParamFile || find_setting(key) != nullptr || one_of(key, kSceneKeys) ||
           one_of(key, kCameraKeys) || one_of(key, kScenarioKeys);
}

// The YAML that sets key to value and nothing else.
std::string yaml_of(const std::string &key, const std::string &value) {
    // Settings are tried first here and in apply_one; the two must agree on the order, or a value
    // would be read from a place the YAML did not set.
    if (find_setting(key) != nullptr) return "camera: {settings: {" + key + ": " + value + "}}\n";
    if (one_of(key, kSceneKeys)) return "scene: {" + key + ": " + value + "}\n";
    if (one_of(key, kCameraKeys)) return "camera: {" + key + ": " + value + "}\n";
    // Top-level keys, speed and duration, end up here; param-file does not, since apply_point
    // takes it out beforehand.
    return key + ": " + value + "\n";
}

std::string apply_one(const std::string &key, const std::string &value, Scenario *s) {
    // A value is one plain scalar: no flow collection or second key can ride in on it.
    if (value.empty() || value.find_first_of("{}[]:#\n,") != std::string::npos)
        return "--sweep " + key + "=" + value + ": not a single value";
    const ReadResult read = read_scenario(yaml_of(key, value), "--sweep " + key + "=" + value);
    // Drops the line number, which means nothing for a one-line text: "X:1: why" becomes "X: why".
    // The value cannot contain the marker itself, as colons were refused above.
    if (!read.scenario) {
        const std::size_t colon = read.error.find(":1: ");
        return colon == std::string::npos
                   ? read.error
                   : read.error.substr(0, colon) + ": " + read.error.substr(colon + 4);
    }
    const Scenario &one = *read.scenario;
    if (const SettingInfo *setting = find_setting(key)) {
        // The YAML sets a single setting, so it is the first entry.
        const int v = one.camera.settings.at(0).value;
        auto &settings = s->camera.settings;
        // A setting the scenario already has is overwritten in place, so it does not appear twice
        // in the list.
        const auto it = std::find_if(settings.begin(), settings.end(),
                                     [&](const SettingValue &sv) { return sv.setting == setting; });
        if (it == settings.end())
            settings.push_back({setting, v});
        else
            it->value = v;
    } else if (key == "light") {
        // Here and below just the swept field is copied. Assigning the whole scene or camera would
        // replace the scenario's other values with those of the one-line text.
        s->scene.light = one.scene.light;
    } else if (key == "kelvin") {
        s->scene.kelvin = one.scene.kelvin;
    } else if (key == "sensor_temperature") {
        s->scene.sensor_temperature = one.scene.sensor_temperature;
    } else if (key == "day_night") {
        s->scene.day_night = one.scene.day_night;
    } else if (key == "ircut") {
        s->scene.ircut = one.scene.ircut;
    } else if (key == "width") {
        s->camera.width = one.camera.width;
    } else if (key == "height") {
        s->camera.height = one.camera.height;
    } else if (key == "video_standard") {
        s->camera.video_standard = one.camera.video_standard;
    } else if (key == "speed") {
        s->speed = one.speed;
    } else if (key == "duration") {
        s->duration = one.duration;
    }
    return {};
}

}  // namespace

std::optional<Axis> parse_axis(const std::string &text, std::string *error) {
    // The first equals sign splits, so a value may hold more of them: "param-file=a=b.bin" gives
    // the value "a=b.bin".
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        *error = "--sweep " + text + ": not KEY=V1,V2,...";
        return std::nullopt;
    }
    Axis axis;
    axis.key = text.substr(0, equals);
    if (!known_key(axis.key)) {
        // Gathers the accepted keys as candidates for the spelling hint.
        std::vector<const char *> keys = {kParamFile};
        for (const SettingInfo &info : settings()) keys.push_back(info.key);
        keys.insert(keys.end(), std::begin(kSceneKeys), std::end(kSceneKeys));
        keys.insert(keys.end(), std::begin(kCameraKeys), std::end(kCameraKeys));
        keys.insert(keys.end(), std::begin(kScenarioKeys), std::end(kScenarioKeys));
        *error = "--sweep " + text + ": " + axis.key +
                 " is not a setting (see --list-settings), a scene value (light, kelvin, "
                 "sensor_temperature, day_night, ircut), a scenario value (speed, duration, width, "
                 "height, video_standard) or param-file" +
                 yaml::did_you_mean(axis.key, keys);
        return std::nullopt;
    }
    const std::string values = text.substr(equals + 1);
    // For "1,2" the first pass takes "1" and moves from to 2; the second finds no comma, and
    // substr clips the huge count to the end, giving "2". Empty pieces, as in "1,,2", "1," or
    // nothing after the equals sign, are refused, so an axis that is returned has at least one
    // value.
    for (std::size_t from = 0;;) {
        const std::size_t comma = values.find(',', from);
        axis.values.push_back(values.substr(from, comma - from));
        if (axis.values.back().empty()) {
            *error = "--sweep " + text + ": an empty value";
            return std::nullopt;
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return axis;
}

std::vector<Point> grid(const std::vector<Axis> &axes) {
    // Starts from one empty point, so no axes still give one point, while an axis without values
    // would empty the grid. Each axis multiplies the count: 2 values and then 3 make 6 points.
    std::vector<Point> points{Point{}};
    for (const Axis &axis : axes) {
        std::vector<Point> next;
        for (const Point &p : points)
            for (const std::string &v : axis.values) {
                Point q = p;
                q.emplace_back(axis.key, v);
                next.push_back(std::move(q));
            }
        points = std::move(next);
    }
    return points;
}

std::string point_text(const Point &point) {
    std::string text;
    for (const auto &[key, value] : point) text += (text.empty() ? "" : ", ") + key + "=" + value;
    return text;
}

std::string point_tag(const Point &point) {
    std::string tag;
    for (const auto &[key, value] : point) {
        std::string v = value;
        // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        if (key == kParamFile) v = v.substr(v.rfind('/') + 1);
        std::string part = key + "=" + v;
        // The cast matters: isalnum is undefined for negative char values. A comma inside a part
        // becomes _, so commas in the tag only separate parts.
        for (char &c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::strchr("._=-+", c) != nullptr))
                c = '_';
        tag += (tag.empty() ? "" : ",") + part;
    }
    return tag;
}

std::string tagged_path(const std::string &path, const std::string &tag) {
    if (path.empty() || path == "-" || tag.empty()) return path;
    const std::size_t slash = path.rfind('/');
    // A dot counts as the start of an extension only inside the file name and not as its first
    // character. With tag t, "out.d/run" becomes "out.d/run.t", ".run" becomes ".run.t" and
    // "a.tar.gz" becomes "a.tar.t.gz".
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return path + "." + tag;
    return path.substr(0, dot) + "." + tag + path.substr(dot);
}

// Stops at the first value that fails, with the earlier ones already applied, so the scenario
// should not be used after an error. If a key occurs twice, the later value wins.
std::string apply_point(const Point &point, Scenario *scenario, std::string *param_file) {
    for (const auto &[key, value] : point) {
        // A file path goes round apply_one and its ban on characters such as colons. *param_file
        // is left alone when the point has no such key.
        if (key == kParamFile) {
            *param_file = value;
            continue;
        }
        if (const std::string why = apply_one(key, value, scenario); !why.empty()) return why;
    }
    return {};
}

}  // namespace ispctl::vcam::sweep
