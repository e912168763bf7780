// Fuzz target: the virtual camera's scenario reader. Any text is read; a scenario it accepts must
// make sense to the timeline arithmetic (finite end, scene values at every instant, due events in
// order) and its error messages must name the file and a line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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
        if ((e->count.min && e->count.max && *e->count.min > *e->count.max) || (e->within && !(*e->within >= 0)))
            broken("an accepted expectation can never hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput) return -1;  // not kept in the corpus
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const ispctl::vcam::ReadResult result = ispctl::vcam::read_scenario(text, "fuzz.yaml");
    if (result.scenario) {
        check_timeline(*result.scenario);
        check_checks(*result.scenario);
    } else if (result.error.rfind("fuzz.yaml:", 0) != 0) {
        broken("an error message does not name the file and line");
    }
    return 0;
}
