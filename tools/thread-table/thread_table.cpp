// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Generates the integration guide's table of which thread calls which platform function, from the
// simulator's journal of a session that reaches every path the host can provoke: bring-up, the
// settings watcher, every operation of the host's table, the parameter-set switches of the
// adaptive worker (temperature, night, low light, resolution), a run-loop recovery, and Exit.
//
//   ispctl-thread-table IMPORTS OUT    IMPORTS: each import and the threads platform/calls.txt
//                                      lists for it (import_threads.txt, generated from the table);
//                                      OUT: the Markdown table
//
// The journal numbers threads; each module thread is recognised by a call that only it makes:
// API_ISP_Run by the run loop, QV_GET_ChangeResolutionFlag by the adaptive worker,
// QV_GET_IRCUT_VALUE by the settings watcher. The host's thread is this program's own. A thread
// that none of these names is reported, and the tool fails; so does a call made on a thread that
// the table of calls does not list for it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ispctl/ispctl.h"
#include "operations/operation_table.h"
#include "platform/sysinfo.h"
#include "sim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls pred every millisecond until it holds or five seconds pass.
bool eventually(const std::function<bool()> &pred) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Waits for n more calls of fn: n more cycles of the thread that alone makes it.
bool more_calls(const char *fn, std::size_t n) {
    const std::size_t target = sim::call_count(fn) + n;
    return eventually([&] { return sim::call_count(fn) >= target; });
}

bool cycles_of_adaptive_worker(std::size_t n) {
    return more_calls("QV_GET_ChangeResolutionFlag", n);
}
bool cycles_of_watcher(std::size_t n) { return more_calls("QV_GET_IRCUT_VALUE", n); }

void state(const std::function<void(sim::State &)> &f) { sim::with_state(f); }

struct Column {
    const char *signature;  // the call that marks the thread; null for the host's
    const char *heading;
    const char *thread;  // the thread's name in platform/calls.txt
};
const Column kColumns[] = {
    {nullptr, "host's calling thread", "host"},
    {"API_ISP_Run", "run loop `isp_proc`", "run"},
    {"QV_GET_ChangeResolutionFlag", "adaptive worker `isp_DynamicLoadHEXProc`", "adaptive"},
    {"QV_GET_IRCUT_VALUE", "settings watcher `QV_ISP_Proc`", "watcher"},
};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Each stage of the session returns false with a message when it does not happen.

// The simulator set up as the camera starts, then Init and Start until the run loop runs.
bool bring_up(const IspDev &dev) {
    sim::reset();
    sim::set_time_scale(100);  // the watcher's 10 s delay takes 0.1 s
    sim::set_picture_size(1920, 1080);
    for (std::size_t offset : {ispctl::sysinfo::kBrightness, ispctl::sysinfo::kContrast,
                               ispctl::sysinfo::kSaturation, ispctl::sysinfo::kSharpness})
        sim::set_sysinfo_u8(offset, 128);
    sim::set_sysinfo_u8(ispctl::sysinfo::kDnrMode, 3);
    // The gains are set by the session: the simulated AE algorithm stays off.
    state([](sim::State &s) { s.ae_enabled = false; });

    if (dev.Init() != 0) return std::fputs("Init failed\n", stderr), false;
    if (dev.Start() != 0) return std::fputs("Start failed\n", stderr), false;
    if (!eventually([] { return sim::call_count("API_ISP_Run") > 0; }))
        return std::fputs("the run loop did not run\n", stderr), false;
    return true;
}

// Every operation of the host's interface, from the host's thread.
void call_every_operation(const IspDev &dev) {
    QV_SyncImageParam();
    ispctl::operations::RandomArgs args(1);
    for (const ispctl::operations::Operation &op : ispctl::operations::operations()) op.call(args);
    IspOperation table[] = {dev.SetVideoInversion, dev.set_exposure,   dev.set_awb,
                            dev.set_wdr,           dev.set_blc,        dev.set_flcker,
                            dev.set_dnr,           dev.set_iris,       dev.set_defog,
                            dev.set_sharpness,     dev.set_brightness, dev.set_Contrast,
                            dev.set_Saturation,    dev.get_config};
    for (int i = 0; i < 4; ++i) dev.SetVideoInversion();  // applied from the fourth call
    for (IspOperation op : table) op();
    // The paths the random arguments may miss: a sensor white-balance preset, a manual exposure
    // with a shutter time of its own.
    WBAttr preset{};
    preset.nWhiteBalance = 2;
    QV_ISP_SetWBAttr(&preset);
    ExposureAttr manual{};
    manual.ExposureMode = 1;
    manual.gain = 200;
    manual.ElectronicShutter = 4;
    QV_ISP_SetExposureAttr(&manual);
}

