// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Checks of a scenario's expectations against the run's calls, times and final ISP state.
#include "tools/ispctl-sim/outputs/acceptance.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace ispctl::vcam {
namespace {

// Renders a time in found texts with a fixed two decimals, so 1.254 reads "1.25 s". Limits and
// scenario times in check names go through plain() instead.
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}
// A span of the run's clock as a person reads it: 300 us, 15.2 ms, 1.25 s.
std::string duration(std::int64_t us) {
    char text[32];
    // The unit follows the size, and %g keeps six significant digits without trailing zeros: 999
    // gives "999 us", 15200 gives "15.2 ms", 1234567 gives "1.23457 s".
    if (us < 1000)
        std::snprintf(text, sizeof text, "%lld us", static_cast<long long>(us));
    else if (us < 1000000)
        std::snprintf(text, sizeof text, "%g ms", static_cast<double>(us) / 1e3);
    else
        std::snprintf(text, sizeof text, "%g s", static_cast<double>(us) / 1e6);
    return text;
}
// Shortest usual form of a number taken from the scenario: 2.0 reads "2" and 0.5 stays "0.5".
std::string plain(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Tells whether a call to fn is a load that m accepts. A function that find_loader does not know
// never matches, even when m names it. A loader name in m decides alone; only without one does the
// kind count, and a negative kind accepts every loader.
bool matches(const LoadMatch &m, const std::string &fn) {
    const LoaderInfo *l = find_loader(fn);
    if (l == nullptr) return false;
    if (!m.loader.empty()) return m.loader == fn;
    return m.kind < 0 || m.kind == l->kind;
}

// A closed interval in microseconds on the run's clock: a call that begins exactly at either end
// is inside. When to is less than from it contains nothing.
struct Window {
    std::int64_t from, to;
    bool contains(std::int64_t t) const { return t >= from && t <= to; }
};

// Evaluates expectations one at a time against the same run. It keeps no state between checks, so
// they can be made in any order.
class Checker {
public:
    explicit Checker(const RunFacts &facts) : facts_(facts) {}

    // Judges one expectation. A null event means it belongs to the scenario as a whole; otherwise
    // event_us is when the event was played, negative if it was not. Paths that return early never
    // assign r.passed, so the outcome there is whatever CheckResult starts with.
    CheckResult check(const Expectation &e, const Event *event, std::int64_t event_us) {
        CheckResult r;
        r.line = e.line;
        const base::Run &run = *facts_.run;
        r.name = name_of(e, event);
        // The name is set before this return, so an expectation of an unplayed event still shows
        // what it asked for. This applies to run-wide kinds such as Final too, when they are
        // attached to an event.
        if (event != nullptr && event_us < 0) {
            r.found = "the event was not played";
            return r;
        }
        // Without an event, time counts from the run's origin, which need not be zero on its
        // clock.
        const std::int64_t from = event == nullptr ? run.origin_us : event_us;
        // A limit in seconds becomes microseconds: from 1000000 with within 0.5 gives
        // 1000000..1500000. Without a limit the window runs to the end of the run.
        const Window w{from, e.within ? from + static_cast<std::int64_t>(*e.within * 1e6)
                                      : facts_.end_us};
        switch (e.kind) {
        case Expectation::Kind::Loaded:
        case Expectation::Kind::LoadFailed:
            check_loads(e, w, r);
            break;
        case Expectation::Kind::Count:
        case Expectation::Kind::Calls: {
            // A call belongs to the window by its begin time alone, so one that begins inside and
            // ends after it still counts.
            long long n = 0;
            for (const base::Call &c : run.calls)
                if (w.contains(base::whole_us(c.begin_us)) && counts(e, c)) ++n;
            r.passed = e.count.holds(n);
            r.found = std::to_string(n);
            break;
        }
        case Expectation::Kind::Final: {
            // Reads the state left at the end of the run; the window plays no part, even for an
            // event's expectation.
            const long long v = final_field(facts_.final_state, e.field);
            r.passed = e.count.holds(v);
            r.found = final_value_text(e.field, v);
            break;
        }
        case Expectation::Kind::Switches:
            check_switches(e, w, r);
            break;
        case Expectation::Kind::Frame:
            check_frame(e.frame, r);
            break;
        case Expectation::Kind::NoCallsAfterExit:
            check_no_calls_after_exit(r);
            break;
        case Expectation::Kind::Init:
            // Compares the outcome with the expected one, so an Init that fails passes when
            // failure was expected.
            r.passed = facts_.init_ok == e.init_ok;
            r.found = facts_.init_ok ? "ok" : "failed";
            break;
        case Expectation::Kind::MaxWait:
        case Expectation::Kind::ExitWithin: {
            // Both kinds measure the longest call of one function. ExitWithin fixes the function
            // and looks at the whole run, while MaxWait takes the function from the scenario and
            // respects the window.
            const std::string call = e.kind == Expectation::Kind::MaxWait ? e.call : "QV_ISP_Exit";
            std::int64_t longest = -1;
            std::size_t n = 0;
            // Filters by name and, for MaxWait, by begin time, then keeps the maximum. n tells "no
            // such call" apart from a longest call of 0 us.
            const auto take = [&](const std::string &fn, std::int64_t begin, std::int64_t end) {
                if (fn != call || (e.kind == Expectation::Kind::MaxWait && !w.contains(begin)))
                    return;
                longest = std::max(longest, end - begin);
                ++n;
            };
            // The named function may be in either list, the host's calls or the platform calls, so
            // both are searched. Calls that did not return are left out, as they have no duration
            // to measure.
            for (const std::vector<base::Call> *calls : {&facts_.host_calls, &run.calls})
                for (const base::Call &c : *calls)
                    if (c.returned)
                        take(c.fn, base::whole_us(c.begin_us), base::whole_us(c.end_us));
            // No measured call means no pass, and a call lasting exactly the limit passes. Calls
            // of 200 and 1500 us against a limit of 1000 fail with "longest 1.5 ms of 2 calls"; a
            // single call of 300 us reads just "300 us".
            r.passed = n > 0 && longest <= static_cast<std::int64_t>(e.at_most_us);
            r.found = n == 0 ? "no call"
                             : (n == 1 ? "" : "longest ") + duration(longest) +
                                   (n == 1 ? "" : " of " + std::to_string(n) + " calls");
            break;
        }
        }
        return r;
    }

private:
    // What the check states, with the window it looks in unless it holds for the whole run.
    static std::string name_of(const Expectation &e, const Event *event) {
        const double event_s = event == nullptr ? 0 : event->at;
        // With a limit of 2 and an event at 5 this gives " within 2 s of the event at 5 s";
        // without a limit, " from the event at 5 s on".
        const std::string when =
            e.within ? " within " + plain(*e.within) + " s of " +
                           (event == nullptr ? std::string("the start")
                                             : "the event at " + plain(event_s) + " s")
            : event == nullptr ? std::string(" in the run")
                               : " from the event at " + plain(event_s) + " s on";
        // These are the kinds whose check ignores the window, so naming one would mislead. Keep
        // this list in step with the switch in check().
        const bool run_wide =
            e.kind == Expectation::Kind::Final || e.kind == Expectation::Kind::Init ||
            e.kind == Expectation::Kind::NoCallsAfterExit ||
            e.kind == Expectation::Kind::ExitWithin || e.kind == Expectation::Kind::Frame;
        return describe(e) + (run_wide ? "" : when);
    }

    // loaded or load_failed: the matching loads in the window, and when the first was.
    void check_loads(const Expectation &e, const Window &w, CheckResult &r) const {
        const bool ok = e.kind == Expectation::Kind::Loaded;
        std::vector<double> at;
        // A call that has not returned has no result yet, so it counts neither as loaded nor as
        // failed.
        for (const base::Call &c : facts_.run->calls)
            if (w.contains(base::whole_us(c.begin_us)) && c.returned && matches(e.load, c.fn) &&
                (c.result == 0) == ok)
                at.push_back(rel(base::whole_us(c.begin_us)));
        const long long n = static_cast<long long>(at.size());
        // Without a stated count one matching load is enough. A stated count replaces that rule,
        // so a count of 0..0 passes only when nothing matched.
        r.passed = e.count_given ? e.count.holds(n) : n >= 1;
        r.found = std::to_string(n);
        if (!at.empty()) r.found += ", first at " + seconds(at.front());
        if (!r.passed) r.found += near_miss(e, w, ok);
    }

    // What came close to a load check that failed: the matching load nearest the window outside
    // it, and the first other load of the same result inside it.
    std::string near_miss(const Expectation &e, const Window &w, bool ok) const {
        // Both point into the run's own call list, which is not changed while the text is built.
        const base::Call *nearest = nullptr, *other = nullptr;
        std::int64_t nearest_gap = 0;
        for (const base::Call &c : facts_.run->calls) {
            // Only loads with the wanted result can be hints: a check for successful loads does
            // not mention failed ones.
            if (!c.returned || (c.result == 0) != ok || find_loader(c.fn) == nullptr) continue;
            const std::int64_t t = base::whole_us(c.begin_us);
            if (w.contains(t)) {
                // Keeps the first such load in call order; later ones are not reported.
                if (other == nullptr && !matches(e.load, c.fn)) other = &c;
            } else if (matches(e.load, c.fn)) {
                // Distance to the closer edge. For a window of 1000000..3000000, a load at 3200000
                // has a gap of 200000 and is shown as "0.20 s outside the window". On equal gaps
                // the earlier entry in the list stays.
                const std::int64_t gap = t < w.from ? w.from - t : t - w.to;
                if (nearest == nullptr || gap < nearest_gap) {
                    nearest = &c;
                    nearest_gap = gap;
                }
            }
        }
        std::string text;
        const auto name = [](const base::Call &c) {
            // Not null here, because the loop above skipped every call that find_loader does not
            // know.
            const LoaderInfo *l = find_loader(c.fn);
            return c.fn + " (" + l->set + ")";
        };
        if (nearest != nullptr)
            text += "; nearest: " + name(*nearest) + " at " +
                    seconds(rel(base::whole_us(nearest->begin_us))) + ", " +
                    seconds(static_cast<double>(nearest_gap) / 1e6) + " outside the window";
        if (other != nullptr)
            text += std::string("; in the window: ") + name(*other) + (ok ? " loaded" : " failed") +
                    " at " + seconds(rel(base::whole_us(other->begin_us)));
        return text;
    }

    // switches: the successful loads in the window, in order, against the ones expected.
    void check_switches(const Expectation &e, const Window &w, CheckResult &r) const {
        // Failed and unfinished loads are not switches. Repeated loads of the same set each get an
        // entry, so the expected order must list them as well.
        std::vector<std::string> loads;
        for (const base::Call &c : facts_.run->calls)
            if (w.contains(base::whole_us(c.begin_us)) && c.returned && c.result == 0 &&
                find_loader(c.fn) != nullptr)
                loads.push_back(c.fn);
        // Equal lengths are required first, which also keeps e.order[i] in range in the loop
        // below. Two empty lists pass, with "no switch" as the found text.
        r.passed = loads.size() == e.order.size();
        for (std::size_t i = 0; r.passed && i < loads.size(); ++i)
            r.passed = matches(e.order[i], loads[i]);
        for (const std::string &l : loads) r.found += (r.found.empty() ? "" : ", ") + l;
        if (r.found.empty()) r.found = "no switch";
    }

    // The first frame taken at or after scenario time t, or null.
    const base::FrameSample *frame_at(double t) const {
        // The time is truncated to whole microseconds and one more is taken off, so a frame
        // stamped 1 us early through rounding still counts as at t. With origin 0 and t = 2,
        // frames from 1999999 on qualify.
        const std::int64_t us = facts_.run->origin_us + static_cast<std::int64_t>(t * 1e6) - 1;
        // Returns the first match in list order, which is the earliest frame only as long as the
        // frames are stored in time order.
        for (const base::FrameSample &f : facts_.run->frames)
            if (f.t_us >= us) return &f;
        return nullptr;
    }

    // frame: each part stated against the frame's measure, the measured values in what was found.
    void check_frame(const FrameCheck &c, CheckResult &r) const {
        const base::FrameSample *f = frame_at(c.at);
        if (f == nullptr) {
            r.found = "no frame at or after " + seconds(c.at);
            return;
        }
        // Starts as passed and each stated part can only turn it false, so a check that states no
        // part passes once a frame exists.
        r.passed = true;
        std::vector<std::string> found;
        // Records the measured text whether or not the part holds, so a failed check still lists
        // every stated measure and not just the first miss.
        const auto part = [&](bool holds, const std::string &text) {
            r.passed = r.passed && holds;
            found.push_back(text);
        };
        const auto in = [](const std::pair<double, double> &b, double v) {
            return v >= b.first && v <= b.second;
        };
        if (c.mean_luma) part(in(*c.mean_luma, f->mean_luma), "mean luma " + fixed(f->mean_luma));
        if (c.chroma) part(in(*c.chroma, f->chroma), "chroma " + fixed(f->chroma));
        // Chroma equal to kMonoChroma counts as colour. The text gives what was measured, not what
        // was wanted.
        if (c.colour)
            part((f->chroma >= kMonoChroma) == *c.colour,
                 std::string(f->chroma >= kMonoChroma ? "colour" : "mono") + " (chroma " +
                     fixed(f->chroma) + ")");
        // Without targets in the frame the orientation cannot be told, so the part fails whether
        // mirrored or not mirrored was asked for.
        const auto orientation = [&](bool want, bool is, const char *what) {
            if (!f->targets)
                part(false, std::string("no chart to tell ") + what + " by");
            else
                part(is == want, std::string(is ? "" : "not ") + what);
        };
        if (c.mirrored) orientation(*c.mirrored, f->mirrored, "mirrored");
        if (c.flipped) orientation(*c.flipped, f->flipped, "flipped");
        if (c.noise_at_most) {
            if (!f->targets)
                part(false, "no chart to measure noise on");
            else
                part(f->noise <= *c.noise_at_most, "noise " + fixed(f->noise));
        }
        // Four decimals, because a small value such as 0.0012 would read 0.00 with the default
        // two.
        if (c.clipped_at_most)
            part(f->clipped <= *c.clipped_at_most, "clipped " + fixed(f->clipped, 4));
        // Compares mean luma with the frame at another scenario time. The comparison is strict, so
        // equal luma fails both brighter and darker, as it does when both times lead to the same
        // frame. This frame's own luma is printed only if the mean luma part has not already shown
        // it.
        const auto against = [&](double t, bool brighter) {
            const base::FrameSample *o = frame_at(t);
            if (o == nullptr) return part(false, "no frame at or after " + seconds(t));
            part(brighter ? f->mean_luma > o->mean_luma : f->mean_luma < o->mean_luma,
                 (c.mean_luma ? "" : "mean luma " + fixed(f->mean_luma) + " ") + "against " +
                     fixed(o->mean_luma) + " at " + seconds(rel(o->t_us)));
        };
        if (c.brighter_than) against(*c.brighter_than, true);
        if (c.darker_than) against(*c.darker_than, false);
        r.found.clear();
        for (const std::string &t : found) r.found += (r.found.empty() ? "" : ", ") + t;
        // The frame's real time, which can be later than the one asked for.
        r.found += " (the frame at " + seconds(rel(f->t_us)) + ")";
    }

    static std::string fixed(double v, int digits = 2) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", digits, v);
        return text;
    }

    // no_calls_after_exit: the platform calls made after Exit returned.
    void check_no_calls_after_exit(CheckResult &r) const {
        const base::Run &run = *facts_.run;
        // calls_before_exit is also the index of the first call after Exit. A value beyond the
        // list means Exit was not called; a value equal to its size is valid and means nothing
        // followed.
        if (facts_.calls_before_exit > run.calls.size()) {
            r.found = "Exit was not called";
            return;
        }
        // Cannot wrap, since larger values returned above. With 40 calls and 38 before Exit, 2
        // came after and the first is calls[38].
        const std::size_t after = run.calls.size() - facts_.calls_before_exit;
        r.passed = after == 0;
        r.found = after == 0
                      ? "none"
                      : std::to_string(after) + ", first " + run.calls[facts_.calls_before_exit].fn;
    }

    // Converts a time on the run's clock to seconds since the origin, the scale the scenario uses;
    // earlier times come out negative.
    double rel(std::int64_t us) const {
        return static_cast<double>(us - facts_.run->origin_us) / 1e6;
    }

    // Decides whether one call adds to a Count or Calls total. Calls, "resets" and "steps" include
    // calls that have not returned, while the failed and load counters need a result and so a
    // return. An unknown counter name matches nothing, giving a total of 0.
    static bool counts(const Expectation &e, const base::Call &c) {
        if (e.kind == Expectation::Kind::Calls) return c.fn == e.call;
        if (e.counter == "resets") return c.fn == "FH_VPSS_Reset";
        if (e.counter == "steps") return c.fn == "API_ISP_Run";
        if (e.counter == "failed_steps")
            return c.fn == "API_ISP_Run" && c.returned && c.result != 0;
        const bool loader = find_loader(c.fn) != nullptr && c.returned;
        if (e.counter == "loads") return loader && c.result == 0;
        if (e.counter == "failed_loads") return loader && c.result != 0;
        return false;
    }

    // States the expectation in words, from the scenario's values alone; name_of() adds the window
    // where it applies.
    static std::string describe(const Expectation &e) {
        switch (e.kind) {
        case Expectation::Kind::Loaded:
        case Expectation::Kind::LoadFailed: {
            std::string s =
                e.load.text() + (e.kind == Expectation::Kind::Loaded ? " loaded" : " load failed");
            if (e.count_given) {
                if (e.count.min == 0 && e.count.max == 0)
                    s += " never";
                else if (e.count.min == 1 && e.count.max == 1)
                    s += " once";
                else
                    s += " " + e.count.text() + " times";
            }
            return s;
        }
        case Expectation::Kind::Count:
            return e.counter + " " + e.count.text();
        case Expectation::Kind::Calls:
            return "calls of " + e.call + " " + e.count.text();
        case Expectation::Kind::Final:
            // Formats the bounds with final_value_text, as the found value is, so both sides read
            // alike in the table.
            return "final " + e.field + " " + e.count.text(final_value_text, e.field);
        case Expectation::Kind::Switches: {
            std::string s = "switches in order:";
            for (const LoadMatch &m : e.order) s += " " + m.text() + ",";
            // Each entry adds a trailing comma that pop_back removes. With an empty order it would
            // eat the colon instead, hence the separate branch.
            if (e.order.empty())
                s += " none";
            else
                s.pop_back();
            return s;
        }
        case Expectation::Kind::NoCallsAfterExit:
            return "no platform call after Exit";
        case Expectation::Kind::Init:
            return std::string("Init ") + (e.init_ok ? "succeeds" : "fails");
        case Expectation::Kind::MaxWait:
            return e.call + " takes at most " + duration(static_cast<std::int64_t>(e.at_most_us));
        case Expectation::Kind::ExitWithin:
            return "Exit returns within " + duration(static_cast<std::int64_t>(e.at_most_us));
        case Expectation::Kind::Frame:
            return describe_frame(e.frame);
        }
        return "?";
    }

    // Lists only the parts the scenario states, in the order check_frame measures them, so name
    // and found text line up.
    static std::string describe_frame(const FrameCheck &c) {
        std::vector<std::string> parts;
        const auto range = [](const std::pair<double, double> &b) {
            return plain(b.first) + ".." + plain(b.second);
        };
        if (c.mean_luma) parts.push_back("mean luma " + range(*c.mean_luma));
        if (c.chroma) parts.push_back("chroma " + range(*c.chroma));
        if (c.colour) parts.push_back(*c.colour ? "colour" : "mono");
        if (c.mirrored) parts.push_back(*c.mirrored ? "mirrored" : "not mirrored");
        if (c.flipped) parts.push_back(*c.flipped ? "flipped" : "not flipped");
        if (c.noise_at_most) parts.push_back("noise at most " + plain(*c.noise_at_most));
        if (c.clipped_at_most) parts.push_back("clipped at most " + plain(*c.clipped_at_most));
        if (c.brighter_than) parts.push_back("brighter than at " + plain(*c.brighter_than) + " s");
        if (c.darker_than) parts.push_back("darker than at " + plain(*c.darker_than) + " s");
        std::string s = "frame at " + plain(c.at) + " s:";
        for (const std::string &p : parts) s += " " + p + ",";
        s.pop_back();
        return s;
    }

    // A reference, not a copy: the facts must outlive the checker.
    const RunFacts &facts_;
};

}  // namespace

