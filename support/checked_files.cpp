// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The tools' input and output files: regular-file checks, bounded reads, checked writes.
#include "support/checked_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <streambuf>

namespace ispctl::support {
namespace {

// The folder is found from the text alone: "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt"
// gives "/", which a plain substr would turn into an empty string.
std::string parent_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

// The phrases carry their article because callers put them straight after "is ".
const char *kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// An empty result means the path can be read. It holds only for the moment of the check, so
// read_file looks again at the descriptor it has opened.
std::string input_problem(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return reason(errno);
    if (!S_ISREG(info.st_mode))
        return std::string("is ") + kind_of(info.st_mode) + ", not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return reason(errno);
    return {};
}

std::string ReadProblem::text() const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::System:
        return reason(error);
    case Kind::NotRegular:
        return std::string("is ") + kind_of(mode) + ", not a regular file";
    // The shift turns bytes into whole MiB: a bound of 16777216 reads as 16.
    case Kind::TooLarge:
        return "is larger than the " + std::to_string(bound >> 20) + " MiB it may have";
    }
    return {};
}

// On false, data is empty and problem says why. Its mode, bound and size are also filled in on
// success, once fstat has answered.
bool read_file(const std::string &path, std::size_t max_bytes, std::vector<unsigned char> *data,
               ReadProblem *problem) {
    data->clear();
    *problem = {};
    // Opened without blocking (a pipe would wait for a writer) and looked at before a byte is
    // read: a device or a directory is no input, and an endless file must not fill the memory.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem->kind = ReadProblem::Kind::System;
        problem->error = errno;
        return false;
    }
    const auto fail = [&](ReadProblem::Kind kind) {
        problem->kind = kind;
        // errno is taken before close(), which may overwrite it.
        if (kind == ReadProblem::Kind::System) problem->error = errno;
        ::close(fd);
        data->clear();
        return false;
    };
    // Asking the descriptor rather than the path means that the file checked is the file read,
    // even if the name is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(ReadProblem::Kind::System);
    problem->mode = info.st_mode;
    problem->bound = max_bytes;
    problem->size = static_cast<std::uintmax_t>(info.st_size);
    if (!S_ISREG(info.st_mode)) return fail(ReadProblem::Kind::NotRegular);
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
        return fail(ReadProblem::Kind::TooLarge);
    // Reserved only after the size check, so a huge file cannot ask for more than max_bytes here.
    data->reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[65536];
    for (;;) {  // to the end, but never past the bound: the file may grow while it is read
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ReadProblem::Kind::System);
        if (n == 0) break;
        // data never holds more than max_bytes, so the subtraction cannot wrap. With a bound of
        // 100000 and 65536 bytes held, 34464 may still come; a read of 40000 fails and reports a
        // size of 105536.
        if (static_cast<std::size_t>(n) > max_bytes - data->size()) {
            problem->size = data->size() + static_cast<std::size_t>(n);
            return fail(ReadProblem::Kind::TooLarge);
        }
        data->insert(data->end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

// Reads at most max_bytes from offset on. Unlike in read_file, a longer file is no failure: the
// text stops at the bound and cut is set.
bool read_file_from(const std::string &path, std::uintmax_t offset, std::size_t max_bytes,
                    std::string *text, bool *cut, std::string *why) {
    text->clear();
    *cut = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) *why = reason(errno);
    if (ok && !S_ISREG(info.st_mode)) {
        ok = false;
        *why = std::string("is ") + kind_of(info.st_mode) + ", not a regular file";
    }
    // Seeking past the end succeeds and the first read then returns 0, so such an offset gives an
    // empty text and true.
    if (ok && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        ok = false;
        *why = reason(errno);
    }
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            *why = reason(errno);
        }
        if (n <= 0) break;
        const std::size_t room = max_bytes - text->size();
        text->append(buffer, std::min(room, static_cast<std::size_t>(n)));
        // The text is full, so what remains is whether more follows. With room for 100 bytes, a
        // read of 150 proves it; a read of exactly 100 does not, and one more byte is tried. If
        // none comes, the loop goes on to meet the end of the file.
        if (static_cast<std::size_t>(n) >= room && text->size() == max_bytes) {
            *cut = static_cast<std::size_t>(n) > room || ::read(fd, buffer, 1) > 0;
            if (*cut) break;
        }
    }
    ::close(fd);
    if (!ok) text->clear();
    return ok;
}

