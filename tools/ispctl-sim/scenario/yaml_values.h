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

std::string scalar(const YAML::Node &node, const std::string &what);
// A decimal whole number in min..max, or one of the names.
long long whole(const YAML::Node &node, const std::string &what, long long min, long long max,
                const std::vector<std::pair<const char *, long long>> &names = {});
double number(const YAML::Node &node, const std::string &what, double min, double max);
bool boolean(const YAML::Node &node, const std::string &what);
void check_keys(const YAML::Node &map, const std::string &what,
                std::initializer_list<const char *> keys);

}  // namespace ispctl::vcam::yaml