// Maps a scenario's field name to its value in the ISP state. Every value is widened to long long
// so that one count range can test them all.
long long final_field(const sim::State &s, const std::string &f) {
    if (f == "luma_target") return s.ae_cfg.u08LumaRef;
    if (f == "exposure_lines") return s.ae_info.u32Intt;
    if (f == "sensor_gain") return s.ae_info.u32SensorGain;
    if (f == "isp_gain") return s.ae_info.u32IspGain;
    if (f == "total_gain") return s.ae_info.u32TotalGain;
    if (f == "contrast_mode") return s.contrast.u32Mode;
    if (f == "contrast") return s.contrast.u08Manual;
    if (f == "contrast_table0") return s.contrast.u08Table[0];
    if (f == "saturation_mode") return s.saturation.u32Mode;
    if (f == "saturation") return s.saturation.u08Manual;
    if (f == "saturation_table0") return s.saturation.u08Table[0];
    if (f == "sharpness_mode") return s.apc.u32Mode;
    if (f == "sharpness") return s.apc.u08Manual;
    if (f == "sharpness_table0") return s.apc.u08Table1[0];
    if (f == "wb_mode") return s.awb_cfg.u32Mode;
    if (f == "wb_red") return s.awb_gains[0];
    if (f == "wb_green") return s.awb_gains[1];
    if (f == "wb_blue") return s.awb_gains[2];
    // Enable flags are reduced to 0 or 1, so any non-zero register value compares equal to 1.
    if (f == "tone_curve") return s.ltm.bLtmEn != 0 ? 1 : 0;
    if (f == "tone_mapping_mode") return s.ltm.u32MappingMode;
    if (f == "tone_curve_128") return s.ltm.u16Mapping[128];
    if (f == "nr2d") return s.nr2d.bNR2DEn != 0 ? 1 : 0;
    if (f == "nr2d_strength") return s.nr2d.u08Str;
    if (f == "nr3d") return s.nr3d.bNR3DEn != 0 ? 1 : 0;
    if (f == "nr3d_strength") return s.nr3d.u08Str;
    if (f == "mirror") return s.mirror;
    if (f == "flip") return s.flip;
    if (f == "set_kind") return s.hex_file_type;
    // Result for a name that is not in the list above.
    return -1;
}

