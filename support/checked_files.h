// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Files as the tools take them: an input is refused unless it is a regular file, before anything
// is opened that could block, and is read with a bound; an output is opened without blocking and
// every write and its close are checked, so that a failure names the file and the system's reason.
// "-" names standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ispctl::support {

// What a file of this mode is, for messages: "a directory", "a pipe", "a character device", ...
const char *kind_of(mode_t mode);

// Empty when path names a regular file this process may read; else why not ("is a directory",
// "No such file or directory", ...). Looks without opening.
std::string input_problem(const std::string &path);

// Why a file could not be read as an input.
struct ReadProblem {
    enum class Kind { None, System, NotRegular, TooLarge };
    Kind kind = Kind::None;
    int error = 0;            // System: the errno
    mode_t mode = 0;          // NotRegular: what it is
    std::uintmax_t size = 0;  // TooLarge: its size (or as much as was read), and the bound
    std::uintmax_t bound = 0;
    // "is a pipe, not a regular file", "is larger than the 256 MiB it may have", the reason.
    std::string text() const;
};

// Reads the regular file at path, at most max_bytes of it (a larger file is refused, and so is
// one that grows past the bound while it is read). False with *problem set when it is no regular
// file, cannot be read or is too large.
bool read_file(const std::string &path, std::size_t max_bytes, std::vector<unsigned char> *data,
               ReadProblem *problem);

// Reads the regular file at path from byte offset on, at most max_bytes (the rest is left
// unread: *cut is set). False with *why set when it is no regular file or cannot be read.
bool read_file_from(const std::string &path, std::uintmax_t offset, std::size_t max_bytes,
                    std::string *text, bool *cut, std::string *why);

// Empty when a file may be written at path (replaced, or appended to): a file that exists and is
// writable, or none yet in a writable directory; else why not. With regular_only, an existing
// file that is not regular (a pipe, a device) is refused too. "-" is always fine.
std::string output_problem(const std::string &path, bool regular_only = false);

// The size of the regular file at path, 0 when there is none (a pipe is never opened).
std::uintmax_t regular_file_size(const std::string &path);

// An output file: a stream that writes straight to the file, every write checked. Opened without
// blocking (a pipe nobody reads is refused at once, not waited on).
class Output {
public:
    Output();
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Creates or replaces path ("-": standard output); false with why() set if it cannot.
    bool open(const std::string &path);
    std::ostream &stream();
    // Flushes and closes; false with why() set when any write or the close failed.
    bool close();
    // The system's reason for the first failure.
    const std::string &why() const { return why_; }

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
    std::string why_;
};

// Writes text to path ("-": standard output) through an Output; false with *why set on failure.
bool write_file(const std::string &path, const std::string &text, std::string *why);

}  // namespace ispctl::support
