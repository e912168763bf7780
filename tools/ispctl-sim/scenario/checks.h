// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a scenario adds to a run besides its events: acceptance checks (`expect:`) and faults of
// any platform call (`platform_failure:`), as read from the scenario file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace YAML {
class Node;
}

namespace ispctl::vcam {

// A reader error of these sections: the file line (1-based) and what is wrong.
struct ReaderError {
    int line;
    std::string what;
};

// ---- platform_failure: {call, code, times, after} ----

// The next `times` calls of `call` (< 0: every one) after the next `after` fail with `code`.
struct PlatformFailure {
    std::string call;  // one of the module's platform imports
    int code = -1;
    int times = 1;
    int after = 0;
    int line = 0;
};

// Every platform function the module may import, in the order of platform/calls.txt.
const std::vector<std::string> &platform_imports();
bool is_platform_import(std::string_view name);
// The names closest to `name` (edit distance), nearest first.
std::vector<std::string> nearest_imports(std::string_view name, std::size_t count = 3);

// One mapping or a list of them; throws ReaderError.
std::vector<PlatformFailure> read_platform_failures(const YAML::Node &node);

// ---- timing: {call: duration, ...} ----

// The virtual time each call of `call` takes from then on (0: none, the default).
struct CallTiming {
    std::string call;  // one of the module's platform imports
    std::uint64_t us = 0;
    int line = 0;
};

// A mapping of platform calls to durations ("15ms", "200us", "0.3s", "0"); throws ReaderError.
std::vector<CallTiming> read_timing(const YAML::Node &node);
// The microseconds a duration with its unit gives; false when it is none.
bool parse_duration_us(const std::string &text, std::uint64_t *us);
// The microseconds of a scenario's duration value, what naming it in the error; throws ReaderError.
std::uint64_t read_duration(const YAML::Node &node, const std::string &what);

// ---- expect: acceptance checks ----

// The names max_wait takes besides the platform imports: the host calls the virtual camera makes.
const std::vector<std::string> &host_call_names();

// A count or value that must be exact or lie in a range.
struct Bound {
    std::optional<long long> min, max;
    bool holds(long long v) const { return (!min || v >= *min) && (!max || v <= *max); }
    // "3", "at least 2", "1..4"; each value as value_text gives it (default: the number).
    std::string text(std::string (*value_text)(const std::string &, long long) = nullptr,
                     const std::string &field = {}) const;
};

// Which loads a check is about: one loader, one parameter-set kind, or any.
struct LoadMatch {
    std::string loader;  // empty: by kind
    int kind = -1;       // -1 with an empty loader: any load
    std::string text() const;
};

// What a frame expectation states about the picture model's frame at `at` (the first taken at
// or after it): each part given holds.
struct FrameCheck {
    double at = 0;                                               // scenario seconds
    std::optional<std::pair<double, double>> mean_luma, chroma;  // within [lo, hi]
    std::optional<bool> colour;                                  // false: mono
    std::optional<bool> mirrored, flipped;                       // where the chart's mark is
    std::optional<double> noise_at_most, clipped_at_most;        // luma's deviation; a fraction
    std::optional<double> brighter_than,
        darker_than;  // a time: mean luma above (below) that frame's
    // The times whose frames it looks at.
    std::vector<double> times() const;
};

// A frame is mono when its chroma (the mean of each pixel's largest channel less its smallest)
// is below this.
inline constexpr double kMonoChroma = 1.0;

struct Expectation {
    enum class Kind {
        Loaded,      // successful loads matching `load` in the window: at least once, or `count`
        LoadFailed,  // failed loads, alike
        Count,       // `counter` in the window is `count`
        Calls,       // platform calls of `call` in the window
        Final,       // the final ISP state's `field` is `count`
        Switches,    // the successful loads in the window, in order, are exactly `order`
        NoCallsAfterExit,
        Init,        // Init succeeded (`init_ok`) or failed
        MaxWait,     // the longest call of `call` (a host call or a platform call) in the window
        ExitWithin,  // Exit's duration
        Frame,       // the frame at `frame.at` shows what `frame` states
    };
    Kind kind = Kind::Count;
    int line = 0;
    std::optional<double> within;  // seconds after the event (top level: after start)
    LoadMatch load;
    std::string counter;  // resets, failed_steps, steps, loads, failed_loads
    std::string call;
    std::string field;
    Bound count;
    bool count_given = false;
    std::vector<LoadMatch> order;
    bool init_ok = true;
    std::uint64_t at_most_us = 0;  // MaxWait, ExitWithin
    FrameCheck frame;
};

// The counters and final-state fields a check may name.
const std::vector<std::string> &expect_counters();
const std::vector<std::string> &final_fields();
// A final-state field's value as a scenario writes it: its name where the field has names
// (wb_mode 1 is "auto"), the factor beside a gain in 1/64 steps ("992 (15.50x)"), else the number.
std::string final_value_text(const std::string &field, long long value);

// A list of checks; `top_level` allows the run-wide ones (final, init, no_calls_after_exit).
// Throws ReaderError.
std::vector<Expectation> read_expectations(const YAML::Node &node, bool top_level);

}  // namespace ispctl::vcam