// Runs the scenario's own expectations first, then those of each timeline event, and returns them
// all in the order of their lines in the scenario.
std::vector<CheckResult> check_expectations(const Scenario &scenario, const RunFacts &facts) {
    Checker checker(facts);
    std::vector<CheckResult> results;
    for (const Expectation &e : scenario.expect) results.push_back(checker.check(e, nullptr, 0));
    // event_us may be shorter than the timeline. With five events and three recorded times, the
    // last two get -1 and their expectations report that the event was not played.
    for (std::size_t i = 0; i < scenario.timeline.size(); ++i)
        for (const Expectation &e : scenario.timeline[i].expect)
            results.push_back(checker.check(e, &scenario.timeline[i],
                                            i < facts.event_us.size() ? facts.event_us[i] : -1));
    // Being stable, the sort keeps results with the same line in the order they were checked:
    // scenario-wide ones first, then by event.
    std::stable_sort(results.begin(), results.end(),
                     [](const CheckResult &a, const CheckResult &b) { return a.line < b.line; });
    return results;
}

std::string expectation_table(const std::vector<CheckResult> &results, const std::string &file) {
    std::size_t width = 0;
    // The longest name sets the column, which also keeps width - r.name.size() below from going
    // negative.
    for (const CheckResult &r : results) width = std::max(width, r.name.size());
    std::ostringstream out;
    out << "\nExpectations (" << file << ")\n";
    std::size_t met = 0;
    for (const CheckResult &r : results) {
        met += r.passed ? 1 : 0;
        char line[16];
        std::snprintf(line, sizeof line, ":%-4d", r.line);
        out << "  " << (r.passed ? "ok  " : "FAIL") << "  " << line << " " << r.name
            << std::string(width - r.name.size(), ' ') << "  found: " << r.found << "\n";
    }
    out << "  " << met << " of " << results.size() << " met\n";
    return out.str();
}

