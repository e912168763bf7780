// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The picture model's pipeline: the sensor (exposure, noise, clipping), then the ISP (black level,
// white balance, colour and saturation, local tone, the tone curve and contrast, noise reduction,
// sharpening, colour off at night, mirror and flip). The tables are built per frame from the
// snapshot with basic IEEE arithmetic; the pixels pass through integer arithmetic only.
#include "sim/picture/render.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/light.h"
#include "sim/picture/exact_math.h"

// On x86-64 the loops over the pixels are also built for AVX2, chosen at load time where the
// processor has it: integer arithmetic, the same results at any vector width. Not under the
// thread sanitizer, whose runtime is not up yet when the loader runs the choice.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ISPCTL_PICTURE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ISPCTL_PICTURE_CLONES
#endif

namespace sim::picture {
namespace {

// The simulated sensor: a 12-bit raw signal over a black level, 0.25 DN per electron at 1x gain,
// 3 electrons of read noise before the gain and 0.7 DN of converter noise after it.
constexpr int kBlack = 64, kWhite = 4095, kSpan = kWhite - kBlack;
constexpr double kDnPerElectron = 0.25, kReadElectrons = 3.0, kAdcNoise = 0.7;
constexpr unsigned kWr = 77, kWg = 150, kWb = 29;

// Linear 0..kSpan to sRGB, 16ths of a code value.
const std::array<std::uint16_t, 4096> &srgb_encode() {
    static const std::array<std::uint16_t, 4096> table = [] {
        std::array<std::uint16_t, 4096> t{};
        for (unsigned v = 0; v < t.size(); ++v) {
            const double l = std::min(1.0, double(v) / kSpan);
            const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * exact_pow(l, 1 / 2.4) - 0.055;
            t[v] = static_cast<std::uint16_t>(e * 255 * 16 + 0.5);
        }
        return t;
    }();
    return table;
}

std::uint8_t table_value(std::uint32_t mode, std::uint8_t manual, const std::uint8_t (&table)[12],
                         unsigned level) {
    return mode == 1 ? table[level] : manual;
}

// One ISP step's random numbers: xorshift64* from a seed mixed out of the step.
struct Random {
    std::uint64_t x;
    explicit Random(std::uint64_t step) {
        std::uint64_t z = step + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        x = (z ^ (z >> 31)) | 1;
    }
    std::uint64_t next() {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return x * 0x2545F4914F6CDD1Dull;
    }
};

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Near-Gaussian noise samples, drawn by index from each pixel's random bits: each the sum of four
// random bytes about their mean, a quarter of it. Their standard deviation, from the samples.
struct NoiseTable {
    std::array<std::int8_t, 4096> sample{};
    double sigma = 1;
};
const NoiseTable &noise_table() {
    static const NoiseTable table = [] {
        NoiseTable t;
        std::uint64_t z = 0x5DEECE66Dull;
        std::int64_t sum_sq = 0;
        for (std::int8_t &v : t.sample) {
            z = z * 6364136223846793005ull + 1442695040888963407ull;
            const int bytes = int(z >> 56) + int((z >> 48) & 0xFF) + int((z >> 40) & 0xFF) +
                              int((z >> 32) & 0xFF);
            v = static_cast<std::int8_t>(clamp_int((bytes - 510) / 4, -127, 127));
            sum_sq += std::int64_t{v} * v;
        }
        t.sigma = std::sqrt(double(sum_sq) / double(t.sample.size()));
        return t;
    }();
    return table;
}

inline int noise_sample(const std::int8_t *table, std::uint64_t bits, unsigned i) {
    return table[(bits >> (12 * i)) & 0xFFF];
}

// The gain of the local-tone stage for each block, 4096 = 1x; empty when the stage does nothing.
std::vector<std::uint32_t> block_gains(const IspSnapshot &s, const Scene &scene,
                                       std::uint32_t green_factor) {
    const bool curve = s.ltm_enable != 0 && s.ltm_hw_enable != 0 && s.ltm_mapping_mode == 2;
    const bool backlight = s.metering_mode == 3;
    if (!curve && !backlight) return {};
    // Backlight levels as the AE configuration's level reads: 0..3 weak, 4..5 middle, 6.. strong.
    const unsigned level = s.metering_level <= 3 ? 1 : s.metering_level <= 5 ? 2 : 3;
    const auto &encode = srgb_encode();
    std::vector<std::uint32_t> gains(scene.block_luma().size());
    for (std::size_t b = 0; b < gains.size(); ++b) {
        const std::uint64_t dn = (std::uint64_t{scene.block_luma()[b]} * green_factor) >> 14;
        const unsigned index = encode[std::min<std::uint64_t>(dn, 4095)] >> 4;
        std::uint32_t gain = 4096;
        if (curve) {
            const std::uint16_t entry = s.ltm_curve[std::min(index, 255u)];
            gain = std::min<std::uint32_t>(std::uint32_t(entry & 0xFFF) << (entry >> 12), 4 * 4096);
        }
        if (backlight)
            gain = (gain * (4096 + level * 1024 * (255 - std::min(index, 255u)) / 255)) >> 12;
        gains[b] = std::min<std::uint32_t>(gain, 4 * 4096);  // 4x at most
    }
    return gains;
}

// Bilinear gains of one row from the block gains (centres at the middle of each block); column
// is scratch of blocks_x() entries.
void row_gains(const std::vector<std::uint32_t> &blocks, const Scene &scene, unsigned y,
               std::vector<std::uint32_t> &column, std::vector<std::uint32_t> &out) {
    const unsigned bx = scene.blocks_x(), by = scene.blocks_y(), k = Scene::kBlock, half = k / 2;
    const unsigned r0 = y < half ? 0 : std::min((y - half) / k, by - 1);
    const unsigned r1 = std::min(r0 + 1, by - 1);
    const unsigned fy = y < half ? 0 : std::min(y - half - r0 * k, k);  // 0..k
    for (unsigned i = 0; i < bx; ++i)
        column[i] = (blocks[r0 * bx + i] * (k - fy) + blocks[r1 * bx + i] * fy) / k;
    const unsigned w = scene.width();
    unsigned x = 0;
    for (; x < half && x < w; ++x) out[x] = column[0];
    for (unsigned c = 0; c + 1 < bx && x < w; ++c) {
        const std::int32_t g0 = std::int32_t(column[c]), step = std::int32_t(column[c + 1]) - g0;
        if (x + k <= w) {  // a whole block: a loop of fixed length, which the compiler vectorises
            std::uint32_t *o = out.data() + x;
            for (unsigned f = 0; f < k; ++f)
                o[f] = std::uint32_t(g0 + step * std::int32_t(f) / std::int32_t(k));
            x += k;
            continue;
        }
        for (unsigned f = 0; f < k && x < w; ++f, ++x)
            out[x] = std::uint32_t(g0 + step * std::int32_t(f) / std::int32_t(k));
    }
    for (; x < w; ++x) out[x] = column[bx - 1];
}

// The first pass over the pixels, its choices made once per frame.
struct Pass1 {
    const std::uint16_t *in;
    std::uint8_t *out;
    unsigned w, h;
    std::uint32_t factor[3], mono_factor;  // DN per unit of radiance, quarters
    const std::int32_t *sigma;
    const std::int8_t *noise;
    std::int32_t wb[3], wb_mono;
    std::int32_t sat;      // 256 = 1
    std::int32_t m[3][3];  // white balance then saturation, 4096 = 1
    const std::uint8_t *tone;
    const std::vector<std::uint32_t> *blocks;
    const Scene *scene;
    std::uint64_t step;
    bool mirror;  // each row written right to left

