// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Decoding of recordings: every field is read little-endian through a bounds-checked cursor, and
// every count and size is checked against what is left before it is used.
#include "recording/reader/recording.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <map>

#include "recording/format.h"
#include "support/checked_files.h"

namespace ispctl::recording {
namespace {

namespace fmt = ispctl::recording;

// A forward-only reader over bytes it does not own; they must outlive it. It keeps at_ <= size_
// only if the caller asks has(n) before le() or take(), since neither of these checks for itself.
class Cursor {
public:
    Cursor(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    // Compared by subtraction because n can come straight from the file: at_ + n could wrap round
    // for a huge n, while size_ - at_ cannot as long as at_ stays within size_.
    bool has(std::size_t n) const { return n <= size_ - at_; }
    std::size_t at() const { return at_; }
    // Builds the value byte by byte, so the host's own byte order and alignment do not matter: the
    // bytes 2C 01 read as 0x012C, 300. At most 8 bytes fit the result.
    std::uint64_t le(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t{data_[at_ + i]} << (8 * i);
        at_ += static_cast<std::size_t>(bytes);
        return value;
    }
    // Hands out a pointer into the underlying data and moves on; nothing is copied, so whoever
    // keeps the bytes longer than the data has to copy them.
    const std::uint8_t *take(std::size_t n) {
        const std::uint8_t *p = data_ + at_;
        at_ += n;
        return p;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Fills the header fields of `out` and leaves `in` at byte header_size, where the first record
// starts. On false, out.error holds the reason and read_recording decodes no records.
bool read_header(Cursor &in, Recording &out) {
    // This one check covers the fixed fields read below without further checks, up to the second
    // le(4) after the start times.
    if (!in.has(sizeof(fmt::FileHeader))) {
        out.error = "too short for a recording header";
        return false;
    }
    if (std::memcmp(in.take(8), fmt::kMagic, 8) != 0) {
        out.error = "not a recording (no ISPCREC header)";
        return false;
    }
    out.version = static_cast<int>(in.le(2));
    out.pointer_size = static_cast<int>(in.le(2));
    const std::uint64_t header_size = in.le(4);
    out.start_realtime_ns = in.le(8);
    in.le(8);  // the monotonic clock at start: records count from it already
    const std::uint64_t names = in.le(4);
    // Skipped here only to keep the cursor in step. These four bytes, at offset 36, are what
    // segment_fields in segment_set.cpp reads as the position of the segment header.
    in.le(4);
    if (out.version != fmt::kVersion && out.version != fmt::kVersionSegment) {
        out.error = "recording format version " + std::to_string(out.version) + " is not known";
        return false;
    }
    // The order matters: the first test keeps the subtraction in the second from wrapping round to
    // a huge number when header_size is smaller than the fixed part.
    if (header_size < sizeof(fmt::FileHeader) || !in.has(header_size - sizeof(fmt::FileHeader))) {
        out.error = "the header is cut off or its size is wrong";
        return false;
    }
    // The names get a cursor of their own that ends with the header, so a wrong length cannot run
    // on into the records. `in` has already moved past the whole header, however much of the table
    // is used.
    Cursor table(in.take(header_size - sizeof(fmt::FileHeader)),
                 header_size - sizeof(fmt::FileHeader));
    // The count comes from the file and may be huge, but each name takes at least its length byte,
    // so the loop ends with the table at the latest.
    for (std::uint64_t i = 0; i < names; ++i) {
        if (!table.has(1)) {
            out.error = "the function names run past the header";
            return false;
        }
        const std::size_t length = table.le(1);
        if (!table.has(length)) {
            out.error = "the function names run past the header";
            return false;
        }
        const auto *name = reinterpret_cast<const char *>(table.take(length));
        // The position in this list is the function number that records carry, so an empty name
        // must keep its place too.
        out.functions.emplace_back(name, length);
    }
    // The module's version line after the names (newer recording builds): a length byte and the
    // line, "ispctl ..."; older files have zeros (or a segment header) there.
    if (table.has(1)) {
        const std::size_t length = table.le(1);
        // "ispctl " alone is 7 characters, so a line needs at least one more. Whatever fails this
        // or the text test below is taken for other header content: module_version stays empty and
        // no error is set.
        if (length > 7 && table.has(length)) {
            const std::string text(reinterpret_cast<const char *>(table.take(length)), length);
            if (text.rfind("ispctl ", 0) == 0 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; }))
                out.module_version = text;
        }
    }
    return true;
}

// Decodes the record bytes of one buffer of a call; false if unsound.
bool read_record_bytes(Cursor &in, base::Bytes &bytes, std::string &why) {
    if (!in.has(sizeof(fmt::BufferHeader))) {
        why = "record bytes run past their record";
        return false;
    }
    // Buffer numbers are argument positions, except the one value that marks the bytes as
    // belonging to the result; that becomes -1, which no argument position uses.
    const std::uint64_t arg = in.le(1);
    bytes.arg = arg == fmt::kResultArg ? -1 : static_cast<int>(arg);
    const std::uint64_t direction = in.le(1);
    const std::size_t length = in.le(2);
    bytes.offset = static_cast<std::uint32_t>(in.le(4));
    // Has to come before the mapping below, whose last branch would turn any other number into
    // Result.
    if (direction < fmt::kBufferIn || direction > fmt::kBufferResult) {
        why = "record bytes of an unknown direction";
        return false;
    }
    bytes.direction = direction == fmt::kBufferIn    ? base::Direction::In
                      : direction == fmt::kBufferOut ? base::Direction::Out
                                                     : base::Direction::Result;
    if (!in.has(length)) {
        why = "record bytes run past their record";
        return false;
    }
    const std::uint8_t *p = in.take(length);
    // Copied, because `p` points into the caller's data and the Recording outlives it.
    bytes.bytes.assign(p, p + length);
    return true;
}

// Decodes one record whose size has been checked to lie within the data; false if unsound.
bool read_record(const std::uint8_t *data, std::uint32_t size, Recording &out, std::string &why) {
    // Limited to this one record, so that no count inside it can reach into the next. The fixed
    // fields are read unchecked because read_recording has already refused sizes below the record
    // header's.
    Cursor in(data, size);
    in.le(4);
    const auto kind = static_cast<std::uint8_t>(in.le(1));
    const std::size_t arg_count = in.le(1);
    const std::size_t buffer_count = in.le(1);
    const auto flags = static_cast<std::uint8_t>(in.le(1));
    const std::size_t function = in.le(2);
    const std::size_t text_size = in.le(2);
    base::Call call;
    call.thread = static_cast<std::uint32_t>(in.le(4));
    call.begin = in.le(8);
    // Nanoseconds to microseconds, with the fraction kept: 1234567 becomes 1234.567.
    call.begin_us = static_cast<double>(in.le(8)) / 1000.0;
    call.end_us = static_cast<double>(in.le(8)) / 1000.0;
    call.result = static_cast<std::int64_t>(in.le(8));
    call.text_cut = (flags & fmt::kFlagTextCut) != 0;
    if (!in.has(arg_count * 8)) {
        why = "arguments run past their record";
        return false;
    }
    // Arguments are decoded before the kind is looked at, because a drops record carries its
    // counts in the argument slots.
    for (std::size_t i = 0; i < arg_count; ++i)
        call.args.push_back(static_cast<std::int64_t>(in.le(8)));
    if (kind == fmt::kKindDrops) {
        if (call.args.size() < 2) {
            why = "a drops record without its counts";
            return false;
        }
        // Added up rather than assigned: a file may hold several drops records, each with its own
        // counts. No call is listed for them.
        out.dropped_ring_full += static_cast<std::uint64_t>(call.args[0]);
        out.dropped_size_cap += static_cast<std::uint64_t>(call.args[1]);
        return true;
    }
    if (kind == fmt::kKindWake) {
        out.wakes.push_back({call.thread, call.begin, call.begin_us, call.end_us});
        return true;
    }
    if (kind != fmt::kKindImport && kind != fmt::kKindExport) return true;  // a later kind: skipped
    if (function >= out.functions.size()) {
        why = "a call to function number " + std::to_string(function) +
              ", which the header does not name";
        return false;
    }
    call.fn = out.functions[function];
    call.side = kind == fmt::kKindImport ? base::Side::Platform : base::Side::Host;
    // The call is still local here, so an unsound buffer discards it whole; out.calls receives it
    // only after its buffers and text have been decoded.
    for (std::size_t i = 0; i < buffer_count; ++i) {
        base::Bytes bytes;
        if (!read_record_bytes(in, bytes, why)) return false;
        call.records.push_back(std::move(bytes));
    }
    // The text follows the buffers. Bytes after it are not looked at, which leaves room for
    // padding, as record sizes are multiples of 8.
    if (!in.has(text_size)) {
        why = "text runs past its record";
        return false;
    }
    const auto *text = reinterpret_cast<const char *>(in.take(text_size));
    call.text.assign(text, text_size);
    out.calls.push_back(std::move(call));
    return true;
}

}  // namespace

// Reads the header, then records until the data ends or one is unsound. A later failure leaves
// `valid` true and the calls before it in place, so callers need to look at `error` as well as
// `valid`.
Recording read_recording(const std::uint8_t *data, std::size_t size) {
    Recording out;
    Cursor in(data, size);
    if (!read_header(in, out)) {
        out.bytes_left = size;
        return out;
    }
    out.valid = true;
    while (in.has(4)) {
        const std::size_t start = in.at();
        const std::uint64_t record_size = in.le(4);
        // A minimum size also keeps the loop moving and the subtraction below from wrapping: a
        // size of 0 would otherwise be possible. Given a large enough record, 100 is refused (100
        // % 8 is 4) and 104 accepted.
        if (record_size < sizeof(fmt::RecordHeader) || record_size % 8 != 0) {
            out.error = "an unsound record at byte " + std::to_string(start);
            in = Cursor(data, size);
            // Going back to the record's start makes bytes_used end with the last good record: if
            // the one at byte 160 of a 200-byte file is bad, 160 bytes are used and 40 left.
            in.take(start);
            break;
        }
        // The size counts its own four bytes, which the cursor has already passed.
        if (!in.has(record_size - 4)) {
            out.error = "the last record is cut off at byte " + std::to_string(start);
            in = Cursor(data, size);
            in.take(start);
            break;
        }
        // Steps over the record before decoding it. read_record works on its own cursor from
        // `start`, so the next record is found by size alone, even after a kind that is skipped.
        in.take(record_size - 4);
        std::string why;
        if (!read_record(data + start, static_cast<std::uint32_t>(record_size), out, why)) {
            out.error = why + " at byte " + std::to_string(start);
            in = Cursor(data, size);
            in.take(start);
            break;
        }
    }
    out.bytes_used = in.at();
    out.bytes_left = size - in.at();
    // Reached without an error when one to three bytes remain, too few for another size field.
    if (out.error.empty() && out.bytes_left != 0) out.error = "the file ends inside a record";
    return out;
}

Recording read_recording_file(const std::string &path) {
    std::vector<unsigned char> data;
    support::ReadProblem problem;
    if (!support::read_file(path, kMaxRecordingBytes, &data, &problem)) {
        Recording out;
        out.error = "cannot read " + path + ": " + problem.text();
        return out;
    }
    return read_recording(data.data(), data.size());
}

// An invalid recording gets a single line with its error; one that stopped early gets the full
// summary plus a line on where reading ended.
void print_summary(const Recording &recording, std::ostream &out) {
    if (!recording.valid) {
        out << "not a readable recording: " << recording.error << "\n";
        return;
    }
    const std::time_t start =
        static_cast<std::time_t>(recording.start_realtime_ns / 1'000'000'000ull);
    std::tm utc{};
    gmtime_r(&start, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
    out << "recording format " << recording.version << ", " << recording.pointer_size * 8
        << "-bit pointers, started " << when << " UTC\n";
    out << "module: "
        << (recording.module_version.empty() ? "version not recorded" : recording.module_version)
        << "\n";

    std::size_t platform = 0, host = 0;
    double first = 0, last = 0;
    struct ThreadInfo {
        std::size_t calls = 0;
        std::string first_call;
    };
    std::map<std::uint32_t, ThreadInfo> threads;
    std::map<std::string, std::pair<std::size_t, base::Side>> per_function;
    for (const base::Call &call : recording.calls) {
        (call.side == base::Side::Platform ? platform : host) += 1;
        // The counter above has already been raised, so a sum of 1 means the first call. It sets
        // `first` outright, because the initial 0 would otherwise beat any later begin time.
        if (platform + host == 1 || call.begin_us < first) first = call.begin_us;
        last = std::max(last, call.end_us);
        ThreadInfo &thread = threads[call.thread];
        // The old count is tested, so the name is taken once, from the thread's first call in file
        // order.
        if (thread.calls++ == 0) thread.first_call = call.fn;
        // try_emplace leaves an existing entry alone: the side shown for a function is that of its
        // first call, and later calls only raise the count.
        auto &entry = per_function.try_emplace(call.fn, 0, call.side).first->second;
        ++entry.first;
    }
    out << std::fixed << std::setprecision(3);
    out << "calls: " << recording.calls.size() << " (host to module " << host
        << ", module to platform " << platform << ")\n";
    out << "time span: " << (recording.calls.empty() ? 0.0 : (last - first) / 1e6) << " s (from "
        << first / 1e6 << " s to " << last / 1e6 << " s after the start)\n";
    out << "dropped: " << recording.dropped_ring_full + recording.dropped_size_cap << " (ring full "
        << recording.dropped_ring_full << ", size cap " << recording.dropped_size_cap << ")\n";
    out << "stop wake-ups: " << recording.wakes.size() << "\n";
    if (!recording.error.empty())
        out << "read up to byte " << recording.bytes_used << ": " << recording.error << " ("
            << recording.bytes_left << " bytes not read)\n";
    out << "threads: " << threads.size() << "\n";
    for (const auto &[id, thread] : threads)
        out << "  " << std::setw(8) << id << " " << std::setw(8) << thread.calls << " calls, first "
            << thread.first_call << "\n";
    std::vector<std::pair<std::string, std::pair<std::size_t, base::Side>>> rows(
        per_function.begin(), per_function.end());
    // The rows arrive sorted by name from the map, and a stable sort keeps that order among equal
    // counts: A 5, B 5, C 9 prints as C, A, B.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second.first > b.second.first; });
    out << "calls per function:\n";
    for (const auto &[name, entry] : rows)
        out << "  " << std::setw(8) << entry.first << "  " << name
            << (entry.second == base::Side::Host ? "  (host)" : "") << "\n";
    if (recording.calls.empty()) out << "no records: the file holds no whole call record\n";
}

}  // namespace ispctl::recording
