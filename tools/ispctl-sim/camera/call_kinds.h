// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Which results and arguments of each platform call and operation are addresses: what the replay
// and the comparison of recordings treat as "an address", not as a value.
#pragma once

#include <map>
#include <string>

namespace ispctl::vcam {

// Generated from platform/calls.txt: for each import and export, its result kind (i int, v void,
// a address), a colon, and one letter per argument (v a value, a an address).
const std::map<std::string, std::string> &call_kinds();

}  // namespace ispctl::vcam
