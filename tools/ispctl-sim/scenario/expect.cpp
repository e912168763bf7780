// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The expect section of a scenario: acceptance checks, top level and per event.
#include <algorithm>
#include <cstdio>

#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/ispctl-sim/scenario/yaml_values.h"

namespace ispctl::vcam {

// Turns the YAML of an expect section into a flat list of Expectation records and holds the names
// and value ranges those checks may use. read_expectations hands each item to read_item, which
// checks its keys, finds the one thing it states and passes it to a reader for that kind. Each
// reader starts from a copy of a base record that carries the line and the optional within. Errors
// leave through yaml::fail, and the code after such a call relies on it not returning. field_table
// is the shared source for reading, listing and printing final-state fields.
std::string Bound::text(std::string (*value_text)(const std::string &, long long),
                        const std::string &field) const {
    // Both ends go through the same formatter, so with final_value_text and total_gain a bound of
    // 64 to 128 reads "64 (1.00x)..128 (2.00x)".
    const auto v = [&](long long x) {
        return value_text != nullptr ? value_text(field, x) : std::to_string(x);
    };
    // The equal case must come before the range case, or an exact 3 would print as "3..3".
    if (min && max && *min == *max) return v(*min);
    if (min && max) return v(*min) + ".." + v(*max);
    if (min) return "at least " + v(*min);
    if (max) return "at most " + v(*max);
    return "any";
}

namespace {

// Indexed by LoadMatch::kind, 0 to 3. read_load and LoadMatch::text both use it, and the set_kind
// entry of field_table gives the same words the same numbers, so change them together.
const char *const kKindNames[] = {"normal", "low light", "high temperature",
                                  "high temperature, low light"};

// One final-state field. An empty names list means the field is written as a plain number;
// otherwise the names drive parsing, the allowed range and the printed text.
struct FieldNames {
    const char *field;
    std::vector<std::pair<const char *, long long>> names;
    bool in_64ths = false;  // a gain in 1/64 steps (64 = 1x)
};

// The final-state fields, with the names their values may take.
const std::vector<FieldNames> &field_table() {
    // Built once, on the first call. find_field hands out pointers into this table, so it must
    // stay static and unchanged. A new byte-sized field also needs an entry in kBytes in
    // field_range, or it will accept values up to kMaxBound.
    static const std::vector<FieldNames> table = {
        {"luma_target", {}},
        {"exposure_lines", {}},
        {"sensor_gain", {}, true},
        {"isp_gain", {}, true},
        {"total_gain", {}, true},
        {"contrast_mode", {{"manual", 0}, {"table", 1}}},
        {"contrast", {}},
        {"contrast_table0", {}},
        {"saturation_mode", {{"manual", 0}, {"table", 1}}},
        {"saturation", {}},
        {"saturation_table0", {}},
        {"sharpness_mode", {{"manual", 0}, {"tables", 1}}},
        {"sharpness", {}},
        {"sharpness_table0", {}},
        {"wb_mode", {{"manual", 0}, {"auto", 1}}},
        {"wb_red", {}},
        {"wb_green", {}},
        {"wb_blue", {}},
        {"tone_curve", {{"off", 0}, {"on", 1}}},
        {"tone_mapping_mode", {}},
        {"tone_curve_128", {}},
        {"nr2d", {{"off", 0}, {"on", 1}}},
        {"nr2d_strength", {}},
        {"nr3d", {{"off", 0}, {"on", 1}}},
        {"nr3d_strength", {}},
        {"mirror", {}},
        {"flip", {}},
        {"set_kind",
         {{"normal", 0},
          {"low light", 1},
          {"high temperature", 2},
          {"high temperature, low light", 3}}},
    };
    return table;
}

// Exact, case-sensitive match. Null means the name is unknown: read_final_entry turns that into an
// error, while final_value_text falls back to the bare number.
const FieldNames *find_field(const std::string &name) {
    for (const FieldNames &f : field_table())
        if (name == f.field) return &f;
    return nullptr;
}

// The default limit either way for bounds, 1099511627776. It is a power of two, so the conversion
// to double for the range message is exact.
constexpr long long kMaxBound = 1LL << 40;

// Reads either a mapping with min, max or both, or a single value. {min: 2} leaves max unset and
// so is open upwards, while a plain 3 sets both ends to 3. Names are accepted in either form, so
// {min: "low light"} works for set_kind.
Bound read_bound(const YAML::Node &node, const std::string &what,
                 const std::vector<std::pair<const char *, long long>> &names = {},
                 long long lowest = -kMaxBound, long long highest = kMaxBound) {
    Bound b;
    if (node.IsMap()) {
        yaml::check_keys(node, what, {"min", "max"});
        if (node["min"]) b.min = yaml::whole(node["min"], what + " min", lowest, highest, names);
        if (node["max"]) b.max = yaml::whole(node["max"], what + " max", lowest, highest, names);
        // An empty mapping would otherwise give a bound that holds for every value, a check that
        // could not fail.
        if (!b.min && !b.max) yaml::fail(node, what + " needs min or max");
        if (b.min && b.max && *b.min > *b.max) yaml::fail(node, what + " has min above max");
    } else {
        b.min = b.max = yaml::whole(node, what, lowest, highest, names);
    }
    return b;
}

// The values a final-state field can hold, so that a value it never takes is refused as the
// scenario is read (at --check) rather than failing after the run: a field with names takes only
// theirs, a byte field 0..255, the mirror and flip bits 0 or 1.
std::pair<long long, long long> field_range(
    const std::string &field, const std::vector<std::pair<const char *, long long>> &names) {
    // The range spans the smallest to the largest named value: wb_mode gives 0 to 1, set_kind 0 to
    // 3. A number is then accepted as well as a name. This fits as long as the named values have
    // no gaps between them.
    if (!names.empty()) {
        long long lo = names.front().second, hi = lo;
        for (const auto &n : names) {
            lo = std::min(lo, n.second);
            hi = std::max(hi, n.second);
        }
        return {lo, hi};
    }
    static const char *const kBytes[] = {"luma_target",      "contrast",          "contrast_table0",
                                         "saturation",       "saturation_table0", "sharpness",
                                         "sharpness_table0", "nr2d_strength",     "nr3d_strength"};
    for (const char *b : kBytes)
        if (field == b) return {0, 255};
    if (field == "mirror" || field == "flip") return {0, 1};
    // Everything else, such as exposure_lines or the gains, only has to be non-negative and at
    // most kMaxBound.
    return {0, kMaxBound};
}

// Tries "any", then the loader names, then the set kinds, so a loader name wins if it ever equals
// a kind. Exactly one of loader and kind is set on return, or neither for "any".
LoadMatch read_load(const YAML::Node &node, const std::string &what) {
    const std::string text = yaml::scalar(node, what);
    LoadMatch m;
    // The default LoadMatch, with an empty loader and kind -1, already stands for any load.
    if (text == "any") return m;
    if (find_loader(text) != nullptr) {
        m.loader = text;
        return m;
    }
    for (int k = 0; k < 4; ++k)
        if (text == kKindNames[k]) {
            m.kind = k;
            return m;
        }
    std::string known;
    for (const LoaderInfo &l : loaders()) known += std::string(known.empty() ? "" : ", ") + l.name;
    yaml::fail(node, what + " '" + text + "' is neither a loader (" + known +
                         ") nor a set kind (normal, low light, high temperature, "
                         "high temperature, low light) nor 'any'");
}

// The one thing an item states (its key beside within, times and never), checked against where
// the item stands and what goes with it.
std::string primary_key(const YAML::Node &node, bool top_level, const Expectation &base) {
    // Keys that only qualify a check are left out, so {loaded: any, within: 5} has the single
    // primary key "loaded". An item with only qualifiers, or with two statements, is refused
    // below.
    std::vector<std::string> primary;
    for (const auto &entry : node) {
        const std::string key = entry.first.Scalar();
        if (key != "within" && key != "times" && key != "never") primary.push_back(key);
    }
    if (primary.size() != 1)
        yaml::fail(node, "an expectation states one thing (found " +
                             std::to_string(primary.size()) +
                             "): loaded, load_failed, a count, calls, final, switches, "
                             "no_calls_after_exit, init, max_wait, exit_within or frame");
    const std::string key = primary.front();
    // These describe the run as a whole, so they are refused inside an event and cannot be
    // narrowed by a time window.
    const bool run_wide =
        key == "final" || key == "no_calls_after_exit" || key == "init" || key == "exit_within";
    if (run_wide && !top_level)
        yaml::fail(node,
                   "'" + key + "' is checked for the whole run: put it in the top-level expect");
    // A frame may stand under an event, but it names its own time with 'at', so a window is
    // refused for it too.
    if ((run_wide || key == "frame") && base.within)
        yaml::fail(node, "'" + key + "' takes no 'within'");
    if ((node["times"] || node["never"]) && key != "loaded" && key != "load_failed")
        yaml::fail(node, "'times' and 'never' go with loaded or load_failed");
    return key;
}

// loaded or load_failed, with how many times (or never).
Expectation read_load_check(const YAML::Node &node, const std::string &key,
                            const Expectation &base) {
    // The copy keeps the line and window of the item. Without times or never, count stays open and
    // count_given stays false, which means at least one matching load.
    Expectation e = base;
    e.kind = key == "loaded" ? Expectation::Kind::Loaded : Expectation::Kind::LoadFailed;
    e.load = read_load(node[key], key);
    if (node["times"] && node["never"]) yaml::fail(node, "give 'times' or 'never', not both");
    if (node["times"]) {
        e.count = read_bound(node["times"], "times");
        e.count_given = true;
    }
    // Only a true value turns this into "exactly zero". With never: false the item keeps its
    // default meaning of at least once.
    if (node["never"] && yaml::boolean(node["never"], "never")) {
        e.count.min = e.count.max = 0;
        e.count_given = true;
    }
    return e;
}

// One entry of calls: a platform call of the module and how often it is made.
void read_calls_entry(const YAML::Node &name_node, const YAML::Node &bound, Expectation &e) {
    const std::string name = name_node.Scalar();
    // Checked here so that a misspelt call is reported with the nearest names; as a check it would
    // otherwise just count zero calls.
    if (!is_platform_import(name)) {
        std::string near;
        for (const std::string &n : nearest_imports(name)) near += (near.empty() ? "" : ", ") + n;
        yaml::fail(name_node,
                   "'" + name + "' is not a platform call of the module (nearest: " + near + ")");
    }
    e.kind = Expectation::Kind::Calls;
    e.call = name;
    e.count = read_bound(bound, "calls of " + name);
}

// One entry of final: a field of the final state and its value or range.
void read_final_entry(const YAML::Node &name_node, const YAML::Node &bound, Expectation &e) {
    const std::string name = name_node.Scalar();
    const FieldNames *f = find_field(name);
    if (f == nullptr) {
        std::string known;
        for (const FieldNames &x : field_table())
            known += (known.empty() ? "" : ", ") + std::string(x.field);
        yaml::fail(name_node, "unknown final-state field '" + name + "' (known: " + known + ")");
    }
    e.kind = Expectation::Kind::Final;
    e.field = name;
    // The range depends on the field, so nr2d_strength: 300 is refused while the scenario is read,
    // and tone_curve: "on" becomes 1 through the names.
    const auto [lowest, highest] = field_range(name, f->names);
    e.count = read_bound(bound, name, f->names, lowest, highest);
}

// calls or final: a check for each name the mapping gives.
void read_named_checks(const YAML::Node &value, const std::string &key, const Expectation &base,
                       std::vector<Expectation> &out) {
    // One mapping yields one Expectation per entry, so {calls: {A: 1, B: 2}} appends two. An empty
    // mapping appends none.
    if (!value.IsMap()) yaml::fail(value, key + " must be a mapping of names to values");
    for (const auto &entry : value) {
        Expectation e = base;
        // Replaces the item's line with that of the entry's own key, so that each check of a long
        // mapping points at its own place in the file.
        e.line = yaml::line_of(entry.first);
        if (key == "calls")
            read_calls_entry(entry.first, entry.second, e);
        else
            read_final_entry(entry.first, entry.second, e);
        e.count_given = true;
        out.push_back(e);
    }
}

// max_wait: the longest a host call or a platform call of the module may take.
Expectation read_max_wait(const YAML::Node &value, const Expectation &base) {
    yaml::check_keys(value, "max_wait", {"call", "at_most"});
    // check_keys above only refuses unknown keys, so the required ones are tested separately here.
    if (!value["call"] || !value["at_most"])
        yaml::fail(value, "max_wait needs 'call' and 'at_most' (a duration)");
    Expectation e = base;
    e.kind = Expectation::Kind::MaxWait;
    e.call = yaml::scalar(value["call"], "max_wait call");
    const std::vector<std::string> &host = host_call_names();
    // A name may come from either list. Only the host calls are spelt out in the message, as the
    // list of platform calls is not printed here.
    if (!is_platform_import(e.call) && std::find(host.begin(), host.end(), e.call) == host.end()) {
        std::string known;
        for (const std::string &n : host) known += (known.empty() ? "" : ", ") + n;
        yaml::fail(value["call"], "'" + e.call + "' is neither a host call (" + known +
                                      ") nor a platform call of the module");
    }
    e.at_most_us = read_duration(value["at_most"], "max_wait at_most");
    return e;
}

// frame: {at, and what the frame shows}.
Expectation read_frame(const YAML::Node &value, const Expectation &base) {
    if (!value.IsMap())
        yaml::fail(value, "frame must be a mapping, e.g. {at: 30, mean_luma: [90, 160]}");
    yaml::check_keys(value, "frame",
                     {"at", "mean_luma", "chroma", "colour", "mirrored", "flipped", "noise_at_most",
                      "clipped_at_most", "brighter_than", "darker_than"});
    if (!value["at"])
        yaml::fail(value, "frame needs 'at': the scenario time of the frame, in seconds");
    // The keys were checked and 'at' is known to be there, so a size below 2 means that 'at'
    // stands alone and nothing would be compared.
    if (value.size() < 2)
        yaml::fail(
            value,
            "frame states nothing about the frame: give mean_luma, chroma, colour, mirrored, "
            "flipped, noise_at_most, clipped_at_most, brighter_than or darker_than");
    // The upper limit, in seconds, of 'at' and of the times that brighter_than and darker_than
    // refer to.
    constexpr double kLongest = 1e6;
    Expectation e = base;
    e.kind = Expectation::Kind::Frame;
    FrameCheck &f = e.frame;
    f.at = yaml::number(value["at"], "frame at", 0, kLongest);
    // Reads an optional [LO, HI] pair, with both ends between 0 and hi. An absent key gives no
    // value, so that part of the frame is not checked. Equal ends are allowed: [90, 90] asks for
    // exactly 90.
    const auto range = [&](const char *key, double hi) -> std::optional<std::pair<double, double>> {
        const YAML::Node n = value[key];
        if (!n) return std::nullopt;
        const std::string what = std::string("frame ") + key;
        if (!n.IsSequence() || n.size() != 2) yaml::fail(n, what + " must be [LO, HI]");
        const double lo = yaml::number(n[0], what + " LO", 0, hi),
                     up = yaml::number(n[1], what + " HI", 0, hi);
        if (lo > up) yaml::fail(n, what + " has LO above HI");
        return std::pair{lo, up};
    };
    f.mean_luma = range("mean_luma", 255);
    f.chroma = range("chroma", 255);
    // Takes the words mono and colour or the numbers 0 and 1. The field stays unset when the key
    // is absent, which is different from false, since false demands a mono frame.
    if (value["colour"])
        f.colour =
            yaml::whole(value["colour"], "frame colour", 0, 1, {{"mono", 0}, {"colour", 1}}) == 1;
    if (value["mirrored"]) f.mirrored = yaml::boolean(value["mirrored"], "frame mirrored");
    if (value["flipped"]) f.flipped = yaml::boolean(value["flipped"], "frame flipped");
    if (value["noise_at_most"])
        f.noise_at_most = yaml::number(value["noise_at_most"], "frame noise_at_most", 0, 255);
    if (value["clipped_at_most"])
        f.clipped_at_most = yaml::number(value["clipped_at_most"], "frame clipped_at_most", 0, 1);
    if (value["brighter_than"])
        f.brighter_than = yaml::number(value["brighter_than"], "frame brighter_than", 0, kLongest);
    if (value["darker_than"])
        f.darker_than = yaml::number(value["darker_than"], "frame darker_than", 0, kLongest);
    return e;
}

// One item of the list; a mapping may give several checks (calls, final).
void read_item(const YAML::Node &node, bool top_level, std::vector<Expectation> &out) {
    if (!node.IsMap()) yaml::fail(node, "an expectation must be a mapping, e.g. {resets: 1}");
    // Must run before the dispatch below. The last branch takes whatever key is left as a counter
    // name, so a key added here without a branch of its own would silently become a counter check.
    yaml::check_keys(node, "expectation",
                     {"loaded", "load_failed", "times", "never", "within", "resets", "failed_steps",
                      "steps", "loads", "failed_loads", "calls", "final", "switches",
                      "no_calls_after_exit", "init", "max_wait", "exit_within", "frame"});
    // What each check of this item shares. The readers copy it and fill in their own parts; within
    // has to be set before primary_key, which tests it.
    Expectation base;
    base.line = yaml::line_of(node);
    if (node["within"]) base.within = yaml::number(node["within"], "within", 0, 1e6);
    const std::string key = primary_key(node, top_level, base);
    const YAML::Node value = node[key];

    if (key == "loaded" || key == "load_failed") {
        out.push_back(read_load_check(node, key, base));
    } else if (key == "calls" || key == "final") {
        read_named_checks(value, key, base, out);
    } else if (key == "switches") {
        if (!value.IsSequence())
            yaml::fail(value, "switches must be a list of loaders or set kinds");
        Expectation e = base;
        e.kind = Expectation::Kind::Switches;
        // The order of the list is kept, because the check compares it with the sequence of loads.
        // An empty list is accepted and stands for no loads at all.
        for (const YAML::Node &item : value) e.order.push_back(read_load(item, "switch"));
        out.push_back(e);
    } else if (key == "no_calls_after_exit") {
        // A false here would state nothing, so it is refused instead of being dropped without
        // notice.
        if (!yaml::boolean(value, key)) yaml::fail(value, "no_calls_after_exit takes only true");
        Expectation e = base;
        e.kind = Expectation::Kind::NoCallsAfterExit;
        out.push_back(e);
    } else if (key == "frame") {
        out.push_back(read_frame(value, base));
    } else if (key == "max_wait") {
        out.push_back(read_max_wait(value, base));
    } else if (key == "exit_within") {
        Expectation e = base;
        e.kind = Expectation::Kind::ExitWithin;
        e.at_most_us = read_duration(value, "exit_within");
        out.push_back(e);
    } else if (key == "init") {
        Expectation e = base;
        e.kind = Expectation::Kind::Init;
        // "ok" or 1 expects Init to succeed, "failed" or 0 expects it to fail.
        e.init_ok = yaml::whole(value, "init", 0, 1, {{"ok", 1}, {"failed", 0}}) == 1;
        out.push_back(e);
    } else {
        // Reached for resets, failed_steps, steps, loads and failed_loads, the remaining keys let
        // through above. The key itself is the counter's name, so these must match
        // expect_counters.
        Expectation e = base;
        e.kind = Expectation::Kind::Count;
        e.counter = key;
        e.count = read_bound(value, key);
        e.count_given = true;
        out.push_back(e);
    }
}

}  // namespace

const std::vector<std::string> &host_call_names() {
    // Built on the first call and then shared, so callers may keep the reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"QV_ISP_Init",
                                      "QV_ISP_Start",
                                      "QV_ISP_Exit",
                                      "QV_SyncImageParam",
                                      "QV_Read_Sensor_Register_Func",
                                      "get_config"};
        // Setter names come from slot_name instead of being written out, so they agree with the
        // names used for the slots elsewhere. A slot left out of this list is refused by
        // read_max_wait.
        for (Slot s : {Slot::SetVideoInversion, Slot::SetExposure, Slot::SetAwb, Slot::SetWdr,
                       Slot::SetBlc, Slot::SetDnr, Slot::SetSharpness, Slot::SetBrightness,
                       Slot::SetContrast, Slot::SetSaturation})
            n.push_back(slot_name(s));
        return n;
    }();
    return names;
}

