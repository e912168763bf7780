// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Test API of the simulator for the two files the module uses, found by what the module does
// rather than by the paths it was built with: the parameter file is the file it opens for "rb"
// during bring-up (after API_ISP_Init, before API_ISP_LoadIspParam), and its log is the file its
// shell command lines append to ("... >> PATH"). So a module built with any paths runs unchanged.
#pragma once

#include <string>

namespace sim {

// When the module cannot open its own parameter file at bring-up, open path instead (empty: no
// fallback). set_param_file (sim.h) redirects the open whatever the module's own path holds, and
// then no fallback applies. reset() makes the fallback the sample file a test build writes into its
// build tree (none in the packaged simulator), so that tests run whatever parameter-file path the
// module was built with.
void set_param_file_fallback(std::string path);

// The module's last parameter-file open at bring-up: the path it asked for and the one opened
// (both empty before any).
struct ParamFileOpen {
    std::string asked;
    std::string opened;
};
ParamFileOpen last_param_file_open();

// Makes the module's shell command lines append to path, whatever file they name (empty: as
// they stand). The path reaches the shell quoted, so that it is taken as one word, literally.
void redirect_shell_log(std::string path);

// Makes the module's shell command lines that append to a file directly in dir (a prefix ending
// in /: "/tmp/"; not in a folder below it) append to path instead, unless redirect_shell_log is in force (empty: as they stand).
// For a module built for the camera, whose log lies in the machine's shared temporary directory.
void redirect_shell_log_under(std::string dir, std::string path);

// The file the module's command lines first appended to since reset() (after redirect_shell_log;
// the module's own path under redirect_shell_log_under), and its size just before that first
// append; an empty path before any.
struct ShellLog {
    std::string path;
    std::string named;  // the path the module's line named (path, unless redirected)
    long long size_before = 0;
};
ShellLog shell_log();

}  // namespace sim