// The settings watcher: its first cycles, then a changed IR-cut state, watched byte and
// orientation.
bool drive_watcher() {
    if (!cycles_of_watcher(2))
        return std::fputs("the settings watcher did not run\n", stderr), false;
    state([](sim::State &s) { s.ircut_value = 1; });
    sim::set_sysinfo_u8(ispctl::sysinfo::kWatchedByte, 7);
    sim::set_sysinfo_u8(ispctl::sysinfo::kMirror, 3);
    if (!cycles_of_watcher(3)) return std::fputs("the settings watcher stopped\n", stderr), false;
    return true;
}

// The adaptive worker through its switches: day and night, hot and normal, low light and normal
// light, and a resolution change. Each condition holds for three cycles.
bool drive_adaptive_worker() {
    if (!cycles_of_adaptive_worker(2))
        return std::fputs("the adaptive worker did not run\n", stderr), false;
    const std::function<void(sim::State &)> conditions[] = {
        [](sim::State &s) { s.sensor_temperature = 85; },
        [](sim::State &s) { s.sensor_temperature = 60; },
        [](sim::State &s) {
            s.day_night_status = 1;
            s.sensor_temperature = 85;
        },
        [](sim::State &s) { s.sensor_temperature = 60; },
        [](sim::State &s) {
            s.ae_info.u32SensorGain = 160;
            s.ae_info.u32IspGain = 256;
        },
        [](sim::State &s) { s.sensor_temperature = 85; },
        [](sim::State &s) { s.day_night_status = 0; },
        [](sim::State &s) { s.sensor_temperature = 60; },
        [](sim::State &s) {
            s.ae_info.u32SensorGain = 64;
            s.ae_info.u32IspGain = 64;
        },
        [](sim::State &s) { s.change_resolution_flag = 1; },
    };
    for (const auto &condition : conditions) {
        state(condition);
        if (!cycles_of_adaptive_worker(3))
            return std::fputs("the adaptive worker stopped\n", stderr), false;
    }
    return true;
}

// A run-loop recovery: a changed VI state, failed steps with a bad picture, and a VPSS input size
// that no longer matches the ISP's picture.
bool drive_recovery() {
    state([](sim::State &s) {
        s.vi_attr.u16PicSize14 = 1920;
        s.vi_attr.u16PicSize12 = 1080;
        s.vpss_vi_attr.u32Size0 = 1280;
        s.vpss_vi_attr.u32Size1 = 720;
    });
    sim::script("API_ISP_GetVIState", {1, 1, 0});
    sim::script("API_ISP_Run", std::vector<int>(8, 1));
    sim::script("API_ISP_DetectPicSize", std::vector<int>(8, 1));
    if (!eventually([] { return sim::call_count("API_ISP_KickStart") > 0; }))
        return std::fputs("the run loop did not recover\n", stderr), false;
    if (!more_calls("API_ISP_Run", 10)) return std::fputs("the run loop stopped\n", stderr), false;
    return true;
}

// The session: every stage in turn, then Exit.
bool run_session() {
    IspDev dev{};
    CreateIspDev(&dev);
    if (!bring_up(dev)) return false;
    call_every_operation(dev);
    if (!drive_watcher() || !drive_adaptive_worker() || !drive_recovery()) return false;

    // The host without its record: get_config reports it; the settings watcher ends.
    sim::set_sysinfo_present(false);
    dev.get_config();
    if (!eventually([] { return sim::count_logs_containing("GetSysInfo failed is NULL") > 0; }))
        return std::fputs("the settings watcher did not end\n", stderr), false;
    sim::set_sysinfo_present(true);

    if (dev.Exit() != 0) return std::fputs("Exit failed\n", stderr), false;
    return true;
}

