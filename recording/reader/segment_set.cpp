// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A flight recording's segments read one by one with the single-file reader, joined into one
// timeline, and the gaps between them named from the newest header that names them.
#include "recording/reader/segment_set.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "recording/format.h"
#include "support/checked_files.h"

namespace ispctl::recording {
namespace {

namespace fs = std::filesystem;
namespace fmt = ispctl::recording;

// The set's segments read together at most: four times what one file may hold.
constexpr std::size_t kMaxSetBytes = 4 * kMaxRecordingBytes;

// Reads at any offset without a bounds check; segment_fields makes sure of the range before each
// use.
std::uint64_t le(const std::vector<unsigned char> &data, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{data[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// The number a file name of set `base` ends in: BASE.NNNN, four to nine digits; -1 otherwise.
long long number_in(const std::string &file, const std::string &base) {
    // The 5 is the dot and at least four digits: for base "rec", "rec.0012" is just long enough
    // and "rec.012" is not. The length test comes first, so the character at base.size() exists.
    if (file.size() < base.size() + 5 || file.compare(0, base.size(), base) != 0 ||
        file[base.size()] != '.')
        return -1;
    const std::string digits = file.substr(base.size() + 1);
    // Nine digits end at 999999999, which fits the 32-bit number that read_set stores. With only
    // digits left, and at least four of them, stoll has nothing to throw on.
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

// The segment header of version-2 data; false when there is none (or it is unsound).
struct SegmentFields {
    // The zeros matter: read_set uses these values for files without a segment header too, which
    // then count as session 0 with no session start.
    std::uint32_t session = 0, session_segment = 0, flags = 0;
    std::uint64_t session_start_realtime_ns = 0, keep_bytes = 0, in_use_bytes = 0;
    std::vector<fmt::SegmentGap> gaps;
};
// Both failing returns come before the first write, so on false `out` is as the caller passed it.
bool segment_fields(const std::vector<unsigned char> &data, SegmentFields &out) {
    if (data.size() < sizeof(fmt::FileHeader) || le(data, 8, 2) != fmt::kVersionSegment)
        return false;
    // The positions follow the order in which read_header takes the same fields: magic 8, version
    // 2, pointer size 2, header size 4, and so on, up to offset 36 for the segment header.
    const std::uint64_t header_size = le(data, 12, 4);
    const std::uint64_t at = le(data, 36, 4);
    // Both values come from 32-bit fields, so the sum cannot wrap in 64 bits. Being within the
    // header, and the header within the data, covers the reads below.
    if (header_size > data.size() || at + sizeof(fmt::SegmentHeader) > header_size) return false;
    out.session = static_cast<std::uint32_t>(le(data, at + 4, 4));
    out.session_segment = static_cast<std::uint32_t>(le(data, at + 8, 4));
    out.flags = static_cast<std::uint32_t>(le(data, at + 12, 4));
    out.session_start_realtime_ns = le(data, at + 24, 8);
    out.keep_bytes = le(data, at + 32, 8);
    out.in_use_bytes = le(data, at + 40, 8);
    const std::uint64_t count = le(data, at + 48, 4);
    std::uint64_t gap_at = at + sizeof(fmt::SegmentHeader);
    // The count is not relied on alone: the loop also ends when the next entry would leave the
    // header, so an oversized count yields just the entries that are there.
    for (std::uint64_t i = 0; i < count && gap_at + sizeof(fmt::SegmentGap) <= header_size; ++i) {
        fmt::SegmentGap gap{};
        gap.first_number = static_cast<std::uint32_t>(le(data, gap_at, 4));
        gap.last_number = static_cast<std::uint32_t>(le(data, gap_at + 4, 4));
        gap.calls = le(data, gap_at + 8, 8);
        gap.first_realtime_ns = le(data, gap_at + 16, 8);
        gap.last_realtime_ns = le(data, gap_at + 24, 8);
        out.gaps.push_back(gap);
        gap_at += sizeof(fmt::SegmentGap);
    }
    return true;
}

// The segments of set `base` in `folder`, by number.
std::map<long long, fs::path> segments_of(const fs::path &folder, const std::string &base) {
    // Keyed by number so that segments come in numeric order; by name, "10000" would sort before
    // "9999". A folder that cannot be opened gives an empty map, the same as one without segments.
    std::map<long long, fs::path> found;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const long long number = number_in(entry.path().filename().string(), base);
        if (number >= 0) found.emplace(number, entry.path());
    }
    return found;
}

// The one set in a folder: the base name its segment files share, or empty (none, or several:
// `why` then says so).
std::string set_in_folder(const fs::path &folder, std::string &why) {
    std::set<std::string> bases;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        const std::size_t dot = file.rfind('.');
        // The last dot divides the name, so "a.b.0003" belongs to set "a.b". Trying the part
        // before it as the base in number_in keeps one rule for what a segment name is; dot > 0
        // rules out an empty base.
        if (dot != std::string::npos && dot > 0 && number_in(file, file.substr(0, dot)) >= 0)
            bases.insert(file.substr(0, dot));
    }
    // The wording of the second message matters: read_recording_or_set recognises a folder without
    // a set by its opening words.
    if (error)
        why = error.message();
    else if (bases.empty())
        why = "it holds no segments (NAME.0000, NAME.0001, ...)";
    else if (bases.size() > 1) {
        why = "it holds more than one set:";
        for (const std::string &base : bases) why += " " + base;
    }
    return bases.size() == 1 ? *bases.begin() : std::string();
}

// The wall-clock time of day (UTC), with its date when asked.
std::string clock_time(std::uint64_t realtime_ns, bool with_date = false) {
    const auto seconds = static_cast<std::time_t>(realtime_ns / 1'000'000'000ull);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, with_date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &utc);
    return text;
}

// Nanoseconds in a day, 86400 times 10^9. Dividing a time by it gives the day number in UTC, which
// is how describe_gap compares dates.
constexpr std::uint64_t kDayNs = 86'400'000'000'000ull;

std::string calls_text(std::uint64_t calls) {
    char text[32];
    if (calls >= 1'000'000)
        std::snprintf(text, sizeof text, "%.1f M calls", static_cast<double>(calls) / 1e6);
    else if (calls >= 10'000)
        std::snprintf(text, sizeof text, "%.1f k calls", static_cast<double>(calls) / 1e3);
    else
        std::snprintf(text, sizeof text, "%llu call%s", static_cast<unsigned long long>(calls),
                      calls == 1 ? "" : "s");
    return text;
}

// Works in two passes: the first reads the segments in number order and joins their calls, the
// second looks for missing numbers. Every file found gets an entry in set.segments, even one that
// was skipped or unreadable, so it does not count as a gap later.
Recording read_set(const fs::path &folder, const std::string &base, SegmentSet &set) {
    set.name = (folder / base).string();
    Recording out;
    // Segments are read in rising number, so a later header's entry replaces an earlier one that
    // starts at the same number.
    std::map<std::uint32_t, fmt::SegmentGap> named;  // by first number, the newest header's word
    // The offsets hold for the current session; the last_ values follow the furthest point the
    // joined calls have reached and become the offsets when the next session starts.
    double session_offset_us = 0, last_end_us = 0;
    std::uint64_t sequence_offset = 0, last_sequence = 0;
    std::uint32_t session = 0;
    std::size_t bytes_read = 0;
    for (const auto &[number, file] : segments_of(folder, base)) {
        Segment segment;
        segment.path = file.string();
        segment.number = static_cast<std::uint32_t>(number);
        std::vector<unsigned char> data;
        support::ReadProblem problem;
        // Tests what has been read so far, so the segment that crosses the limit is still read
        // whole and only those after it are skipped. They stay in the list with this reason.
        if (bytes_read > kMaxSetBytes) {
            segment.error = "not read: the set's segments before it hold over 1 GiB";
            set.segments.push_back(segment);
            continue;
        }
        if (!support::read_file(segment.path, kMaxRecordingBytes, &data, &problem)) {
            segment.error = "cannot read it: " + problem.text();
            set.segments.push_back(segment);
            continue;
        }
        bytes_read += data.size();
        Recording part = read_recording(data.data(), data.size());
        SegmentFields fields;
        segment.valid = part.valid;
        segment.error = part.error;
        if (part.valid && segment_fields(data, fields)) {
            segment.session = fields.session;
            segment.session_segment = fields.session_segment;
            segment.pinned = (fields.flags & fmt::kSegmentPinned) != 0;
            segment.keep_bytes = fields.keep_bytes;
            segment.in_use_bytes = fields.in_use_bytes;
            for (const fmt::SegmentGap &gap : fields.gaps) named[gap.first_number] = gap;
        }
        segment.start_realtime_ns = part.start_realtime_ns;
        // An unreadable segment is listed with its error but adds nothing to the timeline and does
        // not begin a session.
        if (!part.valid) {
            set.segments.push_back(segment);
            continue;
        }
        // A new session follows the one before on the timeline, its sequence after the former's.
        if (segment.session != session || !out.valid) {
            // Reached for the first readable segment even if its session is 0, the starting value
            // here, because out.valid is still false then.
            session = segment.session;
            // If the joined calls so far end at 5000000 us, a call 200000 us into the new session
            // lands at 5200000. Further segments of the same session keep this offset, since it
            // changes only with the session.
            session_offset_us = last_end_us;
            // Keeps sequence numbers rising across sessions: after a last number of 900, the new
            // session's call 3 becomes 903. in_sequence sorts by them, so without this the
            // sessions would be interleaved.
            sequence_offset = last_sequence;
            ++set.sessions;
        }
        if (!out.valid) {
            out.valid = true;
            out.version = part.version;
            out.pointer_size = part.pointer_size;
            // Prefers the session's start when the segment header gives one; the segment's own
            // start serves for files without it.
            out.start_realtime_ns = fields.session_start_realtime_ns != 0
                                        ? fields.session_start_realtime_ns
                                        : part.start_realtime_ns;
            // Taken from the first readable segment only. The joined calls carry their function's
            // name themselves, so a later segment with another table still shows the right names.
            out.functions = part.functions;
        }
        // The newest session's module: a restarted host may run another build.
        if (!part.module_version.empty()) out.module_version = part.module_version;
        segment.calls = part.calls.size();
        bool first = true;
        for (base::Call &call : part.calls) {
            call.begin_us += session_offset_us;
            call.end_us += session_offset_us;
            call.begin += sequence_offset;
            // Taken after the shift, so the next session's offset already includes those of the
            // sessions before it.
            last_sequence = std::max(last_sequence, call.begin);
            last_end_us = std::max(last_end_us, call.end_us);
            // The flag lets the first call set first_us outright; compared with a starting value
            // of 0, a later begin would never be taken.
            if (first || call.begin_us < segment.first_us) segment.first_us = call.begin_us;
            segment.last_us = std::max(segment.last_us, call.end_us);
            first = false;
            out.calls.push_back(std::move(call));
        }
        // Wakes get the same shift as the calls of their segment, which keeps both on one scale of
        // time and sequence.
        for (WakeRecord wake : part.wakes) {
            wake.begin_us += session_offset_us;
            wake.end_us += session_offset_us;
            wake.sequence += sequence_offset;
            out.wakes.push_back(wake);
        }
        out.dropped_ring_full += part.dropped_ring_full;
        out.dropped_size_cap += part.dropped_size_cap;
        out.bytes_used += part.bytes_used;
        out.bytes_left += part.bytes_left;
        // The joined recording keeps the last segment's error only; the others remain in the
        // entries of set.segments.
        if (!part.error.empty()) out.error = segment.path + ": " + part.error;
        set.segments.push_back(segment);
    }
    // Leaves before the search for gaps: without a readable segment there is no timeline to place
    // them on. The error quotes the last file's reason.
    if (!out.valid) {
        out.error = set.segments.empty()
                        ? "no segments of " + set.name
                        : "no readable segment of " + set.name + ": " + set.segments.back().error;
        return out;
    }
    // The gaps: numbers missing before and between the segments.
    std::uint32_t expected = 0;
    double previous_end_us = 0;
    for (const Segment &segment : set.segments) {
        // `expected` is the number after the last file seen, 0 at first. Files 0, 1 and 5 give one
        // gap, 2 to 4; a set whose first file is 12 begins with a gap from 0 to 11.
        if (segment.number > expected) {
            Gap gap;
            gap.first_number = expected;
            gap.last_number = segment.number - 1;
            gap.after_us = previous_end_us;
            // Named when the headers' gaps cover it from end to end: each step the widest one
            // that begins where the last ended.
            std::uint32_t next = gap.first_number;
            // For a gap from 2 to 9, entries 2 to 5 with 100 calls and 6 to 9 with 40 cover it in
            // two steps and give 140 calls. `known` turns false with the first uncounted entry and
            // stays so.
            bool known = true, covered = false;
            std::uint64_t calls = 0, first_ns = 0, last_ns = 0;
            for (;;) {
                const fmt::SegmentGap *widest = nullptr;
                for (const auto &[first, entry] : named)
                    if (entry.first_number <= next && entry.last_number >= next &&
                        (widest == nullptr || entry.last_number > widest->last_number))
                        widest = &entry;
                // Ends without cover when no entry contains `next`, or when the widest one reaches
                // beyond the gap, as its call count would then include segments outside it.
                if (widest == nullptr || widest->last_number > gap.last_number) break;
                if (next == gap.first_number) first_ns = widest->first_realtime_ns;
                last_ns = std::max(last_ns, widest->last_realtime_ns);
                known = known && widest->calls != fmt::kCallsUnknown;
                if (known) calls += widest->calls;
                // The entry contained `next`, so this is always a larger number and the loop has
                // to end.
                next = widest->last_number + 1;
                if (widest->last_number == gap.last_number) {
                    covered = true;
                    break;
                }
            }
            if (covered) {
                gap.named = true;
                gap.calls_known = known;
                // Drops the partial sum when one of the entries had no count, so that it cannot
                // pass for a total.
                gap.calls = known ? calls : 0;
                gap.first_realtime_ns = first_ns;
                gap.last_realtime_ns = last_ns;
            }
            set.gaps.push_back(gap);
        }
        expected = segment.number + 1;
        // Only a segment with calls has an end to measure from; empty and unreadable ones leave
        // the former end, and a gap after them starts there.
        if (segment.valid && segment.calls > 0) previous_end_us = segment.last_us;
    }
    return out;
}

}  // namespace

// A named gap reads like "13:05:10 to 13:40:02 not kept: 12.3 k calls (segments 3 to 7)"; for a
// single missing segment the second number is left out.
std::string describe_gap(const Gap &gap) {
    std::ostringstream text;
    // A gap within one day by its times of day; one across midnight (a flight set spans weeks)
    // with its dates, or its end could read as before its start.
    const bool dated = gap.first_realtime_ns / kDayNs != gap.last_realtime_ns / kDayNs;
    if (gap.named)
        text << clock_time(gap.first_realtime_ns, dated) << " to "
             << clock_time(gap.last_realtime_ns, dated) << " not kept: "
             << (gap.calls_known ? calls_text(gap.calls)
                                 : "calls not counted (a former session's)");
    else
        text << "not kept, not named (its header is gone)";
    text << " (segments " << gap.first_number;
    if (gap.last_number != gap.first_number) text << " to " << gap.last_number;
    text << ")";
    return text.str();
}

// Expects run.events sorted by t_us, as run_of_recording leaves them, and keeps them so by
// inserting each gap at its place.
void add_gap_events(const SegmentSet &set, base::Run &run) {
    for (const Gap &gap : set.gaps) {
        base::RunEvent event;
        event.t_us = base::whole_us(gap.after_us);
        event.kind = base::EventKind::Gap;
        event.text = describe_gap(gap);
        // It lasts to the first call of the segment after it.
        for (const Segment &segment : set.segments)
            if (segment.number > gap.last_number && segment.valid && segment.calls > 0) {
                event.end_us = base::whole_us(segment.first_us);
                break;
            }
        // upper_bound puts the gap behind events of the same microsecond, so the last call's
        // events come before the gap that follows it.
        const auto at =
            std::upper_bound(run.events.begin(), run.events.end(), event.t_us,
                             [](std::int64_t t, const base::RunEvent &e) { return t < e.t_us; });
        run.events.insert(at, std::move(event));
    }
}

// A file that cannot be read or has no segment header counts as beginning a session of its own. In
// that case *session and *index are not written, so the caller has to set them beforehand if it
// reads them. Neither pointer may be null.
bool begins_session(const std::string &path, std::uint32_t *session, std::uint32_t *index) {
    std::vector<unsigned char> data;
    support::ReadProblem problem;
    SegmentFields fields;
    if (!support::read_file(path, kMaxRecordingBytes, &data, &problem) ||
        !segment_fields(data, fields))
        return true;
    *session = fields.session;
    *index = fields.session_segment;
    return fields.session_segment == 0;
}

// Accepts a folder holding one set, a file, or the base name of a set. `set` may be null; if
// given, it is filled only when a set is read, and an empty segment list afterwards means a single
// file or a failure before any segment was looked at.
Recording read_recording_or_set(const std::string &path, SegmentSet *set) {
    SegmentSet local;
    SegmentSet &into = set != nullptr ? *set : local;
    // Cleared first, so that an object used before brings along no segments or gaps from the last
    // read.
    into = {};
    std::error_code error;
    const fs::path given(path);
    const fs::file_status status = fs::status(given, error);
    if (fs::is_directory(status)) {
        std::string why;
        const std::string base = set_in_folder(given, why);
        // A folder of no set is no recording, as any folder.
        if (base.empty() && why.rfind("it holds no segments", 0) == 0)
            return read_recording_file(path);
        // What remains here is a folder that could not be listed or holds several sets; picking
        // one of them would be a guess, so the reason is returned instead.
        if (base.empty()) {
            Recording out;
            out.error = "cannot read " + path + ": " + why;
            return out;
        }
        return read_set(given, base, into);
    }
    // Only for a path that does not exist, so a real file of that name takes precedence.
    // "logs/flight" finds logs/flight.0000 and its followers; a bare "flight" is looked up in the
    // current folder.
    if (!fs::exists(status)) {
        const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
        const std::string base = given.filename().string();
        if (!base.empty() && !segments_of(folder, base).empty())
            return read_set(folder, base, into);
    }
    return read_recording_file(path);
}

// For a single file set.segments is empty and only print_summary's part appears; for a set, that
// part follows the list and covers the joined calls.
void print_set_summary(const Recording &recording, const SegmentSet &set, std::ostream &out) {
    if (!set.segments.empty()) {
        std::uint64_t keep = 0;
        // Headers may differ in their bound, and segments without one have 0, so the largest is
        // shown.
        for (const Segment &segment : set.segments) keep = std::max(keep, segment.keep_bytes);
        out << "segment set " << set.name << ": " << set.segments.size() << " segments ("
            << set.segments.front().number << " to " << set.segments.back().number << "), "
            << set.sessions << (set.sessions == 1 ? " session" : " sessions") << ", bound "
            << keep / (1024 * 1024) << " MiB\n";
        std::size_t gap = 0;
        out << std::fixed << std::setprecision(3);
        for (const Segment &segment : set.segments) {
            // Gaps and segments both rise by number, so one index walks through the gaps once.
            // Each gap ends just before an existing segment, so none is left over after the loop.
            while (gap < set.gaps.size() && set.gaps[gap].last_number < segment.number)
                out << "  gap: " << describe_gap(set.gaps[gap++]) << "\n";
            out << "  " << std::setw(6) << segment.number << "  ";
            if (!segment.valid) {
                out << "unreadable: " << segment.error << "\n";
                continue;
            }
            out << "session " << segment.session << ", " << segment.calls << " calls from "
                << segment.first_us / 1e6 << " s to " << segment.last_us / 1e6 << " s"
                << (segment.session_segment == 0 ? ", bring-up" : "")
                << (segment.pinned ? ", pinned" : "");
            // A valid segment can still have an error when its tail was cut off or unsound; the
            // calls counted above are those before that point.
            if (!segment.error.empty())
                out << ", read up to its last whole record (" << segment.error << ")";
            out << "\n";
        }
    }
    print_summary(recording, out);
}

}  // namespace ispctl::recording
