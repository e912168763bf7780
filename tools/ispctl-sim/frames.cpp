// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run's frames.
#include "tools/ispctl-sim/frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/picture/adapter.h"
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

Frames::Frames(std::string dir, double every_s) : dir_(std::move(dir)), every_s_(every_s) {}

void Frames::poll(double t) {
    // The host polls every 0.1 s: the frame of an interval is the first poll at or after it.
    // A hair of tolerance, for a poll that the clock's sums put just short of it.
    if (t + 1e-6 < next_s_) return;
    write(t, "");
    while (next_s_ <= t + 1e-6) next_s_ += every_s_;
}

void Frames::moment(double t, const std::string &why) { write(t, "-" + why); }

void Frames::write(double t, const std::string &suffix) {
    if (!failure_.empty()) return;  // told once; the run's status says so
    const sim::picture::IspSnapshot state = sim::picture::current_snapshot();
    const sim::picture::Size size = sim::picture::preview_size(state.capture_width, state.capture_height);
    auto scene = scenes_.find({size.width, size.height});
    if (scene == scenes_.end())
        scene = scenes_.emplace(std::make_pair(size.width, size.height),
                                sim::picture::Scene::built_in(size.width, size.height)).first;
    sim::picture::render(state, scene->second, frame_);
    // Named by scenario time in milliseconds, so that the files sort in time order.
    char name[64];
    std::snprintf(name, sizeof name, "/%09.3f%s.png", std::max(0.0, t), suffix.c_str());
    const std::string path = dir_ + name;
#ifdef ISPCTL_VCAM_FRAMES
    std::string error;
    if (!sim::picture::write_png(path, frame_, error)) {
        failure_ = "cannot write " + path + ": " + error;
        return;
    }
    ++written_;
#else
    failure_ = "cannot write " + path + ": this build has no PNG library";
#endif
}

}  // namespace ispctl::vcam
