// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run's frames.
#include "tools/ispctl-sim/outputs/frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/picture/adapter.h"
#include "sim/picture/render.h"
#ifdef ISPCTL_VCAM_FRAMES
#include "sim/picture/png.h"
#endif

namespace ispctl::vcam {

// Turns the simulator's current state into pictures through a queue between the calling thread and
// up to four workers. poll and moment both end in take, which snapshots the state, finds or builds
// a scene of the preview size and queues a job; work renders, measures and optionally writes it,
// then files the record under the job's index. mutex_ guards the queue, counters, records and
// first failure; the schedule, image and scene cache are used without it, so poll and moment must
// stay on one thread. Results are complete only after finish.
bool frames_supported() {
#ifdef ISPCTL_VCAM_FRAMES
    return true;
#else
    return false;
#endif
}

std::optional<SceneImage> read_scene_image(const std::string &path, std::string &error) {
#ifdef ISPCTL_VCAM_FRAMES
    SceneImage image;
    if (!sim::picture::read_png(path, image.width, image.height, image.rgb, error))
        return std::nullopt;
    return image;
#else
    (void)path;
    error = "this build has no PNG library (libpng) to read it with";
    return std::nullopt;
#endif
}

std::string frames_dir_problem(const std::string &dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    // Creating a file in a directory takes both write and search permission, hence the two flags.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

#ifdef ISPCTL_VCAM_FRAMES
namespace {

// A small copy of the frame: each pixel the mean of the frame's pixels under it.
sim::picture::Frame thumbnail_of(const sim::picture::Frame &f) {
    sim::picture::Frame t;
    t.width = kThumbnailWidth;
    // Height scaled by the same ratio as the width and rounded: 1920x1080 gives (103680 + 960) /
    // 1920 = 54. The inner max avoids dividing by zero, the outer one keeps at least one row.
    t.height = std::max(1u, (f.height * kThumbnailWidth + f.width / 2) / std::max(1u, f.width));
    t.rgb.resize(std::size_t{t.width} * t.height * 3);
    for (unsigned y = 0; y < t.height; ++y) {
        // Source rows y0 up to but not including y1; for 1080 rows shrunk to 54, row 1 averages
        // rows 20 to 39. Taking at least y0 + 1 keeps the block from being empty when the frame is
        // smaller than the thumbnail.
        const unsigned y0 = y * f.height / t.height,
                       y1 = std::max(y0 + 1, (y + 1) * f.height / t.height);
        for (unsigned x = 0; x < t.width; ++x) {
            const unsigned x0 = x * f.width / t.width,
                           x1 = std::max(x0 + 1, (x + 1) * f.width / t.width);
            unsigned sum[3] = {0, 0, 0};
            for (unsigned sy = y0; sy < y1; ++sy)
                for (unsigned sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += f.rgb[(std::size_t{sy} * f.width + sx) * 3 + c];
            // Adding n / 2 rounds to nearest: a sum of 50300 over 400 pixels gives 126, where
            // plain division would give 125.
            const unsigned n = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 3; ++c)
                t.rgb[(std::size_t{y} * t.width + x) * 3 + c] =
                    static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return t;
}

}  // namespace
#endif

Frames::Frames(std::string dir, double every_s, std::vector<double> checks, bool thumbnails)
    : dir_(std::move(dir)), every_s_(every_s), checks_(std::move(checks)), thumbnails_(thumbnails) {
    // poll walks the checks with one forward index, so they must be in ascending order.
    std::sort(checks_.begin(), checks_.end());
    // A frame is a pure function of its state: any number of writers gives the same files.
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which gives one worker; 4 cores give 3, and 8 give the
    // cap of 4.
    const unsigned n = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

Frames::~Frames() {
    finish();
    {
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void Frames::poll(double t) {
    // The host polls every 0.1 s: the frame of an interval is the first poll at or after it.
    // A hair of tolerance, for a poll that the clock's sums put just short of it.
    const bool timed = t + 1e-6 >= next_s_;
    const bool check = next_check_ < checks_.size() && t + 1e-6 >= checks_[next_check_];
    if (!timed && !check) return;
    // One frame serves both when a timed frame and a check fall due together. The loops below then
    // pass everything already due: with every_s_ at 1 and next_s_ at 1, a poll at 3.25 takes one
    // frame and moves next_s_ to 4. That needs a positive every_s_.
    take(t, timed ? "" : "-check");
    while (next_s_ <= t + 1e-6) next_s_ += every_s_;
    while (next_check_ < checks_.size() && checks_[next_check_] <= t + 1e-6) ++next_check_;
}

void Frames::moment(double t, const std::string &why) { take(t, "-" + why); }

// The state now, on the host's thread; rendered and written by a worker.
void Frames::take(double t, const std::string &suffix) {
    Job job;
    job.state = sim::picture::current_snapshot();
    const sim::picture::Size size =
        sim::picture::preview_size(job.state.capture_width, job.state.capture_height);
    // A size seen for the first time inserts an empty pointer, filled in below through the
    // reference. Later jobs of that size share the scene, which is const so that workers can read
    // it without the lock.
    std::shared_ptr<const sim::picture::Scene> &scene = scenes_[{size.width, size.height}];
    if (!scene)
        scene = std::make_shared<const sim::picture::Scene>(
            image_ ? sim::picture::Scene::from_srgb(size.width, size.height, image_->width,
                                                    image_->height, image_->rgb)
                   : sim::picture::Scene::built_in(size.width, size.height));
    job.scene = scene;
    // Named by scenario time in milliseconds, so that the files sort in time order.
    char name[64];
    // A t of 12.5 with suffix "-user" gives "/00012.500-user.png"; the zero padding keeps text
    // order equal to time order up to 99999.999 s.
    std::snprintf(name, sizeof name, "/%09.3f%s.png", std::max(0.0, t), suffix.c_str());
    if (!dir_.empty()) job.path = dir_ + name;
    job.record.t = t;
    job.record.why = suffix.empty() ? "" : suffix.substr(1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index records the order of taking, which workers may not keep when they finish.
        job.index = taken_++;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Frames::work() {
    sim::picture::Frame frame;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        // Closing alone does not end a worker: it leaves only once the queue is empty.
        if (jobs_.empty()) return;  // closing
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Raised under the same lock as the pop, so finish cannot see an empty queue and no busy
        // worker while this job is in hand.
        ++busy_;
        lock.unlock();
        sim::picture::render(job.state, *job.scene, frame);
        job.record.stats = sim::picture::measure(frame, *job.scene);
        std::string error;
        bool ok = true;
#ifdef ISPCTL_VCAM_FRAMES
        // A thumbnail that fails to encode is left empty and does not touch ok, so it is not
        // reported as a failure.
        if (thumbnails_) {
            const sim::picture::Frame small = thumbnail_of(frame);
            job.record.thumbnail_height = small.height;
            if (!sim::picture::encode_png(small, job.record.thumbnail_png, error))
                job.record.thumbnail_png.clear();
        }
        if (!job.path.empty()) ok = sim::picture::write_png(job.path, frame, error);
#else
        if (!job.path.empty()) {
            ok = false;
            error = "this build has no PNG library";
        }
#endif
        lock.lock();
        --busy_;
        // If job 2 finishes before job 0, the vector grows to three and the earlier slots hold
        // default records until their jobs arrive.
        if (records_.size() <= job.index) records_.resize(job.index + 1);
        records_[job.index] = std::move(job.record);
        if (ok && !job.path.empty())
            ++written_;
        else if (!ok && failure_.empty())
            failure_ = "cannot write " + job.path + ": " + error;
        if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
}

void Frames::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once when nothing is pending; the workers stay alive, so more frames may be taken
    // afterwards.
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

std::size_t Frames::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::vector<FrameRecord> Frames::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::string Frames::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

}  // namespace ispctl::vcam
