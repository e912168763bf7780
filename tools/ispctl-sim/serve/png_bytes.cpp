// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// PNG bytes: the signature, IHDR, one IDAT of the zlib stream of the filtered rows, IEND.
#include "tools/ispctl-sim/serve/png_bytes.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace ispctl::vcam::serve {
namespace {

void put32(std::string &out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string &out, const char type[5], const std::string &data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                                  static_cast<uInt>(body.size()))));
}

}  // namespace

std::string png_bytes(const sim::picture::Frame &frame) {
    const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
    if (frame.width == 0 || frame.height == 0 || frame.rgb.size() != row * frame.height) return {};
    std::vector<unsigned char> raw;
    raw.reserve((row + 1) * frame.height);
    for (unsigned y = 0; y < frame.height; ++y) {
        raw.push_back(0);  // no filter
        raw.insert(raw.end(), frame.rgb.begin() + static_cast<std::ptrdiff_t>(y * row),
                   frame.rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    uLongf packed_size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    // Level 1: a frame a few tens of times a second costs little, and the page is local.
    if (::compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size, raw.data(),
                    static_cast<uLong>(raw.size()), 1) != Z_OK)
        return {};
    packed.resize(packed_size);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, frame.width);
    put32(header, frame.height);
    header += std::string("\x08\x02\x00\x00\x00",
                          5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace ispctl::vcam::serve
