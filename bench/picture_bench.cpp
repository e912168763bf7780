// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The picture model's speed: one 640 x 360 frame of the built-in scene, every stage at work,
// against one pass over the frame's bytes (a sum of them), timed alternately in the same run on
// the same core. Prints a markdown table after Google Benchmark's report.
// Usage: ispctl_picture_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "sim/picture/render.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::picture::IspSnapshot;

// A busy state: tables, a loaded tone curve with backlight, both noise filters, sharpening,
// mirrored and flipped.
IspSnapshot busy_state() {
    IspSnapshot s;
    s.light = 0.01;
    s.intt = 1939;
    s.total_gain = 320;
    s.kelvin = 4200;
    s.metering_mode = 3;
    s.metering_level = 4;
    s.wb_gains[0] = 430, s.wb_gains[2] = 610;
    s.contrast_mode = s.saturation_mode = s.sharpness_mode = 1;
    for (unsigned i = 0; i < 12; ++i) {
        s.contrast_table[i] = 140;
        s.saturation_table[i] = 110;
        s.sharpness_table1[i] = s.sharpness_table2[i] = 30;
    }
    s.ltm_enable = s.ltm_hw_enable = 1;
    s.ltm_mapping_mode = 2;
    for (unsigned i = 0; i < 256; ++i)
        s.ltm_curve[i] = std::uint16_t(0x2000 | (1330 - 306 * i / 255));
    s.nr2d_enable = s.nr3d_enable = 1;
    s.nr2d_strength = 6;
    s.nr3d_strength = 64;
    s.mirror = s.flip = true;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double g_frame_ms = 0, g_pass_ms = 0;

void BM_PictureFrame(benchmark::State &state) {
    const sim::picture::Size size = sim::picture::preview_size(1920, 1080);
    const sim::picture::Scene scene = sim::picture::Scene::built_in(size.width, size.height);
    IspSnapshot s = busy_state();
    sim::picture::Frame frame;
    sim::picture::render(s, scene, frame);  // the tables and buffers made once
    std::vector<double> frames, passes;
    for (auto _ : state) {
        ++s.step;
        const auto t0 = Clock::now();
        sim::picture::render(s, scene, frame);
        benchmark::DoNotOptimize(frame.rgb.data());
        const auto t1 = Clock::now();
        std::uint64_t sum = 0;
        for (const std::uint8_t b : frame.rgb) sum += b;
        benchmark::DoNotOptimize(sum);
        const auto t2 = Clock::now();
        frames.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        passes.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    g_frame_ms = median(frames);
    g_pass_ms = median(passes);
    state.counters["frame_median_ms"] = g_frame_ms;
    state.counters["pass_median_ms"] = g_pass_ms;
    state.counters["frame_to_pass"] = g_frame_ms / g_pass_ms;
}
BENCHMARK(BM_PictureFrame)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n## Picture model\n\n");
    std::printf(
        "| measure | model | baseline (same run) | ratio | goal |\n|---|---|---|---|---|\n");
    std::printf(
        "| a 640 x 360 frame, every stage at work, median of 500 | %.3f ms | %.3f ms one pass over its "
        "691200 bytes | %.0f | <= 2 ms |\n",
        g_frame_ms, g_pass_ms, g_frame_ms / g_pass_ms);
    return 0;
}
