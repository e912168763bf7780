// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A call as the replay, the comparison and -v show it: sensor registers in hex with their names
// (Sensor_Read(0x4c temperature)), addresses as "ptr" (or "null"), every other value in decimal.
#pragma once

#include <string>
#include <vector>

namespace ispctl::vcam {

// "fn(arg, ...)" with the arguments as the journal has them (the values behind a command's
// pointer, never an address).
std::string readable_call(const std::string &fn, const std::vector<long long> &args);
// A host call with its recorded arguments: each address "ptr" or "null".
std::string readable_host_call(const std::string &fn, const std::vector<long long> &args);
// A result as shown and compared: an address is "ptr" or "null" (it differs from process to
// process), any other value as it is.
std::string readable_result(const std::string &fn, long long result);

}  // namespace ispctl::vcam