// Predicts whether Output::open could write to path, without creating or truncating anything; an
// empty result means no problem was found.
std::string output_problem(const std::string &path, bool regular_only) {
    if (path == "-") return {};
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return "is a directory";
        if (regular_only && !S_ISREG(info.st_mode))
            return std::string("is ") + kind_of(info.st_mode) + ", not a regular file";
        if (::access(path.c_str(), W_OK) != 0) return reason(errno);
        return {};
    }
    // Only a missing file may still be created, and then the parent decides. A missing parent
    // gives ENOENT too, and the stat below reports it.
    if (errno != ENOENT) return reason(errno);
    const std::string parent = parent_of(path);
    if (::stat(parent.c_str(), &info) != 0) return parent + ": " + reason(errno);
    if (!S_ISDIR(info.st_mode)) return parent + " is not a directory";
    // Creating an entry takes both write and search permission on the directory.
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return parent + ": " + reason(errno);
    return {};
}

// A result of 0 stands for an empty file, a missing one and one that is not regular alike.
std::uintmax_t regular_file_size(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uintmax_t>(info.st_size);
}

// A stream buffer over a file descriptor: each full buffer, each flush and the close are written
// out with write(), short writes continued, and the first failure kept.
class Output::Buffer : public std::streambuf {
public:
    Buffer(int fd, bool owned) : fd_(fd), owned_(owned) { setp(space_, space_ + sizeof space_); }
    ~Buffer() override { finish(); }

    // Flushes and closes; 0, or the first errno.
    int finish() {
        // A second call returns the kept result, so the destructor can follow an explicit
        // finish().
        if (fd_ < 0) return error_;
        sync();
        // Standard output is not owned and stays open. An error from close() counts only if no
        // write failed before it.
        if (owned_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
        return error_;
    }
    int error() const { return error_; }

protected:
    // Called when the buffer is full. drain() has reset the pointers, so there is room for c; an
    // end-of-file c asks only for the draining.
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // After a short write the loop continues behind the bytes taken: 4096 of 65536 written leaves
    // 61440. Once error_ is set nothing more is written, and the buffer is still emptied, so later
    // output is dropped and each call returns false.
    bool drain() {
        const char *p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0 && fd_ >= 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
            } else if (n == 0) {
                error_ = EIO;  // a write that moves nothing would never end
            } else {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        setp(space_, space_ + sizeof space_);
        return error_ == 0;
    }

    int fd_;
    bool owned_;
    int error_ = 0;
    char space_[65536];
};

// Defined here because destroying buffer_ needs the complete Buffer type.
Output::Output() = default;
Output::~Output() = default;

bool Output::open(const std::string &path) {
    why_.clear();
    int fd = STDOUT_FILENO;
    if (path == "-") {
        std::fflush(stdout);  // what went to standard output before comes first
    } else {
        // With O_NONBLOCK, opening a pipe that has no reader fails with ENXIO instead of waiting
        // for one.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            why_ = errno == ENXIO ? "a pipe nobody reads" : reason(errno);
            return false;
        }
        // Writes wait again from here on: a pipe's reader is there.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    buffer_ = std::make_unique<Buffer>(fd, path != "-");
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return true;
}

// Valid only between a successful open() and close(); outside that span there is no stream to
// refer to.
std::ostream &Output::stream() { return *stream_; }

bool Output::close() {
    // With nothing open, the outcome of the last open() or close() is repeated.
    if (!buffer_) return why_.empty();
    stream_->flush();
    const int error = buffer_->finish();
    if (error != 0 && why_.empty()) why_ = reason(error);
    // The stream goes first because it points into the buffer.
    stream_.reset();
    buffer_.reset();
    return why_.empty();
}

bool write_file(const std::string &path, const std::string &text, std::string *why) {
    Output out;
    if (!out.open(path)) {
        *why = out.why();
        return false;
    }
    // The write needs no check of its own: the buffer keeps the first error and close() reports
    // it.
    out.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.close()) {
        *why = out.why();
        return false;
    }
    return true;
}

}  // namespace ispctl::support
