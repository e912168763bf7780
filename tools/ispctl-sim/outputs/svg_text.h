// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Text and numbers as the charts write them into SVG: text escaped for an element or a
// double-quoted attribute, a coordinate to one decimal.
#pragma once

#include <cstdio>
#include <string>

namespace ispctl::vcam {

inline std::string svg_escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

inline std::string svg_num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace ispctl::vcam
