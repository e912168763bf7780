// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Reading scenario files (YAML) into the scenario model, with "file:line: what" errors, and the
// timeline arithmetic of ramps and due events.
#include "tools/ispctl-sim/scenario/scenario.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <utility>

#include "platform/sysinfo.h"
#include "support/checked_files.h"
#include "tools/ispctl-sim/scenario/yaml_values.h"

namespace ispctl::vcam {

namespace si = ispctl::sysinfo;

// ---- Settings, quantities, loaders ----

const char *slot_name(Slot slot) {
    // There is no default label, so a compiler that checks switches can warn when an enumerator is
    // added without a name here. The "?" after the switch catches a value outside the enumerators,
    // such as one made by a cast from int.
    switch (slot) {
    case Slot::SetVideoInversion:
        return "SetVideoInversion";
    case Slot::SetExposure:
        return "set_exposure";
    case Slot::SetAwb:
        return "set_awb";
    case Slot::SetWdr:
        return "set_wdr";
    case Slot::SetBlc:
        return "set_blc";
    case Slot::SetDnr:
        return "set_dnr";
    case Slot::SetSharpness:
        return "set_sharpness";
    case Slot::SetBrightness:
        return "set_brightness";
    case Slot::SetContrast:
        return "set_Contrast";
    case Slot::SetSaturation:
        return "set_Saturation";
    }
    return "?";
}

// Built once on first use and kept for the life of the program. SettingValue keeps pointers into
// this list, so its entries must not move or be rebuilt. Several settings share a slot: the three
// white-balance values and wb_mode all go through SetAwb.
const std::vector<SettingInfo> &settings() {
    static const std::vector<SettingInfo> list = {
        {"brightness", si::kBrightness, 255, Slot::SetBrightness},
        {"contrast", si::kContrast, 255, Slot::SetContrast},
        {"saturation", si::kSaturation, 255, Slot::SetSaturation},
        {"sharpness", si::kSharpness, 255, Slot::SetSharpness},
        {"exposure_gain", si::kExposureGain, 255, Slot::SetExposure},
        {"wb_mode", si::kWhiteBalanceMode, 255, Slot::SetAwb, Words::Mode},
        {"wb_red", si::kWhiteBalanceR, 255, Slot::SetAwb},
        {"wb_green", si::kWhiteBalanceG, 255, Slot::SetAwb},
        {"wb_blue", si::kWhiteBalanceB, 255, Slot::SetAwb},
        {"backlight", si::kBacklightControl, 255, Slot::SetBlc, Words::Switch},
        {"backlight_level", si::kBacklightLevel, 2, Slot::SetBlc},
        {"shutter", si::kElectronicShutter, 16, Slot::SetExposure},
        {"exposure_mode", si::kExposureMode, 255, Slot::SetExposure, Words::Mode},
        {"wdr", si::kWdrEnable, 255, Slot::SetWdr, Words::Switch},
        {"wdr_level", si::kWdrLevel, 5, Slot::SetWdr},
        {"nr_mode", si::kDnrMode, 3, Slot::SetDnr},
        {"nr_2d", si::kDnr2DStrength, 255, Slot::SetDnr},
        {"nr_3d", si::kDnr3DStrength, 255, Slot::SetDnr},
        {"orientation", si::kMirror, 3, Slot::SetVideoInversion},
    };
    return list;
}

// A linear search by exact, case-sensitive text. The pointer returned points into the static list,
// so callers may keep it; null means that no setting has this key.
const SettingInfo *find_setting(std::string_view key) {
    for (const SettingInfo &s : settings())
        if (key == s.key) return &s;
    return nullptr;
}

// Each kind returns a reference to a static list, which is why integer() can use one as a default
// argument. A new word must map to a value inside the range of the settings that use the list,
// because integer() returns a matched word's value without a range check.
const std::vector<NamedValue> &words(Words kind) {
    static const std::vector<NamedValue> none;
    static const std::vector<NamedValue> mode = {{"auto", 0}, {"manual", 1}};
    static const std::vector<NamedValue> on_off = {{"on", 1},    {"off", 0}, {"true", 1},
                                                   {"false", 0}, {"yes", 1}, {"no", 0}};
    switch (kind) {
    case Words::None:
        return none;
    case Words::Mode:
        return mode;
    case Words::Switch:
        return on_off;
    }
    return none;
}

int default_setting_value(const SettingInfo &setting) {
    switch (setting.offset) {
    case si::kBrightness:
    case si::kContrast:
    case si::kSaturation:
    case si::kSharpness:     // picture values: as tuned
    case si::kExposureGain:  // manual gain
    case si::kWhiteBalanceR:
    case si::kWhiteBalanceG:
    case si::kWhiteBalanceB:  // manual white-balance values
    case si::kDnr2DStrength:
    case si::kDnr3DStrength:  // noise-reduction strengths
        return 128;
    default:
        return 0;
    }
}

// The same word serves as the key looked up in a scene mapping and as the name of the quantity in
// error messages, so changing one here changes the file format.
const char *quantity_key(Quantity q) {
    switch (q) {
    case Quantity::Light:
        return "light";
    case Quantity::Kelvin:
        return "kelvin";
    case Quantity::SensorTemperature:
        return "sensor_temperature";
    }
    return "?";
}

// The last number adds 1 for low light and 2 for high temperature, so the set for both has 3. Day
// and night loaders of the same conditions share a number.
const std::vector<LoaderInfo> &loaders() {
    static const std::vector<LoaderInfo> list = {
        {"QV_ISP_LoadDayCfg", "day, normal temperature", 0},
        {"QV_ISP_LoadNightCfg", "night, normal temperature", 0},
        {"QV_ISP_LoadDayHighTMPCfg", "day, high temperature", 2},
        {"QV_ISP_LoadNightHighTMPCfg", "night, high temperature", 2},
        {"QV_Isp_LoadLowDayCfg", "day, low light", 1},
        {"QV_Isp_LoadLowNightCfg", "night, low light", 1},
        {"QV_Isp_LoadLowDayHighTMPCfg", "day, high temperature, low light", 3},
        {"QV_Isp_LoadLowNightHighTMPCfg", "night, high temperature, low light", 3},
    };
    return list;
}

// The match is exact, including case, and the table holds both QV_ISP_ and QV_Isp_ spellings, so a
// scenario must copy the name as listed. Returns null for an unknown name.
const LoaderInfo *find_loader(std::string_view name) {
    for (const LoaderInfo &l : loaders())
        if (name == l.name) return &l;
    return nullptr;
}

// An explicit duration wins. Otherwise the end is two seconds after the last event or the last
// ramp's finish, whichever is later: an event at 3 s with a ramp over 10 s gives 13 + 2 = 15. An
// empty timeline gives 2.
double Scenario::end_time() const {
    if (duration > 0) return duration;
    double last = 0;
    // Every event is visited although they are in time order, because a long ramp begun early can
    // finish after the last event starts.
    for (const Event &e : timeline) {
        last = std::max(last, e.at);
        for (const SceneChange &c : e.scene) last = std::max(last, e.at + c.over);
    }
    return last + 2;
}

// ---- Reading ----

namespace {

// The scalar readers shared with the check and fault sections; a reader error is a ReaderError.
using yaml::fail;
using yaml::line_of;
using yaml::number;
using yaml::scalar;

std::string known_list(std::initializer_list<const char *> keys) {
    std::string out;
    for (const char *k : keys) {
        if (!out.empty()) out += ", ";
        out += k;
    }
    return out;
}

// Called before a node is walked as key and value pairs or looked up by key, so that a list or a
// bare value gets a message naming the section it stands in.
void expect_map(const YAML::Node &node, const std::string &what) {
    if (!node.IsMap()) fail(node, what + " must be a mapping");
}

// Rejects keys outside `keys`.
void check_keys(const YAML::Node &map, const std::string &what,
                std::initializer_list<const char *> keys) {
    // A key that is itself a list or mapping has no scalar text, so it compares as an empty string
    // and is refused as unknown. Repeated keys pass here; check_source() has already refused them.
    for (const auto &entry : map) {
        const std::string key = entry.first.Scalar();
        const bool known =
            std::any_of(keys.begin(), keys.end(), [&](const char *k) { return key == k; });
        if (!known)
            fail(entry.first, "unknown key '" + key + "' in " + what +
                                  yaml::did_you_mean(key, keys) + " (known: " + known_list(keys) +
                                  ")");
    }
}

// An integer in min..max, or one of the given names.
int integer(const YAML::Node &node, const std::string &what, long min, long max,
            const std::vector<NamedValue> &names = words(Words::None)) {
    // Words are tried before numbers, and a match returns at once without looking at min and max.
    // Otherwise the text must be a hexadecimal or decimal number within the bounds, both ends
    // included.
    const std::string text = scalar(node, what);
    for (const NamedValue &n : names)
        if (text == n.name) return n.value;
    // strtol reports overflow only through errno and does not clear it on success, so an old value
    // left there would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long long hex = 0;
    const bool is_hex = yaml::hexadecimal(text, &hex);
    const long value = is_hex ? static_cast<long>(hex) : std::strtol(text.c_str(), &end, 10);
    // strtol alone would skip leading blanks and stop quietly at the first character it cannot
    // use. The end pointer must therefore reach the end of the text, and the spelling is tested
    // separately. The pointer stays null for hexadecimal, so that case must be excluded first.
    if (!is_hex &&
        (!yaml::plain_decimal(text) || end != text.c_str() + text.size() || errno != 0)) {
        std::string msg = what + " must be a whole number (decimal, or hexadecimal as 0x4c)";
        if (!names.empty()) {
            msg += " or one of";
            for (const NamedValue &n : names) msg += std::string(" ") + n.name;
        }
        fail(node, msg + ", not '" + text + "'");
    }
    // Compared while still a long long: where long has 32 bits, the cast above could cut a large
    // value down to one that looks in range.
    if (is_hex && hex > max)
        fail(node, what + " " + text + " is out of range " + yaml::range_text(min, max));
    if (value < min || value > max)
        fail(node, what + " " + text + " is out of range " + yaml::range_text(min, max));
    // The cast keeps the value as long as callers pass bounds that fit an int, as those in the
    // code below do.
    return static_cast<int>(value);
}

// Takes the on/off words as well as the plain numbers 0 and 1; other numbers are out of range.
bool boolean(const YAML::Node &node, const std::string &what) {
    return integer(node, what, 0, 1, on_off_words()) != 0;
}

int setting_value(const SettingInfo &s, const YAML::Node &node) {
    return integer(node, std::string("setting ") + s.key, 0, s.max, words(s.words));
}

// Keeps the settings in the order they are written. An empty mapping gives an empty list.
std::vector<SettingValue> read_settings(const YAML::Node &map, const std::string &what) {
    expect_map(map, what);
    std::vector<SettingValue> out;
    for (const auto &entry : map) {
        const std::string key = entry.first.Scalar();
        const SettingInfo *s = find_setting(key);
        // fail() throws and does not return, which is what makes the dereference of s below valid.
        if (s == nullptr) {
            std::string known;
            std::vector<const char *> keys;
            for (const SettingInfo &info : settings()) {
                known += (known.empty() ? "" : ", ") + std::string(info.key);
                keys.push_back(info.key);
            }
            fail(entry.first, "unknown setting '" + key + "'" + yaml::did_you_mean(key, keys) +
                                  " (known: " + known + ")");
        }
        out.push_back({s, setting_value(*s, entry.second)});
    }
    return out;
}

// The range goes beyond day (0) and night (1) so that a scenario can also make the host report a
// status that is neither.
int day_night_value(const YAML::Node &node) {
    static const std::vector<NamedValue> names = {{"day", 0}, {"night", 1}};
    return integer(node, "day_night", 0, 255, names);
}

// Accepts the on/off words but also raw numbers up to 255, unlike boolean(), so states other than
// 0 and 1 can be played.
int ircut_value(const YAML::Node &node) { return integer(node, "ircut", 0, 255, on_off_words()); }

struct Range {
    double min, max;
};
// The lower bound for light is above zero because SceneTrack::value() interpolates light by ratio,
// which needs both ends positive. Lowering it to 0 would make ramps to or from darkness fall back
// to the linear formula.
Range quantity_range(Quantity q) {
    switch (q) {
    case Quantity::Light:
        return {0.0001, 100};
    case Quantity::Kelvin:
        return {1000, 20000};
    case Quantity::SensorTemperature:
        return {-40, 150};
    }
    return {0, 0};
}

double quantity_value(Quantity q, const YAML::Node &node) {
    const Range r = quantity_range(q);
    return number(node, quantity_key(q), r.min, r.max);
}

// The starting scene, or a scene change in the timeline (`event` set), where the continuous
// quantities may ramp: {to: X, over: S}.
void read_scene(const YAML::Node &map, Scene *start, Event *event) {
    expect_map(map, "scene");
    check_keys(map, "scene", {"light", "kelvin", "sensor_temperature", "day_night", "ircut"});
    // Changes are stored in this fixed order, whatever the order in the file. Looking up a missing
    // key in a const node does not add it; it yields a node that tests false.
    for (Quantity q : {Quantity::Light, Quantity::Kelvin, Quantity::SensorTemperature}) {
        const YAML::Node node = map[quantity_key(q)];
        if (!node) continue;
        // Exactly one of start and event must be set. With start, the node is read as a single
        // number, so the ramp form applies only to timeline events.
        if (start != nullptr) {
            const double v = quantity_value(q, node);
            if (q == Quantity::Light) start->light = v;
            if (q == Quantity::Kelvin) start->kelvin = v;
            if (q == Quantity::SensorTemperature) start->sensor_temperature = v;
            continue;
        }
        SceneChange change{q, 0, 0};
        if (node.IsMap()) {
            const std::string what = std::string(quantity_key(q)) + " ramp";
            check_keys(node, what, {"to", "over"});
            if (!node["to"]) fail(node, what + " needs 'to'");
            // Without 'over' a ramp would be a jump: a jump is written as the bare value.
            if (!node["over"])
                fail(node, what + " needs 'over' (its length in seconds); for a jump write " +
                               quantity_key(q) + ": VALUE");
            // The target obeys the same range as a bare value. A length of 0 is accepted and
            // SceneTrack treats it as a jump.
            change.to = quantity_value(q, node["to"]);
            change.over = number(node["over"], what + " 'over'", 0, 1e6);
        } else {
            change.to = quantity_value(q, node);
        }
        event->scene.push_back(change);
    }
    // For an event, the optional stays empty when the key is absent, so "no change" remains
    // distinct from a change to 0. For the starting scene, an absent key leaves the default in
    // place.
    if (const YAML::Node n = map["day_night"]) {
        if (start != nullptr)
            start->day_night = day_night_value(n);
        else
            event->day_night = day_night_value(n);
    }
    if (const YAML::Node n = map["ircut"]) {
        if (start != nullptr)
            start->ircut = ircut_value(n);
        else
            event->ircut = ircut_value(n);
    }
}

// Both sides are required, as there is no default to fill in. The bounds 1..65535 make the
// narrowing to 16 bits lossless and rule out an empty picture.
std::array<std::uint16_t, 2> read_size(const YAML::Node &node, const std::string &what) {
    expect_map(node, what);
    check_keys(node, what, {"width", "height"});
    if (!node["width"] || !node["height"]) fail(node, what + " needs width and height");
    return {static_cast<std::uint16_t>(integer(node["width"], what + " width", 1, 65535)),
            static_cast<std::uint16_t>(integer(node["height"], what + " height", 1, 65535))};
}

// Each key is optional, and one left out keeps the value the Camera already holds, so giving only
// a width leaves the height at 1080.
void read_camera(const YAML::Node &map, Camera &camera) {
    expect_map(map, "camera");
    check_keys(map, "camera", {"width", "height", "video_standard", "settings"});
    if (const YAML::Node n = map["width"])
        camera.width = static_cast<std::uint16_t>(integer(n, "width", 1, 65535));
    if (const YAML::Node n = map["height"])
        camera.height = static_cast<std::uint16_t>(integer(n, "height", 1, 65535));
    if (const YAML::Node n = map["video_standard"])
        camera.video_standard = integer(n, "video_standard", 0, 255);
    if (const YAML::Node n = map["settings"]) camera.settings = read_settings(n, "camera settings");
}

// Only the loader is required. Without the other keys, the next single call fails with code -1.
LoaderFailure read_loader_failure(const YAML::Node &node) {
    const std::string what = "loader_failure";
    expect_map(node, what);
    check_keys(node, what, {"loader", "times", "code"});
    if (!node["loader"]) fail(node, what + " needs 'loader'");
    LoaderFailure f;
    f.loader = scalar(node["loader"], "loader");
    // Checked here because a misspelt name would otherwise be kept as an ordinary string that
    // matches no loader in the table.
    if (find_loader(f.loader) == nullptr) {
        std::string known;
        for (const LoaderInfo &l : loaders())
            known += (known.empty() ? "" : ", ") + std::string(l.name);
        fail(node["loader"], "unknown loader '" + f.loader + "' (known: " + known + ")");
    }
    if (node["times"]) f.times = integer(node["times"], "loader_failure times", -1, 100000);
    // The default is 1, so a zero can only come from the file and the node used for the error
    // position exists. The same holds for the code below, whose default is -1.
    if (f.times == 0) fail(node["times"], "loader_failure times must not be 0");
    // Both bounds fit a 32-bit long and an int, so the value survives the conversions in
    // integer().
    if (node["code"])
        f.code = integer(node["code"], "loader_failure code", -2147483647L, 2147483647L);
    if (f.code == 0) fail(node["code"], "loader_failure code must not be 0 (0 is success)");
    return f;
}

// Reads one event, given the time of the one before it (0 for the first). Keys left out keep the
// defaults of Event, and an event with only a time is valid.
Event read_event(const YAML::Node &node, double previous) {
    expect_map(node, "timeline event");
    check_keys(node, "timeline event",
               {"at", "note", "set", "scene", "resolution", "loader_failure", "isp_failures",
                "sync", "platform_failure", "timing", "read_register", "expect"});
    Event e;
    e.line = line_of(node);
    if (!node["at"]) fail(node, "timeline event needs 'at' (its time in seconds)");
    e.at = number(node["at"], "at", 0, 1e6);
    // SceneTrack::value() and due_until() both stop at the first later entry, so they depend on
    // times that do not go backwards. Equal times are allowed, and such events keep their file
    // order.
    if (e.at < previous) {
        std::ostringstream msg;
        msg << "time " << e.at << " is before the previous event's time " << previous;
        fail(node["at"], msg.str());
    }
    if (const YAML::Node n = node["note"]) e.note = scalar(n, "note");
    if (const YAML::Node n = node["set"]) e.user = read_settings(n, "set");
    if (const YAML::Node n = node["scene"]) read_scene(n, nullptr, &e);
    if (const YAML::Node n = node["resolution"]) e.resolution = read_size(n, "resolution");
    if (const YAML::Node n = node["loader_failure"]) {
        // One failure may be written directly as a mapping, several as a list; both end up in the
        // same vector.
        if (n.IsSequence()) {
            for (const YAML::Node &item : n) e.loader_failures.push_back(read_loader_failure(item));
        } else {
            e.loader_failures.push_back(read_loader_failure(n));
        }
    }
    if (const YAML::Node n = node["isp_failures"]) {
        expect_map(n, "isp_failures");
        check_keys(n, "isp_failures", {"steps", "bad_picture"});
        // Starts from 8 steps with bad_picture on, so an empty mapping already asks for failures,
        // while leaving out the key leaves the optional empty.
        IspFailures f;
        if (n["steps"]) f.steps = integer(n["steps"], "isp_failures steps", 1, 100000);
        if (n["bad_picture"]) f.bad_picture = boolean(n["bad_picture"], "isp_failures bad_picture");
        e.isp_failures = f;
    }
    if (const YAML::Node n = node["sync"]) e.sync = boolean(n, "sync");
    if (const YAML::Node n = node["read_register"])
        e.read_register = integer(n, "read_register", 0, 65535);
    if (const YAML::Node n = node["platform_failure"])
        e.platform_failures = read_platform_failures(n);
    if (const YAML::Node n = node["timing"]) e.timing = read_timing(n);
    if (const YAML::Node n = node["expect"]) e.expect = read_expectations(n, false);
    return e;
}

// Each section is optional and falls back to the defaults of Scenario. The duration has to be read
// before the timeline, because every event is checked against it as it is read.
Scenario read_root(const YAML::Node &root) {
    if (!root.IsMap()) fail(root, "a scenario must be a mapping with camera, scene and timeline");
    check_keys(root, "scenario",
               {"name", "speed", "duration", "camera", "scene", "scene_image", "timeline",
                "platform_failure", "timing", "expect"});
    Scenario s;
    if (const YAML::Node n = root["name"]) s.name = scalar(n, "name");
    // The node type is tested before its text, so a list or mapping goes on to number() rather
    // than being compared with the word. Infinity lies outside number()'s limits here and can be
    // reached only through the word max.
    if (const YAML::Node n = root["speed"])  // max: virtual time as fast as the machine goes
        s.speed = n.IsScalar() && n.Scalar() == "max" ? std::numeric_limits<double>::infinity()
                                                      : number(n, "speed", 0.01, 1000);
    if (const YAML::Node n = root["duration"]) s.duration = number(n, "duration", 0.001, 1e6);
    if (const YAML::Node n = root["camera"]) read_camera(n, s.camera);
    if (const YAML::Node n = root["scene"]) read_scene(n, &s.scene, nullptr);
    if (const YAML::Node n = root["scene_image"]) {
        s.scene_image = scalar(n, "scene_image");
        s.scene_image_line = line_of(n);
        if (s.scene_image.empty()) fail(n, "scene_image names no file");
    }
    if (const YAML::Node n = root["timeline"]) {
        if (!n.IsSequence()) fail(n, "timeline must be a list of events");
        double previous = 0;
        for (const YAML::Node &item : n) {
            s.timeline.push_back(read_event(item, previous));
            // Only an event's start is compared with the duration: one exactly at the end is
            // accepted, and a ramp may still be running when the scenario stops. With no duration
            // given there is nothing to compare, as end_time() then follows the events.
            previous = s.timeline.back().at;
            // An event after the end would never play: refused rather than dropped unseen.
            if (s.duration > 0 && previous > s.duration) {
                std::ostringstream msg;
                msg << "event at " << previous << " s comes after the scenario's duration of "
                    << s.duration << " s and would never play";
                fail(item["at"], msg.str());
            }
        }
    }
    if (const YAML::Node n = root["platform_failure"])
        s.platform_failures = read_platform_failures(n);
    if (const YAML::Node n = root["timing"]) s.timing = read_timing(n);
    if (const YAML::Node n = root["expect"]) s.expect = read_expectations(n, true);
    return s;
}

// The position of the quote that closes the quoted scalar opening at text[open], on the same line;
// npos when the line ends first. Inside double quotes a backslash escapes the next character;
// inside single quotes '' stands for one quote.
std::size_t closing_quote(std::string_view text, std::size_t open) {
    // The character at open must be a quote, and it decides which escape rule applies. In a
    // double-quoted text of a, backslash, quote, b, the backslash at index 2 skips the quote at 3
    // and the result is 5.
    const char quote = text[open];
    for (std::size_t i = open + 1; i < text.size() && text[i] != '\n' && text[i] != '\r'; ++i) {
        if (quote == '"' && text[i] == '\\') {
            // A backslash before a line break continues the value on the next line, so it is not
            // closed on this one. Skipping the break like any escaped character would carry the
            // search past the end of the line.
            if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) break;
            ++i;
        } else if (text[i] == quote) {
            // Two single quotes in a row are stepped over together. In the quoted form of it's,
            // with the pair at 3 and 4, the search goes on and returns 6.
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return std::string_view::npos;
}

// Checks what YAML allows but a scenario must not hold, over the whole tree: a tag, a quoted
// scalar that runs past the end of its line (a forgotten closing quote swallows the rest of the file), and a
// key given twice in one mapping (YAML keeps the first and drops the other unseen).
void check_source(const YAML::Node &node, std::string_view text) {
    // A tag means nothing to a scenario, and a tagged value escapes the checks below.
    if (node.Tag() != "?" && node.Tag() != "!" && !node.Tag().empty())
        fail(node, "the tag " + node.Tag() + " has no meaning in a scenario");
    // The tag ! written out is the one a quoted value has anyway, so only the text shows it.
    if (node.Mark().pos >= 0 && static_cast<std::size_t>(node.Mark().pos) < text.size() &&
        text[static_cast<std::size_t>(node.Mark().pos)] == '!')
        fail(node, "the tag ! has no meaning in a scenario");
    if (node.IsScalar()) {
        // A negative position turns into a very large number here, so the size test below also
        // keeps it from being used as an index.
        const std::size_t at = static_cast<std::size_t>(node.Mark().pos);
        // The parser gives the tag ! to every scalar that is not plain, block text included, so
        // the character at its start must also be a quote before a closing one is looked for.
        if (node.Tag() == "!" && at < text.size() && (text[at] == '"' || text[at] == '\'') &&
            closing_quote(text, at) == std::string_view::npos)
            fail(node, std::string("the quote ") + text[at] +
                           " opened here is not closed on this line (a quoted value must end on "
                           "the line it begins)");
    } else if (node.IsSequence()) {
        // The recursion ends because read_scenario() runs check_structure() first: without
        // aliases, no node can contain itself.
        for (const YAML::Node &item : node) check_source(item, text);
    } else if (node.IsMap()) {
        std::vector<std::pair<std::string, int>> seen;
        for (const auto &entry : node) {
            check_source(entry.first, text);
            // Only scalar keys are compared; a list or mapping used as a key is left to
            // check_keys() and read_settings(), which refuse it.
            if (entry.first.IsScalar()) {
                const std::string key = entry.first.Scalar();
                for (const auto &[other, line] : seen)
                    if (other == key)
                        fail(entry.first, "duplicate key '" + key + "' (first on line " +
                                              std::to_string(line) + ")");
                // Added after the comparison so that a key does not match itself. The line is kept
                // to point at the first use in the message.
                seen.emplace_back(key, line_of(entry.first));
            }
            check_source(entry.second, text);
        }
    }
}

// What the parser reports of the text's structure that the node tree hides: where each document
// starts, and the first alias (*name).
class Structure : public YAML::EventHandler {
public:
    std::vector<YAML::Mark> documents;
    std::optional<YAML::Mark> alias;
    // Only the marks are recorded, so the size of this vector is the number of documents begun and
    // its second entry is where an unwanted one starts. The empty overrides below are there
    // because the base class requires every event to be handled.
    void OnDocumentStart(const YAML::Mark &mark) override { documents.push_back(mark); }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark &, YAML::anchor_t) override {}
    // Later aliases are ignored, since one position is enough for the error.
    void OnAlias(const YAML::Mark &mark, YAML::anchor_t) override {
        if (!alias) alias = mark;
    }
    void OnScalar(const YAML::Mark &, const std::string &, YAML::anchor_t,
                  const std::string &) override {}
    void OnSequenceStart(const YAML::Mark &, const std::string &, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark &, const std::string &, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// Refuses a second document (it would be dropped unread) and aliases: an alias can make a value
// contain itself, or repeat others until walking the values never ends, and a scenario has no
// need of them. The parser is asked for two documents only: on some malformed input it returns
// empty documents without end (YAML::LoadAll would never return).
void check_structure(const std::string &text) {
    // The text is parsed a second time, as events, because the loaded tree shows an alias as the
    // node it refers to and YAML::Load stops after the first document. Syntax errors found in a
    // second document are thrown from here as YAML exceptions.
    std::istringstream in(text);
    YAML::Parser parser(in);
    Structure structure;
    if (parser.HandleNextDocument(structure)) parser.HandleNextDocument(structure);
    // Marks count lines from 0 and messages from 1, hence the + 1 in both errors.
    if (structure.alias)
        throw ReaderError{structure.alias->line + 1,
                          "an alias (*name) is not supported in a scenario; write the value out"};
    if (structure.documents.size() > 1)
        throw ReaderError{structure.documents[1].line + 1,
                          "a second YAML document begins here; a scenario is one document"};
}

std::string located(std::string_view file, int line, const std::string &what) {
    return std::string(file) + ":" + std::to_string(line) + ": " + what;
}

}  // namespace

// Sets either the scenario or the error, not both: read_root() returns only after the whole tree
// has been read, and the errors caught below leave the scenario empty.
ReadResult read_scenario(std::string_view text, std::string_view file) {
    ReadResult result;
    try {
        // The parser needs a std::string. The copy has the same bytes as text, so positions
        // reported by the nodes can be used as indexes into text in check_source().
        const std::string source(text);
        const YAML::Node root = YAML::Load(source);
        // Must come before check_source() and read_root(), which walk the tree and rely on it
        // having no aliases.
        check_structure(source);
        // Text with nothing but comments, or with a lone null value, loads as a null root. It gets
        // its own message here instead of the one about a missing mapping.
        if (!root || root.IsNull()) {
            result.error = located(file, 1, "the scenario is empty");
            return result;
        }
        // Runs before the values are read, because afterwards a dropped duplicate key could no
        // longer be noticed and an open quote would show up as some unrelated error.
        check_source(root, text);
        result.scenario = read_root(root);
    } catch (const ReaderError &e) {
        result.error = located(file, e.line, e.what);
    } catch (const YAML::DeepRecursion &e) {
        // DeepRecursion derives from YAML::Exception, so its handler has to stand first or the
        // general one would take it.
        result.error = located(file, e.mark.line + 1,
                               "the values nest " + std::to_string(e.depth()) +
                                   " deep here, the YAML reader's depth limit; a scenario needs a "
                                   "handful of levels");
    } catch (const YAML::Exception &e) {
        // Uses msg rather than what(), which already carries the library's own line and column
        // text and would give the position twice.
        result.error = located(file, e.mark.line + 1, e.msg);
    }
    return result;
}

namespace {

// For problems with the file as a whole, where there is no line to name.
ReadResult file_error(const std::string &path, const std::string &what) {
    ReadResult result;
    result.error = path + ": " + what;
    return result;
}

// Divides by 1048576, so the limit of 4u << 20 bytes prints as 4 MiB.
std::string mib(double bytes) {
    std::ostringstream out;
    out << bytes / (1 << 20) << " MiB";
    return out.str();
}

}  // namespace

ReadResult read_scenario_file(const std::string &path) {
    // Refused unopened when it is no regular file (a pipe would wait for a writer), unread when
    // it is too large (an endless file must not fill the memory).
    std::vector<unsigned char> data;
    support::ReadProblem problem;
    if (support::read_file(path, kMaxScenarioBytes, &data, &problem)) {
        // The view into data is needed only during the call, as the scenario keeps its own
        // strings.
        ReadResult r = read_scenario(std::string_view(reinterpret_cast<const char *>(data.data()),
                                                      data.size()),
                                     path);
        // The scene image beside the scenario file, unless its path is absolute.
        if (r.scenario && !r.scenario->scene_image.empty()) {
            std::string &image = r.scenario->scene_image;
            // A scenario at runs/a.yaml naming b.png gets runs/b.png. When the path has no slash,
            // the name stays as it is and is resolved from the working directory, where the
            // scenario itself was found.
            const std::size_t slash = path.rfind('/');
            if (image.front() != '/' && slash != std::string::npos)
                image = path.substr(0, slash + 1) + image;
            // Tested after the path is completed, so that an unreadable picture is reported with
            // the scenario's line before anything is run.
            if (const std::string why = support::input_problem(image); !why.empty()) {
                r.error = located(path, r.scenario->scene_image_line,
                                  "scene_image " + image + ": cannot be read: " + why);
                // Has to follow the message above, which still reads the line number and the image
                // name out of the scenario. Clearing it keeps to the rule that a result with an
                // error holds no scenario.
                r.scenario.reset();
            }
        }
        return r;
    }
    switch (problem.kind) {
    case support::ReadProblem::Kind::NotRegular:
        return file_error(path, std::string("is ") + support::kind_of(problem.mode) +
                                    ", not a scenario file");
    case support::ReadProblem::Kind::TooLarge:
        return file_error(path, "is " + mib(static_cast<double>(problem.size)) +
                                    ", larger than the " + mib(kMaxScenarioBytes) +
                                    " a scenario file may have");
    default:
        return file_error(path, "cannot be read: " + problem.text());
    }
}

// ---- Timeline arithmetic ----

SceneTrack::SceneTrack(const Scenario &scenario) {
    // The order must match the enumerators of Quantity, which serve as indexes into both arrays.
    initial_ = {scenario.scene.light, scenario.scene.kelvin, scenario.scene.sensor_temperature};
    for (const Event &e : scenario.timeline) {
        for (const SceneChange &c : e.scene) {
            const std::size_t i = static_cast<std::size_t>(c.quantity);
            // Asks the track built so far, so a change that interrupts a ramp starts from the
            // value reached at that moment rather than from the ramp's target. The events must
            // therefore be added in time order. Only numbers are copied, so the scenario need not
            // outlive the track.
            const double from = value(c.quantity, e.at);
            segments_[i].push_back({e.at, from, e.at + c.over, c.to});
        }
    }
}

double SceneTrack::value(Quantity q, double t) const {
    const std::vector<Segment> &segs = segments_[static_cast<std::size_t>(q)];
    // The segment in force is the last one begun at or before t.
    const Segment *seg = nullptr;
    for (const Segment &s : segs) {
        // Segments are stored by start time, so the rest also begin later. Of several begun at the
        // same time, the last one added is used.
        if (s.t0 > t) break;
        seg = &s;
    }
    // Before the first change of this quantity the starting scene applies.
    if (seg == nullptr) return initial_[static_cast<std::size_t>(q)];
    // A finished ramp holds its exact target, and a jump has it from its first moment. Leaving
    // here for both also keeps a zero length out of the division below.
    if (t >= seg->t1 || seg->t1 <= seg->t0) return seg->v1;
    const double f = (t - seg->t0) / (seg->t1 - seg->t0);
    // Light moves by equal ratios in equal times: from 1 to 0.01 over 10 s it is 0.1 after 5 s,
    // where a straight line would give 0.505. The test for positive ends keeps the division and
    // the power defined.
    if (q == Quantity::Light && seg->v0 > 0 && seg->v1 > 0)
        return seg->v0 * std::pow(seg->v1 / seg->v0, f);
    return seg->v0 + (seg->v1 - seg->v0) * f;
}

// The timeline must be in time order, and an event exactly at t counts as due. With events at 1,
// 2, 2 and 5, starting from 0 with t = 2 gives 3. Passing that result as the next from continues
// without repeating an event; when nothing is due, from comes back unchanged.
std::size_t due_until(const std::vector<Event> &timeline, std::size_t from, double t) {
    std::size_t i = from;
    while (i < timeline.size() && timeline[i].at <= t) ++i;
    return i;
}

}  // namespace ispctl::vcam
