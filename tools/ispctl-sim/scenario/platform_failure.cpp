// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The platform_failure and timing sections of a scenario and the names they may use; the small
// YAML readers of the check sections.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/ispctl-sim/scenario/yaml_values.h"

namespace ispctl::vcam {

namespace yaml {

// Reads the platform_failure and timing sections and supplies the strict scalar readers that the
// check sections share. The yaml functions take a node's text, accept only narrow number forms or
// listed words, and report the node on failure. Names of platform calls are compared with
// platform_imports, and a miss is answered with the nearest names by edit distance. The section
// readers build their records from these pieces, keep file order and stop at the first error.
bool plain_decimal(const std::string &text) {
    // Skips one leading sign. What follows must be a digit, which keeps out "inf", "nan", ".5" and
    // leading blanks that strtod would take.
    std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    // A zero followed by another digit is refused, so "010" is an error and not ten, while "0" and
    // "0.5" pass.
    if (text[i] == '0' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
        return false;
    // strtod also reads hexadecimal floats such as 0x1p3, so these letters are barred. Other
    // trailing text is not caught here; callers compare the end pointer for that.
    return text.find_first_of("xXpP") == std::string::npos;
}

bool hexadecimal(const std::string &text, long long *value) {
    // Needs 0x and 1 to 16 digits, without a sign. Above 0x7fffffffffffffff strtoll sets errno,
    // which whole tests. The output is written only on success.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text.size() > 18)
        return false;
    if (!std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    *value = std::strtoll(text.c_str() + 2, nullptr, 16);
    return true;
}

// Ten significant digits show the limits of a 32-bit code in full; larger ones such as 2^40 come
// out rounded.
std::string range_text(double min, double max) {
    char text[64];
    std::snprintf(text, sizeof text, "(from %.10g to %.10g)", min, max);
    return text;
}

std::string scalar(const YAML::Node &node, const std::string &what) {
    if (!node.IsScalar()) fail(node, what + " must be a single value");
    return node.Scalar();
}

long long whole(const YAML::Node &node, const std::string &what, long long min, long long max,
                const std::vector<std::pair<const char *, long long>> &names) {
    const std::string text = scalar(node, what);
    // Words are compared exactly and before any number is parsed. Their values skip the range test
    // below, so a caller's names must lie within its own min and max.
    for (const auto &[name, value] : names)
        if (text == name) return value;
    // strtoll sets errno on overflow but does not clear it, so an old value would make a good
    // number fail.
    errno = 0;
    char *end = nullptr;
    long long value = 0;
    if (hexadecimal(text, &value)) {
        // The whole text was used, so the end test shared with the decimal path passes.
        end = const_cast<char *>(text.c_str() + text.size());
    } else {
        value = std::strtoll(text.c_str(), &end, 10);
    }
    // Each part catches something different: the form tests refuse "007", the end pointer refuses
    // "12ab" and "1.5", and errno refuses numbers beyond long long.
    if (!(plain_decimal(text) || hexadecimal(text, &value)) || end != text.c_str() + text.size() ||
        errno != 0) {
        std::string msg = what + " must be a whole number (decimal, or hexadecimal as 0x4c)";
        if (names.size() != 0) {
            msg += " or one of";
            for (const auto &n : names) msg += std::string(" '") + n.first + "'";
        }
        fail(node, msg + ", not '" + text + "'");
    }
    if (value < min || value > max)
        fail(node, what + " " + text + " is out of range " +
                       range_text(static_cast<double>(min), static_cast<double>(max)));
    return value;
}

// Accepts what whole does apart from names, and also fractions and exponents: "1e3" is 1000 and
// "0x10" is 16. Both limits are inclusive.
double number(const YAML::Node &node, const std::string &what, double min, double max) {
    const std::string text = scalar(node, what);
    long long whole_value = 0;
    double value = 0;
    if (hexadecimal(text, &whole_value)) {
        value = static_cast<double>(whole_value);
    } else {
        if (!plain_decimal(text))
            fail(node, what + " must be a decimal number, not '" + text + "'");
        errno = 0;
        char *end = nullptr;
        value = std::strtod(text.c_str(), &end);
        // Trailing text such as "3s" leaves the end pointer short, and "1e400" overflows and sets
        // errno.
        if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value))
            fail(node, what + " must be a number, not '" + text + "'");
    }
    if (value < min || value > max)
        fail(node, what + " " + text + " is out of range " + range_text(min, max));
    return value;
}

// Goes through whole, so 0 and 1 work besides the on/off words.
bool boolean(const YAML::Node &node, const std::string &what) {
    std::vector<std::pair<const char *, long long>> names;  // the one set of on/off words
    for (const NamedValue &w : on_off_words()) names.emplace_back(w.name, w.value);
    return whole(node, what, 0, 1, names) != 0;
}

// Also refuses a node that is not a mapping, so callers can look up keys afterwards. Missing keys
// are left to the caller.
void check_keys(const YAML::Node &map, const std::string &what,
                std::initializer_list<const char *> keys) {
    if (!map.IsMap()) fail(map, what + " must be a mapping");
    for (const auto &entry : map) {
        const std::string key = entry.first.Scalar();
        if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return key == k; })) {
            std::string known;
            for (const char *k : keys) known += (known.empty() ? "" : ", ") + std::string(k);
            // Reported on the key's node, so the error has the line of the wrong key and not that
            // of the mapping.
            fail(entry.first, "unknown key '" + key + "' in " + what + did_you_mean(key, keys) +
                                  " (known: " + known + ")");
        }
    }
}

}  // namespace yaml

