// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// PNG files through libpng's simplified interface.
#include "sim/picture/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim::picture {

bool write_png(const std::string &path, const Frame &frame, std::string &error) {
    if (frame.width == 0 || frame.height == 0 || frame.rgb.size() < std::size_t{frame.width} * frame.height * 3) {
        error = "no frame to write";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_stdio(&image, file, 0, frame.rgb.data(), 0, nullptr) != 0;
    if (!written) error = image.message;
    png_image_free(&image);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && (!flushed || !closed)) error = std::strerror(flushed ? errno : saved);
    return written && flushed && closed;
}

std::optional<Scene> read_png_scene(const std::string &path, unsigned width, unsigned height,
                                   std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return Scene::from_srgb(width, height, image.width, image.height, rgb);
}

}  // namespace sim::picture
