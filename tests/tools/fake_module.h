// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What the fake ISP control module reports of each call the virtual camera makes into it.
#pragma once

#include <cstddef>

namespace ispctl::test {

inline constexpr std::size_t kFakeSysInfoSize = 4096;

struct FakeCall {
    char op[32];                               // the operation, or "unloaded"
    unsigned char sysinfo[kFakeSysInfoSize];   // SysInfo when the operation was called
    unsigned char snapshot[kFakeSysInfoSize];  // SysInfo as the last get_config took it
};

}  // namespace ispctl::test

// Defined by the test program that loads the fake module; without it (in the ispctl-sim
// process) the fake prints "fake-module: <op>" on standard output instead.
extern "C" void fake_module_note(const ispctl::test::FakeCall *call);
