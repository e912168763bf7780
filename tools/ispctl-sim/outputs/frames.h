// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run's frames (--frames DIR): the reference picture model's view of the camera written as
// PNG files, one per interval of scenario time and one at each moment that changes the picture
// (a user change, a parameter-set switch, a day/night change, an ISP reset), each named by its
// scenario time; and one at each time a frame expectation looks at. The host's thread takes the
// state; threads of the writer's own render, measure and write the frames, so that a run at full
// speed does not wait for them frame by frame. Without a folder the frames are only measured
// (for the metadata, the checks and the chart's filmstrip).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/picture/scene.h"
#include "sim/picture/snapshot.h"
#include "sim/picture/stats.h"

namespace ispctl::vcam {

// Whether this build can write frames (the picture model's PNG files need libpng).
bool frames_supported();

// A picture the sensor looks at in place of the built-in scene: sRGB rows of R, G, B.
struct SceneImage {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
// Reads a PNG file as a scene image; the reason in error when it cannot (or the build has no PNG
// library).
std::optional<SceneImage> read_scene_image(const std::string &path, std::string &error);
// Why a folder will not take the frames ("" when it will): an existing directory this process
// may write into.
std::string frames_dir_problem(const std::string &dir);

// What the run keeps of a frame it took.
struct FrameRecord {
    double t = 0;     // scenario seconds
    std::string why;  // "" for a timed frame, else the moment's ("user", "check", ...)
    sim::picture::FrameStats stats;
    std::string thumbnail_png;      // a small copy as PNG bytes, when asked for and PNG is built in
    unsigned thumbnail_height = 0;  // its height; its width is kThumbnailWidth
};

// The thumbnails' width in pixels; their height follows the frame's aspect.
inline constexpr unsigned kThumbnailWidth = 96;

class Frames {
public:
    // dir: where the frames are written ("" : nowhere). every_s: scenario seconds between the
    // timed frames (the first at 0). checks: scenario times that need a frame of their own (the
    // first poll at or after each). Construct it before virtual time begins: the clock leaves
    // alone the threads it finds.
    Frames(std::string dir, double every_s, std::vector<double> checks = {},
           bool thumbnails = false);
    // Frames of this picture instead of the built-in scene (before the first poll).
    void use_image(SceneImage image) { image_ = std::move(image); }
    ~Frames();
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;

    // The host's poll at scenario time t: the timed frame, once t has reached its time.
    void poll(double t);
    // A frame of a moment at scenario time t; why names it ("user", "switch", "night", ...).
    void moment(double t, const std::string &why);
    // Waits until every frame asked for is written (or has failed).
    void finish();

    // After finish: the frames written, and the first failure to write one ("" when none).
    std::size_t written() const;
    std::string failure() const;
    // After finish: every frame taken, in the order taken.
    std::vector<FrameRecord> records() const;

private:
    struct Job {
        sim::picture::IspSnapshot state;
        std::shared_ptr<const sim::picture::Scene> scene;
        std::string path;  // "" : not written
        std::size_t index = 0;
        FrameRecord record;
    };
    void take(double t, const std::string &suffix);
    void work();

    std::string dir_;
    double every_s_;
    double next_s_ = 0;
    std::vector<double> checks_;  // sorted
    std::size_t next_check_ = 0;
    bool thumbnails_;
    std::size_t taken_ = 0;
    std::optional<SceneImage> image_;
    std::map<std::pair<unsigned, unsigned>, std::shared_ptr<const sim::picture::Scene>> scenes_;

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::size_t busy_ = 0, written_ = 0;
    bool closing_ = false;
    std::string failure_;
    std::vector<FrameRecord> records_;
    std::vector<std::thread> workers_;
};

}  // namespace ispctl::vcam
