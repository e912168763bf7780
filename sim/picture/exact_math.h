// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Logarithm, exponential and power from the four basic operations only: IEEE arithmetic rounds
// those alike on every ABI, where the C library's own functions may differ in the last bit. The
// picture model builds its tables with them, so that its frames are the same bytes everywhere.
#pragma once

#include <cmath>

namespace sim::picture {

inline constexpr double kLn2 = 0.69314718055994530942;

// ln x for x > 0: x = m 2^k with m in [1, 2), ln m = 2 atanh((m - 1) / (m + 1)).
inline double exact_log(double x) {
    int k = 0;
    double m = std::frexp(x, &k) * 2.0;  // frexp and its inverse are exact
    k -= 1;
    const double z = (m - 1.0) / (m + 1.0), z2 = z * z;
    double term = z, sum = 0.0;
    for (int n = 1; n < 60; n += 2) {
        sum += term / n;
        term *= z2;
    }
    return 2.0 * sum + k * kLn2;
}

// e^y: y = k ln 2 + r with r in [0, ln 2), e^r by its series.
inline double exact_exp(double y) {
    const double q = y / kLn2;
    int k = static_cast<int>(q);
    if (q < 0 && k != q) --k;
    const double r = y - k * kLn2;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 30; ++n) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, k);
}

inline double exact_pow(double x, double y) { return x <= 0 ? 0.0 : exact_exp(y * exact_log(x)); }

}  // namespace sim::picture
