// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Frames to PNG files and PNG pictures to scenes, through libpng.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/picture/render.h"
#include "sim/picture/scene.h"

namespace sim::picture {

// Writes the frame as an 8-bit RGB PNG; false with the reason in error.
bool write_png(const std::string &path, const Frame &frame, std::string &error);

// The frame as the bytes of an 8-bit RGB PNG file, into png; false with the reason in error.
bool encode_png(const Frame &frame, std::string &png, std::string &error);

// Reads a PNG picture (any colour type) as 8-bit R, G, B rows; false with the reason in error.
bool read_png(const std::string &path, unsigned &width, unsigned &height,
              std::vector<std::uint8_t> &rgb, std::string &error);

// Reads a PNG picture (any colour type, taken as sRGB) and makes a scene of it at the preview
// size; none, with the reason in error, when it cannot.
std::optional<Scene> read_png_scene(const std::string &path, unsigned width, unsigned height,
                                    std::string &error);

}  // namespace sim::picture