struct Import {
    std::string name;
    std::string threads;  // as the table lists them: host,run,...; any; none
};

std::vector<Import> read_imports(const char *path) {
    std::ifstream in(path);
    std::vector<Import> imports;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Import i;
        if (words >> i.name >> i.threads) imports.push_back(i);
    }
    return imports;
}

// Whether the table lets thread make the call.
bool listed(const Import &i, const char *thread) {
    if (i.threads == "any") return true;
    std::istringstream names(i.threads);
    for (std::string t; std::getline(names, t, ',');)
        if (t == thread) return true;
    return false;
}

// Whether every call of the session was made on a thread the table lists for it; names each
// one that was not.
bool as_listed(const std::vector<Import> &imports,
               const std::map<std::string, std::set<std::size_t>> &callers) {
    bool ok = true;
    for (const Import &import : imports) {
        const auto it = callers.find(import.name);
        if (it == callers.end()) continue;
        for (std::size_t c : it->second)
            if (!listed(import, kColumns[c].thread)) {
                std::fprintf(stderr,
                             "%s is called on the %s thread, which platform/calls.txt does not "
                             "list for it (%s)\n",
                             import.name.c_str(), kColumns[c].thread, import.threads.c_str());
                ok = false;
            }
    }
    return ok;
}

// Which columns' threads made each call of the journal, a thread's column told by its marking
// call; false with a message for a thread that is none of them, or two of them.
bool callers_of(const std::vector<sim::Call> &calls, unsigned host,
                std::map<std::string, std::set<std::size_t>> &callers) {
    std::map<unsigned, std::size_t> column_of{{host, 0}};
    for (const sim::Call &call : calls)
        for (std::size_t c = 1; c < kColumnCount; ++c)
            if (call.fn == kColumns[c].signature) {
                auto [it, added] = column_of.emplace(call.thread, c);
                if (!added && it->second != c) {
                    std::fprintf(stderr, "thread %u makes the marking calls of two threads\n",
                                 call.thread);
                    return false;
                }
            }
    for (const sim::Call &call : calls) {
        const auto it = column_of.find(call.thread);
        if (it == column_of.end()) {
            std::fprintf(stderr, "%s called from thread %u, which is none of the known threads\n",
                         call.fn.c_str(), call.thread);
            return false;
        }
        callers[call.fn].insert(it->second);
    }
    return true;
}

// The table in Markdown: a row per import called, a column per thread; then the imports the
// session never called.
std::string table_text(const std::vector<Import> &imports,
                       const std::map<std::string, std::set<std::size_t>> &callers) {
    std::ostringstream out;
    out << "| platform function |";
    for (const Column &column : kColumns) out << ' ' << column.heading << " |";
    out << "\n|---|";
    for (std::size_t c = 0; c < kColumnCount; ++c) out << ":---:|";
    out << '\n';
    std::vector<std::string> never;
    for (const Import &import : imports) {
        const std::string &name = import.name;
        const auto it = callers.find(name);
        if (it == callers.end()) {
            never.push_back(name);
            continue;
        }
        out << "| `" << name << "` |";
        for (std::size_t c = 0; c < kColumnCount; ++c) out << (it->second.count(c) ? " x |" : " |");
        out << '\n';
    }
    if (!never.empty()) {
        out << "\nNever called in the session:";
        for (std::size_t i = 0; i < never.size(); ++i) out << (i ? ", `" : " `") << never[i] << '`';
        out << ".\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMPORTS OUT\n", argv[0]);
        return 2;
    }
    const std::vector<Import> imports = read_imports(argv[1]);
    if (imports.empty()) return std::fprintf(stderr, "no names in %s\n", argv[1]), 2;

    const unsigned host = sim::thread_number();
    // The standard output of the module's bring-up and workers is not part of the table.
    std::fflush(stdout);
    std::FILE *saved = std::freopen("/dev/null", "w", stdout);
    const bool ok = run_session();
    (void)saved;
    if (!ok) return 1;

    std::map<std::string, std::set<std::size_t>> callers;
    if (!callers_of(sim::journal(), host, callers)) return 1;
    const std::string table = table_text(imports, callers);
    if (!as_listed(imports, callers)) return 1;
    std::ofstream file(argv[2], std::ios::binary);
    file << table;
    return file ? 0 : 1;
}
