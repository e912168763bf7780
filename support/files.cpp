// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Temporary folders and whole-file reading.
#include "support/files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace ispctl::support {

std::string make_temp_dir(const std::string &stem) {
    const char *tmpdir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp needs the six X's at the very end and
    // overwrites them in place, so pattern itself becomes the folder's path.
    std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                          "/" + stem + "-XXXXXX";
    return ::mkdtemp(pattern.data()) == nullptr ? std::string() : pattern;
}

TempDir::TempDir(const std::string &stem) : path_(make_temp_dir(stem)) {}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor. An empty path means no folder was made.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> read_file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that did not open gives the end iterator at once, hence an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ispctl::support
