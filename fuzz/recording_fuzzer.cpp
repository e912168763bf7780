// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fuzz target: the reader of the recording build's files. Any bytes are read; whatever it makes
// of them must account for every byte, name only functions of the header, keep record bytes and
// texts within the recording's bounds, and summarise without fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "recording/format.h"
#include "recording/reader/recording.h"
#if ISPCTL_FUZZ_CONVERSION
#include "recording/reader/run_of_recording.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"
#endif

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "recording fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace ispctl::recording;
    const Recording recording = read_recording(data, size);
    if (recording.bytes_used + recording.bytes_left != size) broken("bytes unaccounted for");
    if (!recording.valid && !recording.calls.empty()) broken("calls from an unreadable file");
    for (const ispctl::base::Call &call : recording.calls) {
        bool named = false;
        for (const std::string &name : recording.functions) named = named || name == call.fn;
        if (!named) broken("a call to a function the header does not name");
        std::size_t bytes = 0;
        for (const ispctl::base::Bytes &record : call.records) bytes += record.bytes.size();
        if (bytes > size || call.text.size() > size) broken("more bytes than the file holds");
    }
    std::ostringstream out;
    print_summary(recording, out);
#if ISPCTL_FUZZ_CONVERSION
    // The conversion reads the record bytes of every call: it must keep within them, and keep
    // every call of the file as a slice.
    const ispctl::base::Run run = run_of_recording(recording, 1);
    std::size_t platform = 0;
    for (const ispctl::base::Call &call : recording.calls)
        platform += call.side == ispctl::base::Side::Platform;
    if (run.calls.size() != platform) broken("the run lost or invented platform calls");
    ispctl::trace::write_trace_json(out, run);
    ispctl::trace::write_metadata_jsonl(out, run);
#endif
    return 0;
}
