// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fuzz target: recordings as files, the way ispctl-rec and ispctl-sim --replay take them. The
// first byte of the input chooses what the path is (a regular file holding the rest of the input,
// a directory, a pipe, a device, a link to a pipe, a file past the size bound); ispctl-rec's
// reading, summary and conversion and the replay's reading and checks must each end, refuse
// every input that is no regular file of a bounded size with its reason, and throw nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "recording/reader/recording.h"
#include "recording/reader/run_of_recording.h"
#include "support/files.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/replay/replay.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"

namespace {

[[noreturn]] void broken(const char *what, const std::string &detail) {
    std::fprintf(stderr, "recording file fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

void remove_all(const std::string &dir) {
    ::rmdir((dir + "/rec").c_str());
    for (const char *name : {"rec", "pipe"}) ::unlink((dir + "/" + name).c_str());
}

enum Kind { kRegular, kDirectory, kPipe, kDevice, kLinkToPipe, kHuge, kKinds };

// A fresh directory of the fuzzer's own, removed with what it holds at exit.
const std::string &work_dir() {
    static const ispctl::support::TempDir dir("recording-file-fuzzer");
    if (dir.path().empty()) broken("mkdtemp", "no temporary directory");
    return dir.path();
}

// Makes the input's path; false when the machine cannot make that kind.
bool make(Kind kind, const std::uint8_t *data, std::size_t size, const std::string &path) {
    const std::string pipe = work_dir() + "/pipe";
    switch (kind) {
    case kRegular:
    case kHuge: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return false;
        bool ok = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
        // A sparse file one byte past the bound, the input at its start: no disk is used.
        if (kind == kHuge)
            ok =
                ok &&
                ::ftruncate(fd, static_cast<off_t>(ispctl::recording::kMaxRecordingBytes + 1)) == 0;
        ::close(fd);
        return ok;
    }
    case kDirectory:
        return ::mkdir(path.c_str(), 0700) == 0;
    case kPipe:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case kDevice:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case kLinkToPipe:
        return ::mkfifo(pipe.c_str(), 0600) == 0 && ::symlink(pipe.c_str(), path.c_str()) == 0;
    case kKinds:
        break;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace ispctl;
    if (size == 0) return 0;
    const auto kind = static_cast<Kind>(data[0] % kKinds);
    const std::string path = work_dir() + "/rec";
    remove_all(work_dir());
    if (!make(kind, data + 1, size - 1, path)) return 0;

    // ispctl-rec: read, summarise, convert.
    const recording::Recording read = recording::read_recording_file(path);
    if (kind != kRegular) {
        if (read.valid || !read.calls.empty()) broken("read what is no bounded regular file", path);
        const char *why = kind == kHuge ? "larger than" : "not a regular file";
        if (read.error.find(why) == std::string::npos)
            broken("refused without its reason", read.error);
    }
    std::ostringstream out;
    recording::print_summary(read, out);
    const base::Run run = recording::run_of_recording(read, 1);
    trace::write_trace_json(out, run);
    trace::write_metadata_jsonl(out, run);

    // --replay: the same file against a module that is not there, so that everything up to the
    // loading of the module is played: a refusal is status 2, a usable recording gets as far as
    // the module (status 3).
    std::FILE *sink = std::fopen("/dev/null", "w");
    vcam::ReplayOptions options;
    options.recording = path;
    options.module_path = work_dir() + "/no-module.so";
    options.out = sink;
    options.err = sink;
    const int status = vcam::run_replay(options);
    std::fclose(sink);
    if (status != vcam::kExitUsage && status != vcam::kExitBadModule)
        broken("replay status", std::to_string(status));
    if (status == vcam::kExitBadModule && (kind != kRegular || read.calls.empty()))
        broken("replay took what it must refuse", path);
    remove_all(work_dir());
    return 0;
}
