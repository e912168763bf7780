// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fuzz target: the virtual camera's scenario reader. Any text is read; a scenario it accepts must
// make sense to the timeline arithmetic (finite end, scene values at every instant, due events in
// order, no event after the end) and its source must hold none of what the reader refuses (a
// duplicate key, a quoted value left open at its line's end, an integer not in plain decimal, an
// on/off key with another word); a key given again must make it refused. Reading is repeatable,
// and an error names the file and a line of the text.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ispctl-sim/scenario/scenario.h"

namespace {

using namespace ispctl::vcam;

// Scenario files are a few kilobytes; longer inputs only slow the search down.
constexpr std::size_t kMaxInput = 16384;
constexpr int kSamples = 64;  // instants at which the scene is computed

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "scenario fuzzer: %s\n", what);
    std::abort();
}

void check_timeline(const Scenario &scenario) {
    const double end = scenario.end_time();
    if (!std::isfinite(end) || end < 0) broken("an accepted scenario has no finite end");
    const SceneTrack track(scenario);
    std::size_t next = 0;
    for (int i = 0; i <= kSamples; ++i) {
        const double t = end * i / kSamples;
        for (std::size_t q = 0; q < kQuantities; ++q) {
            const double v = track.value(static_cast<Quantity>(q), t);
            if (std::isnan(v)) broken("a scene value is not a number");
        }
        const std::size_t due = due_until(scenario.timeline, next, t);
        if (due < next || due > scenario.timeline.size()) broken("due events went backwards");
        next = due;
    }
    for (const Event &e : scenario.timeline) {
        if (scenario.duration > 0 && e.at > scenario.duration)
            broken("an accepted event comes after the scenario's duration");
        for (const SettingValue &v : e.user)
            if (v.setting == nullptr || v.value < 0 || v.value > v.setting->max)
                broken("an accepted setting is out of its range");
    }
    for (const SettingValue &v : scenario.camera.settings)
        if (v.setting == nullptr || v.value < 0 || v.value > v.setting->max)
            broken("an accepted camera setting is out of its range");
}

bool decimal(const std::string &text) {
    const std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size()) return false;
    if (text[i] == '0') return i + 1 == text.size();
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool one_of(const std::vector<NamedValue> &names, const std::string &text) {
    return std::any_of(names.begin(), names.end(),
                       [&](const NamedValue &n) { return text == n.name; });
}

// Whether an accepted value of this key is written as the reader allows.
bool well_written(const std::string &key, const std::string &value) {
    static const std::set<std::string> integers = {"width", "height", "video_standard",
                                                   "times", "code",   "steps"};
    static const std::set<std::string> numbers = {"at",       "over",
                                                  "to",       "speed",
                                                  "duration", "light",
                                                  "kelvin",   "sensor_temperature"};
    if (const SettingInfo *s = find_setting(key))
        return decimal(value) || one_of(words(s->words), value);
    if (key == "day_night") return decimal(value) || value == "day" || value == "night";
    if (key == "sync" || key == "bad_picture" || key == "ircut")
        return decimal(value) || one_of(on_off_words(), value);
    if (integers.count(key) != 0) return decimal(value);
    if (numbers.count(key) != 0 && !value.empty() &&
        (value[0] == '-' || value[0] == '+' || (value[0] >= '0' && value[0] <= '9'))) {
        const std::size_t i = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
        const bool leading_zero =
            value.size() > i + 1 && value[i] == '0' && value[i + 1] >= '0' && value[i + 1] <= '9';
        return !leading_zero && value.find_first_of("xXpP") == std::string::npos;
    }
    return true;
}

// The source of an accepted scenario, walked on its own: what the reader must have refused.
void check_source(const YAML::Node &node, std::string_view text) {
    if (node.IsScalar()) {
        const std::size_t at = static_cast<std::size_t>(node.Mark().pos);
        if (node.Tag() == "!" && at < text.size() && (text[at] == '"' || text[at] == '\'')) {
            const std::size_t line_end = std::min(text.find('\n', at), text.size());
            if (text.substr(at + 1, line_end - at - 1).find(text[at]) == std::string_view::npos)
                broken("an accepted quoted value does not close on its line");
        }
    } else if (node.IsSequence()) {
        for (const YAML::Node &item : node) check_source(item, text);
    } else if (node.IsMap()) {
        std::set<std::string> keys;
        for (const auto &entry : node) {
            if (entry.first.IsScalar()) {
                const std::string key = entry.first.Scalar();
                if (!keys.insert(key).second) broken("an accepted mapping has a key twice");
                if (entry.second.IsScalar() && !well_written(key, entry.second.Scalar()))
                    broken("an accepted value is not written as the reader allows");
            }
            check_source(entry.first, text);
            check_source(entry.second, text);
        }
    }
}

// "fuzz.yaml:N: " with N a line of the text (or the one after its end), or "fuzz.yaml: ".
void check_error(const std::string &error, std::string_view text) {
    const std::string prefix = "fuzz.yaml:";
    if (error.rfind(prefix, 0) != 0) broken("an error message does not name the file");
    std::size_t i = prefix.size();
    std::size_t line = 0, digits = 0;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9' && digits < 9) {
        line = line * 10 + static_cast<std::size_t>(error[i] - '0');
        ++i;
        ++digits;
    }
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (digits == 0 || line < 1 || line > lines + 1 || error.compare(i, 2, ": ") != 0)
        broken("an error message does not name a line of the text");
}

// Accepted faults name a platform import and can fail; accepted checks can hold.
void check_checks(const ispctl::vcam::Scenario &scenario) {
    using namespace ispctl::vcam;
    std::vector<const PlatformFailure *> failures;
    std::vector<const Expectation *> checks;
    for (const PlatformFailure &f : scenario.platform_failures) failures.push_back(&f);
    for (const Expectation &e : scenario.expect) checks.push_back(&e);
    for (const Event &e : scenario.timeline) {
        for (const PlatformFailure &f : e.platform_failures) failures.push_back(&f);
        for (const Expectation &x : e.expect) checks.push_back(&x);
    }
    for (const PlatformFailure *f : failures)
        if (!is_platform_import(f->call) || f->code == 0 || f->times == 0 || f->after < 0)
            broken("an accepted platform failure cannot happen");
    for (const Expectation *e : checks)
        if ((e->count.min && e->count.max && *e->count.min > *e->count.max) ||
            (e->within && !(*e->within >= 0)))
            broken("an accepted expectation can never hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput) return -1;  // not kept in the corpus
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const ReadResult result = read_scenario(text, "fuzz.yaml");
    const ReadResult again = read_scenario(text, "fuzz.yaml");
    if (result.scenario.has_value() != again.scenario.has_value() || result.error != again.error)
        broken("reading the same text twice gave different results");
    if (!result.scenario) {
        check_error(result.error, text);
        return 0;
    }
    check_timeline(*result.scenario);
    check_checks(*result.scenario);
    const YAML::Node root = YAML::Load(std::string(text));
    check_source(root, text);
    // The first key given once more, at the end: now a duplicate, so the text must be refused.
    const bool plain_text = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= ' ' && c <= '~') || c == '\n' || c == '\t' || c == '\r';
    });
    if (plain_text && root.IsMap() && root.begin() != root.end() &&
        root.begin()->first.IsScalar()) {
        const std::string key = root.begin()->first.Scalar();
        if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || c == '_';
            })) {
            const std::string twice = std::string(text) + "\n" + key + ": 1\n";
            if (read_scenario(twice, "fuzz.yaml").scenario)
                broken("a key given twice was accepted");
        }
    }
    return 0;
}
