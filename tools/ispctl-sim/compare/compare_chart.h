// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The charts of two compared runs (--compare A B --report FILE.svg), one above the other on one
// time axis.
#pragma once

#include <cstdio>
#include <string>

namespace ispctl::vcam {

// Writes the aligned charts of files a and b (two metadata files or two recordings) to svg_path
// ("-": standard output). Returns 0, kCompareBadFile (2) when a file cannot be charted or
// kExitOutputFailed (5) when the chart cannot be written; the reason on err.
int write_compare_chart(const std::string &a, const std::string &b, const std::string &svg_path,
                        std::FILE *err = stderr);

}  // namespace ispctl::vcam
