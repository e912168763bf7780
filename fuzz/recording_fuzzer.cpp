// Fuzz target: the reader of the recording build's files. Any bytes are read; whatever it makes
// of them must account for every byte, name only functions of the header, keep record bytes and
// texts within the recording's bounds, and summarise without fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "recorder/format.h"
#include "tools/ispctl-rec/recording.h"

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
    for (const CallRecord &call : recording.calls) {
        bool named = false;
        for (const std::string &name : recording.functions) named = named || name == call.function;
        if (!named) broken("a call to a function the header does not name");
        std::size_t bytes = 0;
        for (const RecordBytes &record : call.records) bytes += record.bytes.size();
        if (bytes > size || call.text.size() > size) broken("more bytes than the file holds");
    }
    std::ostringstream out;
    print_summary(recording, out);
    return 0;
}
