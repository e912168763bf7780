// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run's frames (--frames DIR): the reference picture model's view of the camera written as
// PNG files, one per interval of scenario time and one at each moment that changes the picture
// (a user change, a parameter-set switch, a day/night change, an ISP reset), each named by its
// scenario time.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "sim/picture/render.h"
#include "sim/picture/scene.h"

namespace ispctl::vcam {

// Whether this build can write frames (the picture model's PNG files need libpng).
bool frames_supported();
// Why a folder will not take the frames ("" when it will): an existing directory this process
// may write into.
std::string frames_dir_problem(const std::string &dir);

class Frames {
public:
    // every_s: scenario seconds between the timed frames (the first at 0).
    Frames(std::string dir, double every_s);

    // The host's poll at scenario time t: the timed frame, once t has reached its time.
    void poll(double t);
    // A frame of a moment at scenario time t; why names it ("user", "switch", "night", ...).
    void moment(double t, const std::string &why);

    std::size_t written() const { return written_; }
    // The first failure to write a frame, with the file and the reason; "" when none.
    const std::string &failure() const { return failure_; }

private:
    void write(double t, const std::string &suffix);

    std::string dir_;
    double every_s_;
    double next_s_ = 0;
    std::size_t written_ = 0;
    std::string failure_;
    std::map<std::pair<unsigned, unsigned>, sim::picture::Scene> scenes_;  // by preview size
    sim::picture::Frame frame_;
};

}  // namespace ispctl::vcam
