// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The version line of the bring-up: the version the module was built as and the build ID of the
// binary it is in, which names its debug file, read from the binary's own ELF notes in memory.
#include "host/version_line.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef ISPCTL_VERSION
#error "ISPCTL_VERSION must be defined by the build"
#endif

// The linker's symbol for the ELF header of the object it links, at its load address.
extern "C" const ElfW(Ehdr) __ehdr_start [[gnu::visibility("hidden")]];

namespace ispctl::host {
namespace {

constexpr std::size_t kMaxBuildId = 64;  // bytes; a SHA-1 build ID has 20

std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The build ID as lower-case hex into out (2 * kMaxBuildId + 1 bytes), or "none".
void read_build_id(char (&out)[2 * kMaxBuildId + 1]) {
    static constexpr char kNone[] = "none";
    for (std::size_t i = 0; i < sizeof kNone; ++i) out[i] = kNone[i];
    const auto *base = reinterpret_cast<const unsigned char *>(&__ehdr_start);
    // Headers are copied out before they are read: nothing here assumes their alignment.
    auto phdr = [&](unsigned i) {
        ElfW(Phdr) p;
        std::memcpy(&p, base + __ehdr_start.e_phoff + i * sizeof p, sizeof p);
        return p;
    };
    // Addresses in the headers are relative to the first loaded segment's, which holds the header.
    std::uintptr_t bias = reinterpret_cast<std::uintptr_t>(base);
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i) {
        if (phdr(i).p_type == PT_LOAD && phdr(i).p_offset == 0) {
            bias -= phdr(i).p_vaddr;
            break;
        }
    }
    for (unsigned i = 0; i < __ehdr_start.e_phnum; ++i) {
        const ElfW(Phdr) segment = phdr(i);
        if (segment.p_type != PT_NOTE) continue;
        const auto *note = reinterpret_cast<const unsigned char *>(bias + segment.p_vaddr);
        const unsigned char *end = note + segment.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) header;
            std::memcpy(&header, note, sizeof header);
            const unsigned char *name = note + sizeof header;
            const unsigned char *desc = name + align4(header.n_namesz);
            if (desc + header.n_descsz > end) break;
            if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && name[0] == 'G' &&
                name[1] == 'N' && name[2] == 'U' && name[3] == '\0' && header.n_descsz > 0 &&
                header.n_descsz <= kMaxBuildId) {
                static constexpr char kHex[] = "0123456789abcdef";
                for (std::size_t b = 0; b < header.n_descsz; ++b) {
                    out[2 * b] = kHex[desc[b] >> 4];
                    out[2 * b + 1] = kHex[desc[b] & 0xf];
                }
                out[2 * header.n_descsz] = '\0';
                return;
            }
            note = desc + align4(header.n_descsz);
        }
    }
}

}  // namespace

void version_text(char *out, std::size_t size) {
    char build_id[2 * kMaxBuildId + 1];
    read_build_id(build_id);
    std::snprintf(out, size, "ispctl " ISPCTL_VERSION " build-id %s", build_id);
}

void print_version_line() {
    char build_id[2 * kMaxBuildId + 1];
    read_build_id(build_id);
    // One call writes the whole line, so that lines of other threads never cut into it.
    std::printf("ispctl " ISPCTL_VERSION " build-id %s\n", build_id);
    std::fflush(stdout);
}

}  // namespace ispctl::host
