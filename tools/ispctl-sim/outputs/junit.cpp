// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// JUnit XML in the strict form CI systems share.
#include "tools/ispctl-sim/outputs/junit.h"

#include <unistd.h>

#include <cstdio>

namespace ispctl::vcam {
namespace {

// Text as XML character data: the five special characters escaped, and characters XML 1.0 does
// not allow (the control characters but tab, newline and carriage return) shown as '?'.
std::string xml(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // One pass over the input, so the ampersands that escapes add are not escaped again. With
        // both quote marks covered, the result fits a quoted attribute as well as element text.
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
        case '\'':
            out += "&apos;";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, compare below 0x20 and turn into '?'. Bytes from 0x80 up pass unchanged.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
    return out;
}

std::string seconds_text(double seconds) {
    char text[32];
    // Three decimals, with negative durations shown as zero: 2.5 gives "2.500" and -1 gives
    // "0.000".
    std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
    return text;
}

std::string timestamp(std::time_t t) {
    std::tm utc{};
    // Broken down as UTC, so the text does not depend on the machine's time zone; 0 gives
    // "1970-01-01T00:00:00", with no zone suffix.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

}  // namespace

std::string junit_hostname() {
    char name[256] = {};
    // The zeroed buffer and the size less one keep a final terminator even if a long name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

void write_junit_suites(std::ostream &out, const std::vector<JUnitSuite> &suites) {
    // Escaped once here, so the loop writes it as it is.
    const std::string host = xml(junit_hostname());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (std::size_t id = 0; id < suites.size(); ++id) {
        const JUnitSuite &s = suites[id];
        // Counted ahead of the cases because the total goes into the suite's opening tag.
        std::size_t failures = 0;
        for (const JUnitCase &c : s.cases) failures += c.failed ? 1 : 0;
        out << "  <testsuite id=\"" << id << "\" package=\"" << xml(s.package) << "\" name=\""
            << xml(s.name.empty() ? "ispctl-sim" : s.name) << "\" timestamp=\""
            << timestamp(s.started) << "\" hostname=\"" << host << "\" tests=\"" << s.cases.size()
            << "\" failures=\"" << failures << "\" errors=\"0\" time=\"" << seconds_text(s.seconds)
            << "\">\n";
        // This element is written even when a suite has no properties, as are the two output
        // elements at the end, so every suite has the same layout.
        out << "    <properties>\n";
        for (const auto &[name, value] : s.properties)
            out << "      <property name=\"" << xml(name) << "\" value=\"" << xml(value)
                << "\"/>\n";
        out << "    </properties>\n";
        for (const JUnitCase &c : s.cases) {
            out << "    <testcase classname=\"" << xml(c.classname) << "\" name=\"" << xml(c.name)
                << "\" time=\"" << seconds_text(c.seconds) << "\"";
            // A passed case closes its own element; only a failed one gets a body, with the short
            // message as an attribute and the longer text inside.
            if (!c.failed) {
                out << "/>\n";
                continue;
            }
            out << ">\n      <failure message=\"" << xml(c.message) << "\" type=\"" << xml(c.type)
                << "\">" << xml(c.text) << "</failure>\n    </testcase>\n";
        }
        out << "    <system-out>" << xml(s.system_out) << "</system-out>\n";
        out << "    <system-err>" << xml(s.system_err) << "</system-err>\n";
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

}  // namespace ispctl::vcam
