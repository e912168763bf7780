// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run's events that its platform calls show by themselves: parameter-set loads, pipeline
// resets and bursts of failed ISP steps. Every producer of a run takes them from here, so that a recording and the virtual
// camera report them alike.
#include <algorithm>
#include <iterator>

#include "base/call_facts.h"

namespace ispctl::base {

bool is_loader(const std::string &fn) {
    const CallFacts *f = facts_of(fn);
    return f != nullptr && f->has(kLoader);
}

std::vector<base::RunEvent> call_events(const std::vector<base::Call> &calls) {
    std::vector<base::RunEvent> events;
    // A burst: failed ISP steps with no successful one between them, stamped at its first.
    std::size_t burst = events.size();
    int failed_in_burst = 0;
    const auto end_burst = [&] {
        if (failed_in_burst == 0) return;
        events[burst].text = std::to_string(failed_in_burst) + " failed ISP step" +
                             (failed_in_burst == 1 ? "" : "s");
        failed_in_burst = 0;
    };
    for (const base::Call &c : calls) {
        if (c.fn == "API_ISP_Run" && c.returned) {
            if (c.result == 0) {
                end_burst();
                continue;
            }
            if (failed_in_burst++ == 0) {
                burst = events.size();
                base::RunEvent e;
                e.t_us = base::whole_us(c.begin_us);
                e.thread = c.thread;
                e.kind = EventKind::Isp;
                e.name = "failed_steps";
                events.push_back(std::move(e));
            }
            continue;
        }
        base::RunEvent e;
        e.t_us = base::whole_us(c.returned ? c.end_us : c.begin_us);
        e.thread = c.thread;
        if (is_loader(c.fn) && c.returned) {
            e.kind = EventKind::Load;
            e.name = c.fn;
            e.result = static_cast<int>(c.result);
            e.text = c.fn + (c.result == 0 ? std::string(" loaded")
                                           : " failed (" + std::to_string(c.result) + ")");
        } else if (c.fn == "FH_VPSS_Reset") {
            e.kind = EventKind::Reset;
            e.text = "the module reset the ISP pipeline";
        } else {
            continue;
        }
        events.push_back(std::move(e));
    }
    end_burst();
    return events;
}

}  // namespace ispctl::base
