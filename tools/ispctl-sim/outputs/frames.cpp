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

bool frames_supported() {
#ifdef ISPCTL_VCAM_FRAMES
    return true;
#else
    return false;
#endif
}

std::string frames_dir_problem(const std::string &dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

Frames::Frames(std::string dir, double every_s) : dir_(std::move(dir)), every_s_(every_s) {
    // A frame is a pure function of its state: any number of writers gives the same files.
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned n = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

Frames::~Frames() {
    finish();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void Frames::poll(double t) {
    // The host polls every 0.1 s: the frame of an interval is the first poll at or after it.
    // A hair of tolerance, for a poll that the clock's sums put just short of it.
    if (t + 1e-6 < next_s_) return;
    take(t, "");
    while (next_s_ <= t + 1e-6) next_s_ += every_s_;
}

void Frames::moment(double t, const std::string &why) { take(t, "-" + why); }

// The state now, on the host's thread; rendered and written by a worker.
void Frames::take(double t, const std::string &suffix) {
    Job job;
    job.state = sim::picture::current_snapshot();
    const sim::picture::Size size = sim::picture::preview_size(job.state.capture_width, job.state.capture_height);
    std::shared_ptr<const sim::picture::Scene> &scene = scenes_[{size.width, size.height}];
    if (!scene) scene = std::make_shared<const sim::picture::Scene>(sim::picture::Scene::built_in(size.width, size.height));
    job.scene = scene;
    // Named by scenario time in milliseconds, so that the files sort in time order.
    char name[64];
    std::snprintf(name, sizeof name, "/%09.3f%s.png", std::max(0.0, t), suffix.c_str());
    job.path = dir_ + name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Frames::work() {
    sim::picture::Frame frame;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // closing
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        sim::picture::render(job.state, *job.scene, frame);
        std::string error;
#ifdef ISPCTL_VCAM_FRAMES
        const bool ok = sim::picture::write_png(job.path, frame, error);
#else
        const bool ok = false;
        error = "this build has no PNG library";
#endif
        lock.lock();
        --busy_;
        if (ok) ++written_;
        else if (failure_.empty()) failure_ = "cannot write " + job.path + ": " + error;
        if (jobs_.empty() && busy_ == 0) idle_.notify_all();
    }
}

void Frames::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

std::size_t Frames::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::string Frames::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

}  // namespace ispctl::vcam
