// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// PNG files through libpng: frames written row by row, pictures read by its simplified interface.
#include "sim/picture/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim::picture {

namespace {

// libpng reports an error by calling this and never returning to the call that failed: the
// message is kept and control goes back to write_rows' setjmp.
void on_png_error(png_structp png, png_const_charp message) {
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// The frame's rows into file. No object with a destructor may live here: an error jumps out.
bool write_rows(std::FILE *file, const Frame &frame, std::string &error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        if (info == nullptr) error = "out of memory";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Speed before size: a run writes a frame every few seconds of scenario time, at up to a
    // thousand scenario seconds a second.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (unsigned y = 0; y < frame.height; ++y)
        png_write_row(png, frame.rgb.data() + std::size_t{y} * frame.width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string &path, const Frame &frame, std::string &error) {
    if (frame.width == 0 || frame.height == 0 ||
        frame.rgb.size() < std::size_t{frame.width} * frame.height * 3) {
        error = "no frame to write";
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = write_rows(file, frame, error);
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int saved = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && (!flushed || !closed)) error = std::strerror(flushed ? errno : saved);
    return written && flushed && closed;
}

bool encode_png(const Frame &frame, std::string &png, std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (frame.rgb.size() < std::size_t{frame.width} * frame.height * 3 ||
        png_image_write_get_memory_size(image, size, 0, frame.rgb.data(), 0, nullptr) == 0) {
        error = image.warning_or_error != 0 ? image.message : "no frame to write";
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, frame.rgb.data(), 0, nullptr) ==
        0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    return true;
}

bool read_png(const std::string &path, unsigned &width, unsigned &height,
              std::vector<std::uint8_t> &rgb, std::string &error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

std::optional<Scene> read_png_scene(const std::string &path, unsigned width, unsigned height,
                                    std::string &error) {
    unsigned w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    if (!read_png(path, w, h, rgb, error)) return std::nullopt;
    return Scene::from_srgb(width, height, w, h, rgb);
}

}  // namespace sim::picture