    // Returns the mean luma of the raw signal less the black level, in DN.
    template <bool Mono, bool ColourOff, bool Saturate>
    double run(bool local) const {
        // Everything the loop reads, in locals: the frame's bytes are written through a pointer to
        // bytes, which may alias anything, and the compiler would load members again after each.
        const std::uint32_t f0 = factor[0], f1 = factor[1], f2 = factor[2], fm = mono_factor;
        const std::int32_t *const sig = sigma;
        const std::int8_t *const nz = noise;
        const std::uint8_t *const tn = tone;
        const std::int32_t wb0 = wb[0], wb1 = wb[1], wb2 = wb[2], wbm = wb_mono, sa = sat;
        const std::int32_t m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m10 = m[1][0],
                           m11 = m[1][1], m12 = m[1][2], m20 = m[2][0], m21 = m[2][1],
                           m22 = m[2][2];
        // The raw signal less the black level: clipped at the converter's ends.
        const auto sensed = [sig](std::uint32_t radiance, std::uint32_t f, int noise_bits) {
            const int signal = int(std::min<std::uint32_t>((radiance * f) >> 14, kWhite));
            return clamp_int(signal + ((noise_bits * sig[signal >> 4]) >> 10), -kBlack, kSpan);
        };
        std::int64_t sum0 = 0, sum1 = 0, sum2 = 0;
        Random random(step);
        std::vector<std::uint32_t> gains(local ? w : 0), column(local ? scene->blocks_x() : 0);
        // A row at a time in three loops: the sensor's (its random numbers drawn in order, the
        // noise by table), the colour's (plain arithmetic, which the compiler vectorises) and the
        // tone curve's (by table).
        std::vector<std::int32_t> sensed_row(std::size_t{w} * 3), tone_index(std::size_t{w} * 3);
        std::int32_t *const sr_row = sensed_row.data(), *const ti = tone_index.data();
        const std::uint16_t *p = in;
        for (unsigned y = 0; y < h; ++y) {
            if (local) row_gains(*blocks, *scene, y, column, gains);
            const std::uint32_t *const gain = gains.data();
            for (unsigned x = 0; x < w; ++x, p += 3) {
                const std::uint64_t bits = random.next();
                if (Mono) {
                    const std::uint32_t refl = (kWr * p[0] + kWg * p[1] + kWb * p[2]) >> 8;
                    sr_row[x] = sensed(refl, fm, noise_sample(nz, bits, 0));
                    sum1 += sr_row[x];
                } else {
                    sr_row[3 * x] = sensed(p[0], f0, noise_sample(nz, bits, 0));
                    sr_row[3 * x + 1] = sensed(p[1], f1, noise_sample(nz, bits, 1));
                    sr_row[3 * x + 2] = sensed(p[2], f2, noise_sample(nz, bits, 2));
                    sum0 += sr_row[3 * x], sum1 += sr_row[3 * x + 1], sum2 += sr_row[3 * x + 2];
                }
            }
            for (unsigned x = 0; x < w; ++x) {
                int r, g, b;
                if (Mono) {
                    const int v = sr_row[x];
                    if (ColourOff) {
                        r = g = b = (v * wbm) >> 9;
                    } else {
                        r = (v * wb0) >> 9, g = (v * wb1) >> 9, b = (v * wb2) >> 9;
                        if (Saturate) {
                            const int yl = (r * int(kWr) + g * int(kWg) + b * int(kWb)) >> 8;
                            r = yl + (((r - yl) * sa) >> 8);
                            g = yl + (((g - yl) * sa) >> 8);
                            b = yl + (((b - yl) * sa) >> 8);
                        }
                    }
                } else {
                    const int sr = sr_row[3 * x], sg = sr_row[3 * x + 1], sb = sr_row[3 * x + 2];
                    if (Saturate) {
                        r = (m00 * sr + m01 * sg + m02 * sb) >> 12;
                        g = (m10 * sr + m11 * sg + m12 * sb) >> 12;
                        b = (m20 * sr + m21 * sg + m22 * sb) >> 12;
                    } else {
                        r = (sr * wb0) >> 9, g = (sg * wb1) >> 9, b = (sb * wb2) >> 9;
                    }
                }
                if (local) {
                    const std::int32_t k = std::int32_t(gain[x]);
                    r = (r * k) >> 12, g = (g * k) >> 12, b = (b * k) >> 12;
                }
                ti[3 * x] = clamp_int(r, 0, 4095);
                ti[3 * x + 1] = clamp_int(g, 0, 4095);
                ti[3 * x + 2] = clamp_int(b, 0, 4095);
            }
            // Mirrored here, where a pixel is written: the second pass's filters are symmetric.
            std::uint8_t *const o = out + std::size_t{y} * w * 3;
            if (mirror) {
                for (unsigned x = 0; x < w; ++x)
                    for (unsigned c = 0; c < 3; ++c) o[3 * (w - 1 - x) + c] = tn[ti[3 * x + c]];
            } else {
                for (std::size_t i = 0; i < std::size_t{w} * 3; ++i) o[i] = tn[ti[i]];
            }
        }
        const std::int64_t sum[3] = {sum0, sum1, sum2};
        const double n = double(w) * h;
        if (Mono) return sum[1] / n;
        return (kWr * double(sum[0]) + kWg * double(sum[1]) + kWb * double(sum[2])) / 256.0 / n;
    }
};

}  // namespace

Size preview_size(unsigned capture_width, unsigned capture_height) {
    if (capture_width == 0 || capture_height == 0) return {640, kPreviewHeight};
    unsigned w = static_cast<unsigned>(
        (std::uint64_t{capture_width} * kPreviewHeight + capture_height / 2) / capture_height);
    w = std::clamp(w & ~1u, 160u, 1280u);
    return {w, kPreviewHeight};
}

unsigned gain_level(std::uint32_t total_gain) {
    static constexpr std::uint32_t kSteps[12] = {64,  91,  128,  181,  256,  362,
                                                 512, 724, 1024, 1448, 2048, 2896};
    unsigned level = 0;
    while (level + 1 < 12 && total_gain >= kSteps[level + 1]) ++level;
    return level;
}

void illuminant(unsigned kelvin, double rgb[3]) {
    // The Planckian locus in CIE 1931 xy (a cubic approximation in 1/T), then linear sRGB.
    auto white = [](double t, double out[3]) {
        const double t1 = 1e3 / t, t2 = t1 * t1, t3 = t2 * t1;
        const double x = t <= 4000 ? -0.2661239 * t3 - 0.2343589 * t2 + 0.8776956 * t1 + 0.179910
                                   : -3.0258469 * t3 + 2.1070379 * t2 + 0.2226347 * t1 + 0.240390;
        const double x2 = x * x, x3 = x2 * x;
        const double y = t <= 2222 ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                         : t <= 4000
                             ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                             : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
        const double X = x / y, Z = (1 - x - y) / y;
        out[0] = 3.2406 * X - 1.5372 - 0.4986 * Z;
        out[1] = -0.9689 * X + 1.8758 + 0.0415 * Z;
        out[2] = 0.0557 * X - 0.2040 + 1.0570 * Z;
    };
    double at[3], neutral[3];
    white(std::clamp(kelvin, 1667u, 15000u), at);
    white(5000, neutral);
    for (int c = 0; c < 3; ++c) rgb[c] = std::max(0.0, (at[c] / at[1]) / (neutral[c] / neutral[1]));
}

ISPCTL_PICTURE_CLONES RenderInfo render(const IspSnapshot &s, const Scene &scene, Frame &frame,
                                        unsigned stages) {
    const unsigned w = scene.width(), h = scene.height();
    frame.width = w;
    frame.height = h;
    frame.rgb.resize(std::size_t{w} * h * 3);
    const bool mono = s.infrared;
    const unsigned level = gain_level(s.total_gain);

    // ---- The sensor: exposure by the one model of light, and the noise's tables ----
    const bool exposed = (stages & kExposure) != 0;
    const double luma = exposed ? sim::scene_luma(s.light, s.intt, s.total_gain) : 60.0;
    const double gain = exposed ? std::max<std::uint32_t>(s.total_gain, 1) / 64.0 : 1.0;
    double light[3] = {1, 1, 1};
    if (!mono) illuminant(s.kelvin, light);
    // DN of raw signal at the scene's mean radiance, in quarters (radiance x factor >> 14 stays
    // within 32 bits: radiance < 2^16, factor < 4 x 4095 x 4).
    std::uint32_t factor[3];
    for (int c = 0; c < 3; ++c)
        factor[c] = static_cast<std::uint32_t>(
            std::min(luma * kSpan / 255.0 * light[c], 4.0 * kWhite) * 4.0 + 0.5);
    const std::uint32_t mono_factor = static_cast<std::uint32_t>(luma * kSpan / 255.0 * 4.0 + 0.5);

    double temporal = 1.0;  // the steady state of the temporal blend on a still scene
    if ((stages & kNr3d) != 0 && s.nr3d_enable != 0) {
        const double k = s.nr3d_strength / 256.0;
        temporal = std::sqrt((1 - k) / (1 + k));
    }
    std::int32_t sigma[257];  // noise per 16 DN of signal, in 1/1024 of the samples' unit
    for (unsigned i = 0; i < 257; ++i) {
        const double signal = i * 16.0;
        const double read = kReadElectrons * kDnPerElectron * gain;
        const double var = signal * kDnPerElectron * gain + read * read + kAdcNoise * kAdcNoise;
        sigma[i] = (stages & kSensorNoise) != 0
                       ? static_cast<std::int32_t>(
                             std::sqrt(var) * temporal * 1024.0 / noise_table().sigma + 0.5)
                       : 0;
    }

    // ---- ISP tables ----
    std::int32_t wb[3] = {512, 512, 512};
    if ((stages & kWhiteBalance) != 0)
        for (int c = 0; c < 3; ++c)
            wb[c] = static_cast<std::int32_t>(std::min<std::uint32_t>(s.wb_gains[c], 8191));
    const std::int32_t wb_mono = (wb[0] * int(kWr) + wb[1] * int(kWg) + wb[2] * int(kWb)) >> 8;
    const std::int32_t sat =
        (stages & kSaturation) != 0
            ? 2 * table_value(s.saturation_mode, s.saturation_manual, s.saturation_table, level)
            : 256;
    // Contrast: an S-curve about mid-grey that keeps black and white, its slope there 0.5 to 1.5
    // for contrast 0 to 256 (128: none).
    const std::int64_t bend =
        (stages & kContrast) != 0
            ? int(table_value(s.contrast_mode, s.contrast_manual, s.contrast_table, level)) - 128
            : 0;
    const auto &encode = srgb_encode();
    std::array<std::uint8_t, 4096> tone;
    for (unsigned v = 0; v < tone.size(); ++v) {
        const std::int64_t e = std::min<int>(encode[v], 4080);  // 0..4080 = 0..1
        const std::int64_t shaped =
            e + (2 * bend * (2 * e - 4080) * e * (4080 - e)) / (128LL * 2 * 4080 * 4080);
        tone[v] = static_cast<std::uint8_t>(clamp_int(int((shaped + 8) >> 4), 0, 255));
    }
    const std::vector<std::uint32_t> blocks = (stages & kLocalTone) != 0
                                                  ? block_gains(s, scene, factor[1])
                                                  : std::vector<std::uint32_t>{};

    // ---- Pass 1: sensor, black level, white balance, colour, local tone, tone curve; mirror ----
    const bool mirror = (stages & kOrientation) != 0 && s.mirror;
    const bool flip = (stages & kOrientation) != 0 && s.flip;
    static thread_local std::vector<std::uint8_t> toned;
    toned.resize(frame.rgb.size());
    Pass1 p{scene.radiance().data(),
            toned.data(),
            w,
            h,
            {factor[0], factor[1], factor[2]},
            mono_factor,
            sigma,
            noise_table().sample.data(),
            {wb[0], wb[1], wb[2]},
            wb_mono,
            sat,
            {},
            tone.data(),
            &blocks,
            &scene,
            s.step,
            mirror};
    // Saturation about the luma, c' = y + (c - y) sat, after the gains: one matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int weight = j == 0 ? int(kWr) : j == 1 ? int(kWg) : int(kWb);
            const int keep = (i == j ? 256 : 0) * sat + weight * (256 - sat);  // of 65536
            p.m[i][j] = (keep * wb[j]) >> 13;                                  // of 4096
        }
    const bool colour_off = mono && (stages & kNightMono) != 0;
    const bool saturate = sat != 256 && !colour_off, local = !blocks.empty();
    double sensed;
    if (mono) {
        if (colour_off)
            sensed = p.run<true, true, false>(local);
        else if (saturate)
            sensed = p.run<true, false, true>(local);
        else
            sensed = p.run<true, false, false>(local);
    } else {
        if (saturate)
            sensed = p.run<false, false, true>(local);
        else
            sensed = p.run<false, false, false>(local);
    }
    RenderInfo info;
    info.sensor_luma = sensed * 255.0 / kSpan;  // in the AE's units

