// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The facts of every call between the module and its platform or host, generated from the table
// of calls (platform/calls.txt), and what a run's calls tell by them: the role of each thread,
// the calls made under the module's lock, and the loads, resets and failure bursts they show. For
// every producer of a run record (the virtual camera, the reader of a recording) and every reader
// of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace ispctl::base {

// An argument as the table describes it: a plain value (int, unsigned, unsigned short), an
// address only, a printf format, or an address and the record behind it (read at entry, at
// return, or both).
enum class ArgKind : std::uint8_t { Int, Uint, Ushort, Ptr, Fmt, In, Out, InOut };
enum class ResultKind : std::uint8_t { Int, Void, Ptr, Data };  // Data: exported data, no call
enum class LockUse : std::uint8_t { None, Required, Held };     // the ISP lock

// The module's threads that make an import, as bits.
enum ThreadBit : std::uint8_t {
    kOnHost = 1,      // the host's calling threads
    kOnRun = 2,       // the run loop
    kOnAdaptive = 4,  // the adaptive worker
    kOnWatcher = 8,   // the settings watcher
    kOnAny = 16,
};

enum CallFlag : std::uint8_t {
    kWrapped = 1,      // called (not only stored as an address, not data): recorded
    kLoader = 2,       // loads a parameter set
    kNamesThread = 4,  // made on one module thread only, it names that thread
    kStep = 8,         // begins an ISP step, the lock hold the run loop's locked calls continue
};

inline constexpr std::size_t kMaxCallArgs = 8;

struct ArgFacts {
    ArgKind kind;
    const char *record;  // the record's type ("" for a plain value or an export's record)
    const char *size;    // the record's size as the table writes it
};

struct CallFacts {
    const char *name;
    Side side;          // Platform: an import of the module; Host: an export
    const char *group;  // an import's group: host, sdk or sensor ("" for an export)
    ResultKind result;
    std::uint8_t threads;  // ThreadBit
    LockUse lock;
    std::uint8_t flags;  // CallFlag
    std::uint8_t arg_count;
    ArgFacts args[kMaxCallArgs];

    bool has(CallFlag flag) const { return (flags & flag) != 0; }
    bool locked() const { return lock != LockUse::None; }
    // Every argument is a record (or there are none): the call hands over no plain value.
    bool records_only() const {
        for (std::size_t i = 0; i < arg_count; ++i)
            if (args[i].kind != ArgKind::In && args[i].kind != ArgKind::Out &&
                args[i].kind != ArgKind::InOut)
                return false;
        return true;
    }
};

// The table (generated: call_table.cpp of the build), in the order of platform/calls.txt.
extern const CallFacts kCallTable[];
extern const std::size_t kCallCount;
extern const std::uint16_t kCallsByName[];  // indices into kCallTable, by name

inline std::span<const CallFacts> call_table() { return {kCallTable, kCallCount}; }
// The facts of the call named fn; null for a name the table does not have.
const CallFacts *facts_of(std::string_view fn);

inline constexpr const char *kHostRole = "host (camera application)";
// The role a call names its thread by (kNamesThread), or null.
const char *role_of_call(const std::string &fn);
// Made under the ISP lock (lock=required or held).
bool under_module_lock(const std::string &fn);
std::vector<base::ThreadInfo> thread_roles(const std::vector<base::Call> &calls,
                                           std::uint32_t host_thread);

bool is_loader(const std::string &fn);
std::vector<base::RunEvent> call_events(const std::vector<base::Call> &calls);

const char *set_kind_name(int kind);

}  // namespace ispctl::base
