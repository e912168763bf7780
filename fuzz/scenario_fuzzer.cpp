// Fuzz target: the virtual camera's scenario reader. Any text is read; a scenario it accepts must
// make sense to the timeline arithmetic (finite end, scene values at every instant, due events in
// order) and its error messages must name the file and a line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/ispctl-sim/scenario.h"

namespace {

// Scenario files are a few kilobytes; longer inputs only slow the search down.
constexpr std::size_t kMaxInput = 16384;
constexpr int kSamples = 64;  // instants at which the scene is computed

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "scenario fuzzer: %s\n", what);
    std::abort();
}

void check_timeline(const ispctl::vcam::Scenario &scenario) {
    using namespace ispctl::vcam;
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
        for (const SettingValue &v : e.user)
            if (v.setting == nullptr || v.value < 0 || v.value > v.setting->max)
                broken("an accepted setting is out of its range");
    }
    for (const SettingValue &v : scenario.camera.settings)
        if (v.setting == nullptr || v.value < 0 || v.value > v.setting->max)
            broken("an accepted camera setting is out of its range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput) return -1;  // not kept in the corpus
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const ispctl::vcam::ReadResult result = ispctl::vcam::read_scenario(text, "fuzz.yaml");
    if (result.scenario) {
        check_timeline(*result.scenario);
    } else if (result.error.rfind("fuzz.yaml:", 0) != 0) {
        broken("an error message does not name the file and line");
    }
    return 0;
}