bool is_platform_import(std::string_view name) {
    const std::vector<std::string> &names = platform_imports();
    return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

// Edit distance, ignoring case.
std::size_t distance(std::string_view a, std::string_view b) {
    // One row of the edit-distance table is kept. After round i, row[j] is the distance between
    // the first i characters of a and the first j of b; at the start that is j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            // The cheapest of dropping a character, adding one, or replacing one, which is free
            // when they match. "tims" to "times" costs 1.
            const std::size_t next =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // The old row[j] must be saved before it is overwritten, as it is the diagonal for the
            // next column.
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

}  // namespace

namespace yaml {

std::string did_you_mean(const std::string &key, std::initializer_list<const char *> keys) {
    return did_you_mean(key, std::vector<const char *>(keys));
}

// Gives text to append to an error, or an empty string when no key is near enough. The strict
// comparison lets the first key in the list win a tie.
std::string did_you_mean(const std::string &key, const std::vector<const char *> &keys) {
    const char *best = nullptr;
    std::size_t best_distance = 3;  // at most two edits away
    for (const char *k : keys) {
        const std::size_t d = distance(key, k);
        if (d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best == nullptr ? std::string() : std::string(": did you mean '") + best + "'?";
}

}  // namespace yaml

namespace {

// The call a section names, which must be one of the module's platform imports.
std::string platform_call(const YAML::Node &node, const std::string &what) {
    const std::string call = yaml::scalar(node, what);
    // Stops here with suggestions, so the readers below only store names the module can import.
    if (!is_platform_import(call)) {
        std::string near;
        for (const std::string &n : nearest_imports(call)) near += (near.empty() ? "" : ", ") + n;
        yaml::fail(node,
                   "'" + call + "' is not a platform call of the module (nearest: " + near + ")");
    }
    return call;
}

PlatformFailure read_one(const YAML::Node &node) {
    const std::string what = "platform_failure";
    yaml::check_keys(node, what, {"call", "code", "times", "after"});
    if (!node["call"]) yaml::fail(node, what + " needs 'call' (a platform function)");
    PlatformFailure f;
    f.line = yaml::line_of(node);
    f.call = platform_call(node["call"], "platform_failure call");
    if (node["code"])
        f.code = static_cast<int>(
            yaml::whole(node["code"], what + " code", -2147483647LL, 2147483647LL));
    // The default is -1, so a zero can only come from a written code and the node exists for the
    // error. The same holds for times below, whose default is 1.
    if (f.code == 0) yaml::fail(node["code"], what + " code must not be 0 (0 is success)");
    if (node["times"])
        f.times = static_cast<int>(yaml::whole(node["times"], what + " times", -1, 1000000));
    if (f.times == 0) yaml::fail(node["times"], what + " times must not be 0 (-1: every call)");
    if (node["after"])
        f.after = static_cast<int>(yaml::whole(node["after"], what + " after", 0, 1000000));
    // With after 2 and times 1, two calls go through, the third fails and later ones go through
    // again.
    return f;
}

}  // namespace

// There is no distance limit, so even a name far from all others gets suggestions. The stable sort
// keeps the order of platform_imports among equal distances.
std::vector<std::string> nearest_imports(std::string_view name, std::size_t count) {
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const std::string &n : platform_imports()) ranked.emplace_back(distance(name, n), n);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && i < count; ++i) out.push_back(ranked[i].second);
    return out;
}

bool parse_duration_us(const std::string &text, std::uint64_t *us) {
    // "s" has to come last, since "us" and "ms" end in it too: tried first, it would cut "15ms" to
    // "15m" and refuse it.
    static const std::pair<const char *, double> kUnits[] = {{"us", 1}, {"ms", 1e3}, {"s", 1e6}};
    // The only form allowed without a unit; "15" falls through the loop and is refused.
    if (text == "0") {
        *us = 0;
        return true;
    }
    for (const auto &[unit, scale] : kUnits) {
        const std::size_t n = std::strlen(unit);
        if (text.size() <= n || text.compare(text.size() - n, n, unit) != 0) continue;
        const std::string number = text.substr(0, text.size() - n);
        // Only digits with at most one point between them, so signs, exponents, blanks, ".5s" and
        // "5.s" are refused.
        if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
            number.find('.') != number.rfind('.') || number.front() == '.' || number.back() == '.')
            return false;
        // "1.5ms" gives 1500, while "1.5us" is refused because it is not a whole number of
        // microseconds.
        const double value = std::strtod(number.c_str(), nullptr) * scale;
        // Whole microseconds, an hour at most.
        if (value > 3600e6 || value != std::floor(value)) return false;
        *us = static_cast<std::uint64_t>(value);
        return true;
    }
    return false;
}

