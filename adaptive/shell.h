// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Runs a command line through the system shell and waits for it, and writes a path into such a
// line as one shell word.
#pragma once

#include <cstddef>

namespace ispctl::adaptive {

// How a path is written into a shell command line so that the shell takes it as exactly that
// one file name: as it stands when it holds only letters, digits and "/._-+,:@%"; otherwise in
// single quotes, each single quote inside written as '\''.
constexpr bool is_plain_shell_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' ||
           c == '%';
}
constexpr std::size_t shell_word_length(const char *path) {
    std::size_t length = 0, quotes = 0;
    bool plain = path[0] != '\0';
    for (const char *c = path; *c != '\0'; ++c) {
        ++length;
        quotes += *c == '\'';
        plain = plain && is_plain_shell_char(*c);
    }
    return plain ? length : length + 2 + 3 * quotes;
}

// Writes word into buffer from used on as one shell word (quoted as shell_word_length counts),
// keeping room for the terminating NUL (which it does not write); advances used. False when it
// does not fit.
bool put_shell_word(char *buffer, std::size_t size, std::size_t &used, const char *word);

// Runs line as "/bin/sh -c line" in a child process and waits for that child to end. Returns 0
// once the child has ended, whatever the command did; -1 for a null line or when no child
// process could be created.
int Command_System(const char *line);

}  // namespace ispctl::adaptive
