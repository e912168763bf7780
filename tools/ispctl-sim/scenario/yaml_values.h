// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Small readers of YAML scalars for the scenario's check and fault sections, with ReaderError.
#pragma once

#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tools/ispctl-sim/scenario/checks.h"

namespace ispctl::vcam::yaml {

inline int line_of(const YAML::Node &node) { return node.Mark().line + 1; }

[[noreturn]] inline void fail(const YAML::Node &node, std::string what) {
    throw ReaderError{line_of(node), std::move(what)};
}

// Plain decimal: an optional sign, then digits with no leading zero (0 itself aside), and no
// hexadecimal. strtol and strtod would also take octal or hexadecimal, where a scenario means
// decimal.
bool plain_decimal(const std::string &text);

// A whole number written in hexadecimal, 0x followed by hexadecimal digits; false otherwise.
bool hexadecimal(const std::string &text, long long *value);
// "(from MIN to MAX)", the numbers as written.
std::string range_text(double min, double max);
// ": did you mean 'KEY'?" for the key nearest to key (at most two edits away), or "".
std::string did_you_mean(const std::string &key, std::initializer_list<const char *> keys);

std::string scalar(const YAML::Node &node, const std::string &what);
// A whole number (decimal, or hexadecimal as 0x4c) in min..max, or one of the names.
long long whole(const YAML::Node &node, const std::string &what, long long min, long long max,
                const std::vector<std::pair<const char *, long long>> &names = {});
double number(const YAML::Node &node, const std::string &what, double min, double max);
bool boolean(const YAML::Node &node, const std::string &what);
void check_keys(const YAML::Node &map, const std::string &what,
                std::initializer_list<const char *> keys);

}  // namespace ispctl::vcam::yaml
