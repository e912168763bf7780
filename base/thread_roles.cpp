// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The roles of the module's threads, from the platform calls each makes.
#include <algorithm>
#include <map>

#include "base/call_facts.h"

namespace ispctl::base {

// Names each thread in a call journal by the calls it makes. thread_roles walks the calls in
// order, asks role_of_call about threads still without a role, then sorts and numbers the results.
// The per-function facts come from facts_of, and a function it doesn't know gives no role and
// counts as not locked.
const char *role_of_call(const std::string &fn) {
    const CallFacts *f = facts_of(fn);
    if (f == nullptr || !f->has(kNamesThread)) return nullptr;
    switch (f->threads) {
    case kOnRun:
        return "run loop (isp_proc)";
    case kOnAdaptive:
        return "adaptive worker (isp_DynamicLoadHEXProc)";
    case kOnWatcher:
        return "settings watcher (QV_ISP_Proc)";
    default:
        return nullptr;
    }
}

bool under_module_lock(const std::string &fn) {
    const CallFacts *f = facts_of(fn);
    return f != nullptr && f->locked();
}

std::vector<base::ThreadInfo> thread_roles(const std::vector<base::Call> &calls,
                                           std::uint32_t host_thread) {
    std::vector<std::uint32_t> order;
    std::map<std::uint32_t, std::string> role;
    for (const base::Call &c : calls) {
        if (role.count(c.thread) == 0) {
            order.push_back(c.thread);
            role[c.thread] = c.thread == host_thread ? kHostRole : "";
        }
        // The first call that yields a role settles it; later calls by that thread can't change
        // it.
        if (role[c.thread].empty())
            if (const char *r = role_of_call(c.fn)) role[c.thread] = r;
    }
    // Matches the opening words of role_of_call's strings, so rewording one there drops its
    // threads to rank 4, among the unnamed.
    const auto rank = [&](std::uint32_t t) {
        const std::string &r = role[t];
        return r == kHostRole                ? 0
               : r.rfind("run loop", 0) == 0 ? 1
               : r.rfind("adaptive", 0) == 0 ? 2
               : r.rfind("settings", 0) == 0 ? 3
                                             : 4;
    };
    // Stability keeps threads of equal rank in order of first call, which decides who gets which
    // number below.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return rank(a) < rank(b); });
    std::vector<base::ThreadInfo> out;
    std::map<std::string, int> seen;
    for (std::uint32_t t : order) {
        std::string name = role[t].empty() ? "module thread " + std::to_string(t) : role[t];
        // The first holder keeps the plain name; a second run loop becomes "run loop (isp_proc)
        // #2".
        if (++seen[name] > 1) name += " #" + std::to_string(seen[name]);
        out.push_back({t, name});
    }
    return out;
}

// The kinds combine as bits: 1 is low light, 2 is high temperature, so 3 is both.
const char *set_kind_name(int kind) {
    switch (kind) {
    case 0:
        return "normal";
    case 1:
        return "low light";
    case 2:
        return "high temperature";
    case 3:
        return "high temperature, low light";
    default:
        return "unknown";
    }
}

}  // namespace ispctl::base
