// ispctl-rec: reads a recording of the recording build and prints its summary.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tools/ispctl-rec/recording.h"

int main(int argc, char **argv) {
    // Anything but exactly one argument is a usage error, on stderr with status 1; a lone --help
    // or -h prints the same text to stdout with status 0.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: ispctl-rec RECORDING\n"
                     "Prints a summary of a recording: calls per function, threads, drops, time span.\n");
        return argc == 2 ? 0 : 1;
    }
    const ispctl::recording::Recording recording = ispctl::recording::read_recording_file(argv[1]);
    ispctl::recording::print_summary(recording, std::cout);
    // The summary is printed either way; status 2 marks an invalid recording.
    return recording.valid ? 0 : 2;
}
