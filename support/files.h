// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Temporary folders and whole-file reading for the tests, benchmarks, fuzzers and tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ispctl::support {

// Makes a fresh folder "<stem>-XXXXXX" of this process's own in $TMPDIR (or /tmp), so that no
// other user of the temporary directory can place or replace a file in it; empty if it cannot be
// made.
std::string make_temp_dir(const std::string &stem);

// A temporary folder, removed with all it holds when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string &stem = "ispctl");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The folder; empty if it could not be made.
    const std::string &path() const { return path_; }
    // The path of name in the folder (nothing is made).
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);
std::vector<std::uint8_t> read_file_bytes(const std::string &path);

}  // namespace ispctl::support
