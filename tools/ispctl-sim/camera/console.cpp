// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera's console: stamped lines and the capture of the module's standard output.
#include "tools/ispctl-sim/camera/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ispctl::vcam {

Console::Console(std::FILE *out, bool capture_stdout, bool on_drain_only)
    : out_(out), on_drain_only_(on_drain_only) {
    if (!capture_stdout) return;
    int fds[2];
    std::fflush(stdout);
    if (::pipe(fds) != 0) return;
    saved_stdout_ = ::dup(STDOUT_FILENO);
    if (saved_stdout_ < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (saved_stdout_ >= 0) ::close(saved_stdout_);
        saved_stdout_ = -1;
        return;
    }
    ::close(fds[1]);
    pipe_read_ = fds[0];
    ::fcntl(pipe_read_, F_SETFL, ::fcntl(pipe_read_, F_GETFL) | O_NONBLOCK);
    // Lines meant for standard output now go to the original one.
    if (out_ == stdout) {
        out_ = ::fdopen(saved_stdout_, "w");
        owns_out_ = true;
    }
    // The module's lines must reach the pipe as they are written, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    reader_ = std::thread([this] { read_pipe(); });
}

Console::~Console() {
    stop_capture();
    if (owns_out_) {
        std::fclose(out_);  // closes saved_stdout_
    } else {
        std::fflush(out_);
        if (saved_stdout_ >= 0) ::close(saved_stdout_);
    }
}

void Console::stop_capture() {
    if (!reader_.joinable()) return;
    std::fflush(stdout);
    // Putting the original back closes the pipe's last writer; the reader then sees its end.
    ::dup2(saved_stdout_, STDOUT_FILENO);
    reader_.join();
    std::lock_guard<std::mutex> lock(pipe_mutex_);
    ::close(pipe_read_);
    pipe_read_ = -1;
    std::fflush(out_);
}

void Console::write_stamped(double t, const char *kind, const std::string &text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%8.2f] %-7s ", t, kind);
    std::fprintf(out_, "%s%s\n", stamp, text.c_str());
    if (tap_) tap_(stamp + text);
}

void Console::line(const char *kind, const std::string &text) {
    const double t = now();
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(begin, end - begin);
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == ' ')) piece.pop_back();
        const bool module = std::strcmp(kind, "module") == 0;
        const bool continued = module && open_quote_;
        // The module's version line names the build the story is of: a camera line of its own,
        // the line itself after "version: " as the module printed it.
        if (module && !continued && piece.rfind("ispctl ", 0) == 0 &&
            piece.find(" build-id ") != std::string::npos) {
            write_stamped(t, "camera", "version: " + piece);
            begin = end + 1;
            continue;
        }
        if (module && std::count(piece.begin(), piece.end(), '"') % 2 == 1)
            open_quote_ = !open_quote_;
        if (!module) open_quote_ = false;
        if (continued) {
            std::fprintf(out_, "%21s%s\n", "", piece.c_str());
            if (tap_) tap_(std::string(21, ' ') + piece);
        } else if (!piece.empty())
            write_stamped(t, kind, piece);
        begin = end + 1;
    }
    flush_locked();
}

void Console::plain(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs(text.c_str(), out_);
    flush_locked();
}

void Console::flush_locked() {
    if (std::fflush(out_) != 0 && write_error_ == 0) write_error_ = errno != 0 ? errno : EIO;
}

std::string Console::write_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_error_ == 0 ? std::string() : std::strerror(write_error_);
}

void Console::drain() {
    std::fflush(stdout);  // what the module printed without a line end yet
    read_available(true);
}

bool Console::read_available(bool write_lines) {
    std::lock_guard<std::mutex> lock(pipe_mutex_);
    if (pipe_read_ < 0) return false;
    char buffer[4096];
    bool open = true;
    for (;;) {
        const ssize_t n = ::read(pipe_read_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            open = false;
            break;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    if (!open) {
        // The pipe has ended: the rest is the module's last lines (line() splits them), the
        // last maybe unterminated.
        if (!pending_.empty()) line("module", pending_);
        pending_.clear();
        return false;
    }
    if (write_lines) {
        // Every whole line read so far, also those the reader thread kept for drain().
        const std::size_t last = pending_.rfind('\n');
        if (last != std::string::npos) {
            line("module", pending_.substr(0, last));
            pending_.erase(0, last + 1);
        }
    }
    return true;
}

void Console::read_pipe() {
    for (;;) {
        pollfd ready{pipe_read_, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
        if (!read_available(!on_drain_only_)) break;
    }
}

}  // namespace ispctl::vcam