// The frame's own time comes first, followed by the reference times that are set. With at 30 and
// darker_than 10 the result is {30, 10}, so both frames are needed to judge the check.
std::vector<double> FrameCheck::times() const {
    std::vector<double> t = {at};
    if (brighter_than) t.push_back(*brighter_than);
    if (darker_than) t.push_back(*darker_than);
    return t;
}

// A loader is named as it is, a kind becomes for example "a low light set". The bounds test on
// kind keeps -1 from being used as an index.
std::string LoadMatch::text() const {
    if (!loader.empty()) return loader;
    if (kind >= 0 && kind < 4) return std::string("a ") + kKindNames[kind] + " set";
    return "any set";
}

// These names are also keys in read_item's list; a counter added to only one of the two places
// cannot be used in a scenario.
const std::vector<std::string> &expect_counters() {
    static const std::vector<std::string> names = {"resets", "failed_steps", "steps", "loads",
                                                   "failed_loads"};
    return names;
}

// A matching name wins over the number, so nr2d 1 prints as "on". A gain keeps its raw value with
// the factor behind it: 96 / 64 gives "96 (1.50x)". An unknown field or an unnamed value falls
// back to the plain number.
std::string final_value_text(const std::string &field, long long value) {
    const FieldNames *f = find_field(field);
    if (f != nullptr)
        for (const auto &[name, v] : f->names)
            if (v == value) return name;
    std::string text = std::to_string(value);
    if (f != nullptr && f->in_64ths) {
        // Large enough for any long long: divided by 64 it has at most 18 digits before the point,
        // plus sign, decimals and brackets.
        char factor[32];
        std::snprintf(factor, sizeof factor, " (%.2fx)", static_cast<double>(value) / 64.0);
        text += factor;
    }
    return text;
}

// Derived from field_table, in its order, so a field added there appears here without a second
// edit.
const std::vector<std::string> &final_fields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FieldNames &f : field_table()) out.push_back(f.field);
        return out;
    }();
    return names;
}

// A lone mapping is treated as a list of one. An empty list gives no checks, but an empty value is
// not a mapping and is refused by read_item. The result follows file order, with calls and final
// items expanded in place.
std::vector<Expectation> read_expectations(const YAML::Node &node, bool top_level) {
    std::vector<Expectation> out;
    if (node.IsSequence()) {
        for (const YAML::Node &item : node) read_item(item, top_level, out);
    } else {
        read_item(node, top_level, out);
    }
    return out;
}

}  // namespace ispctl::vcam
