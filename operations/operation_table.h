// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Every exported operation the host may call once the module is up, as one table: the stress
// tests, the fuzz targets and the benchmarks all drive the module through it.
#pragma once

#include <cstdint>
#include <span>

namespace ispctl::operations {

// Where an operation takes its argument values from: a random stream, fuzz input, fixed values.
class ArgSource {
public:
    virtual std::uint32_t next() = 0;

protected:
    ~ArgSource() = default;
};

enum class Kind {
    Register,     // sensor register access, serialised with the ISP step
    Getter,       // reads SDK state
    Setter,       // writes an attribute; performs the run wait first
    ParamMemory,  // reads or writes the ISP parameter memory
    HostTable,    // an operation of the host's table, or the configuration record and sync
};

struct Operation {
    const char *name;
    Kind kind;
    // The operation blocks in the run wait until the run loop has run once: call it only after a
    // successful bring-up.
    bool waits_for_run_loop;
    int (*call)(ArgSource &args);
    // The host makes this call from one thread only, never beside another such call: the set
    // operations copy the configuration snapshot that get_config overwrites without a lock, and
    // the video inversion counts its calls in a plain word.
    bool one_host_thread = false;
};

// The table, in a fixed order.
std::span<const Operation> operations();

// An ArgSource over a xorshift stream: reproducible from its seed.
class RandomArgs final : public ArgSource {
public:
    explicit RandomArgs(std::uint64_t seed) : state_(seed != 0 ? seed : 0x9e3779b97f4a7c15ull) {}
    std::uint32_t next() override {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 16);
    }

private:
    std::uint64_t state_;
};

}  // namespace ispctl::operations