    // ---- Pass 2: 2D noise reduction and sharpening around a 3 x 3 mean; flip ----
    int nr_weight = 0, nr_threshold = 0, sharp = 0;
    if ((stages & kNr2d) != 0 && s.nr2d_enable != 0) {
        const int str = std::min<int>(s.nr2d_strength, 15);
        nr_weight = str * 16;
        nr_threshold = 4 + 2 * str;
    }
    if ((stages & kSharpness) != 0) {
        const int a = s.sharpness_mode == 1
                          ? (s.sharpness_table1[level] + s.sharpness_table2[level]) / 2
                          : s.sharpness_manual;
        sharp = 2 * a;
    }
    const std::size_t stride = std::size_t{w} * 3;
    static thread_local std::vector<std::uint16_t> column;
    column.resize(stride);
    for (unsigned y = 0; y < h; ++y) {
        const std::uint8_t *row = toned.data() + y * stride;
        std::uint8_t *done = frame.rgb.data() + (flip ? h - 1 - y : y) * stride;
        if (nr_weight == 0 && sharp == 0) {
            std::copy(row, row + stride, done);
        } else {
            const std::uint8_t *up = toned.data() + (y == 0 ? 0 : y - 1) * stride;
            const std::uint8_t *down = toned.data() + (y + 1 == h ? y : y + 1) * stride;
            std::uint16_t *col = column.data();
            for (std::size_t i = 0; i < stride; ++i)
                col[i] = std::uint16_t(up[i] + row[i] + down[i]);
            auto filter = [&](std::size_t i, int sum) {
                const int cur = row[i];
                const int diff = cur - ((sum * 7282) >> 16);
                const int mag = diff < 0 ? -diff : diff;
                const int smooth = mag < nr_threshold ? (diff * nr_weight) >> 8 : 0;
                const int edge = mag > 2 ? (diff * sharp) >> 8 : 0;
                done[i] = static_cast<std::uint8_t>(clamp_int(cur - smooth + edge, 0, 255));
            };
            // Each channel with its neighbours of the same channel; the edges repeat their pixel.
            for (std::size_t i = 0; i < 3; ++i) filter(i, 2 * col[i] + col[i + 3]);
            for (std::size_t i = 3; i + 3 < stride; ++i)
                filter(i, col[i - 3] + col[i] + col[i + 3]);
            for (std::size_t i = stride - 3; i < stride; ++i) filter(i, col[i - 3] + 2 * col[i]);
        }
    }
    return info;
}

}  // namespace sim::picture