std::uint64_t read_duration(const YAML::Node &node, const std::string &what) {
    const std::string text = yaml::scalar(node, what);
    std::uint64_t us = 0;
    if (!parse_duration_us(text, &us))
        yaml::fail(node, what +
                             " must be a duration with its unit, whole microseconds up to an hour "
                             "(200us, 15ms, 0.3s) or 0, not '" +
                             text + "'");
    return us;
}

// Gives one record per entry in file order. The line is that of the call's key, and the duration's
// error message names the call.
std::vector<CallTiming> read_timing(const YAML::Node &node) {
    if (!node.IsMap())
        yaml::fail(
            node,
            "timing must be a mapping of platform calls to durations (e.g. API_ISP_Run: 15ms)");
    std::vector<CallTiming> out;
    for (const auto &entry : node) {
        CallTiming t;
        t.line = yaml::line_of(entry.first);
        t.call = platform_call(entry.first, "timing call");
        t.us = read_duration(entry.second, "timing of " + t.call);
        out.push_back(t);
    }
    return out;
}

// A single mapping counts as a list of one, and an empty list gives no failures.
std::vector<PlatformFailure> read_platform_failures(const YAML::Node &node) {
    std::vector<PlatformFailure> out;
    if (node.IsSequence()) {
        for (const YAML::Node &item : node) out.push_back(read_one(item));
    } else {
        out.push_back(read_one(node));
    }
    return out;
}

}  // namespace ispctl::vcam