// Writes the run as a single JUnit suite with one case per result. The found text goes into both
// message and text, for passed cases too.
void write_junit(std::ostream &out, const JUnitRun &run, const std::vector<CheckResult> &results) {
    JUnitSuite suite;
    suite.name = run.suite;
    suite.package = run.file;
    suite.started = run.started;
    suite.seconds = run.seconds;
    suite.properties = run.properties;
    for (const CheckResult &r : results) {
        JUnitCase c;
        c.classname = run.file;
        // A check of no scenario line (a replay's) is named by itself.
        c.name = r.line > 0 ? run.file + ":" + std::to_string(r.line) + " " + r.name : r.name;
        c.failed = !r.passed;
        c.message = "found: " + r.found;
        c.type = "expectation";
        c.text = r.name + "; found: " + r.found;
        suite.cases.push_back(std::move(c));
    }
    // A run without expectations is one test: that it ended cleanly.
    if (results.empty()) {
        // Here the exit status alone decides, and the case carries the run's whole duration; cases
        // made from expectations set no time of their own.
        JUnitCase c;
        c.classname = run.file;
        c.name = "the run ended cleanly";
        c.seconds = run.seconds;
        c.failed = run.status != 0;
        c.message = "exit status " + std::to_string(run.status);
        c.type = "exit status";
        c.text = "the run ended with exit status " + std::to_string(run.status);
        suite.cases.push_back(std::move(c));
    }
    suite.system_out = run.system_out;
    write_junit_suites(out, {suite});
}

}  // namespace ispctl::vcam
