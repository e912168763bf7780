// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera's host: SysInfo from the scenario's camera, the module loaded with dlopen and
// driven through its operations table, the scenario's events applied as the camera application
// and the world would apply them, the module's reactions reported, and the closing summary.
#include "tools/ispctl-sim/camera/camera.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "base/call_facts.h"
#include "ispctl/records.h"
#include "platform/sysinfo.h"
#include "sim/module_files.h"
#include "sim/sim.h"
#include "support/checked_files.h"
#include "support/files.h"
#include "support/watch.h"
#include "tools/ispctl-sim/camera/call_lines.h"
#include "tools/ispctl-sim/camera/console.h"
#include "tools/ispctl-sim/camera/inside.h"
#include "tools/ispctl-sim/camera/live.h"
#include "tools/ispctl-sim/outputs/frames.h"
#include "tools/ispctl-sim/outputs/report_svg.h"

namespace ispctl::vcam {
namespace {

using CreateIspDevFn = IspDev *(*)(IspDev *);
using SyncFn = int (*)(void);
using ReadRegisterFn = int (*)(unsigned short);

constexpr double kTick = 0.1;           // scenario seconds between scene updates and polls
constexpr double kMaxRealSleep = 0.05;  // real seconds, so that Ctrl-C is seen promptly

IspOperation operation(const IspDev &dev, Slot slot) {
    switch (slot) {
    case Slot::SetVideoInversion:
        return dev.SetVideoInversion;
    case Slot::SetExposure:
        return dev.set_exposure;
    case Slot::SetAwb:
        return dev.set_awb;
    case Slot::SetWdr:
        return dev.set_wdr;
    case Slot::SetBlc:
        return dev.set_blc;
    case Slot::SetDnr:
        return dev.set_dnr;
    case Slot::SetSharpness:
        return dev.set_sharpness;
    case Slot::SetBrightness:
        return dev.set_brightness;
    case Slot::SetContrast:
        return dev.set_Contrast;
    case Slot::SetSaturation:
        return dev.set_Saturation;
    }
    return nullptr;
}

std::string fmt(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char *day_night_name(int status) {
    return status == 0 ? "day" : status == 1 ? "night" : "neither day nor night";
}

constexpr std::size_t kMaxLogShown = 1 << 20;  // bytes of the run's log entries the summary shows
// Real seconds the virtual clock may stand still for a thread blocked outside the simulator
// before the run says what it waits for.
constexpr auto kStallReport = std::chrono::seconds(5);
// Real seconds an interrupted run may take to come back from Exit before the process ends.
constexpr auto kExitPatience = std::chrono::seconds(10);

// The module, loaded and its table filled.
class Module {
public:
    ~Module() { close(); }

    // An empty result means loaded; otherwise what is wrong.
    std::string open(const std::string &path) {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char *why = ::dlerror();
            return "cannot load the module " + path + ": " +
                   (why != nullptr ? why : "unknown error");
        }
        auto create = reinterpret_cast<CreateIspDevFn>(::dlsym(handle_, "CreateIspDev"));
        sync_ = reinterpret_cast<SyncFn>(::dlsym(handle_, "QV_SyncImageParam"));
        read_register_ =
            reinterpret_cast<ReadRegisterFn>(::dlsym(handle_, "QV_Read_Sensor_Register_Func"));
        if (create == nullptr || sync_ == nullptr) {
            close();
            return path + " is not the ISP control module: it exports no " +
                   (create == nullptr ? "CreateIspDev" : "QV_SyncImageParam");
        }
        if (create(&dev_) != &dev_) {
            close();
            return "CreateIspDev of " + path + " did not return the table it was given";
        }
        const IspOperation *slots = reinterpret_cast<const IspOperation *>(&dev_);
        for (int i = 0; i < 17; ++i) {
            if (slots[i] == nullptr) {
                close();
                return "CreateIspDev of " + path + " left slot " + std::to_string(i) + " empty";
            }
        }
        return {};
    }

    void close() {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = nullptr;
    }

    const IspDev &dev() const { return dev_; }
    int sync() const { return sync_(); }
    // The host's register read; std::nullopt when the module exports none.
    std::optional<int> read_register(unsigned short reg) const {
        if (read_register_ == nullptr) return std::nullopt;
        return read_register_(reg);
    }

private:
    void *handle_ = nullptr;
    IspDev dev_{};
    SyncFn sync_ = nullptr;
    ReadRegisterFn read_register_ = nullptr;
};

// Fills SysInfo from the camera configuration.
void fill_sysinfo(const Camera &camera) {
    for (const SettingInfo &s : settings())
        sim::set_sysinfo_u8(s.offset, static_cast<std::uint8_t>(default_setting_value(s)));
    for (const SettingValue &v : camera.settings)
        sim::set_sysinfo_u8(v.setting->offset, static_cast<std::uint8_t>(v.value));
    sim::set_sysinfo_u8(sysinfo::kImageSource, static_cast<std::uint8_t>(camera.video_standard));
    sim::set_picture_size(camera.width, camera.height);
}

class Player {
public:
    Player(const Scenario &scenario, const Options &options, Console &console, const Module &module,
           Inside &inside)
        : scenario_(scenario),
          options_(options),
          console_(console),
          module_(module),
          inside_(inside),
          track_(scenario),
          host_thread_(sim::thread_number()) {}

    // Plays the timeline until its end or an interrupt; false if interrupted.
    bool play(double end) {
        std::size_t next = 0;
        for (;;) {
            if (interrupted()) return false;
            const double t = console_.now();
            const std::size_t due = due_until(scenario_.timeline, next, std::min(t, end));
            for (; next < due; ++next) apply(scenario_.timeline[next]);
            if (options_.live != nullptr) apply_live(t);
            apply_scene(t);
            poll();
            if (frames_ != nullptr) frames_->poll(t);
            if (options_.live != nullptr) show_live(t, next);
            if (t >= end) break;
            double wake = std::min(end, t + kTick);
            if (next < scenario_.timeline.size())
                wake = std::min(wake, scenario_.timeline[next].at);
            console_.clock().wait_until(wake, kMaxRealSleep);
            console_.drain();
        }
        return true;
    }

    // Reports what happened since the last poll: parameter-set loads, ISP failures and resets.
    // What the module did since the last poll. A load is told once it has returned (with its start
    // when that was earlier); at_exit: after Exit, when a load still running is told as such.
    void poll(bool at_exit = false) {
        inside_.poll(console_);
        for (const LoaderInfo &l : loaders()) {
            const std::size_t count = sim::call_count(l.name);
            std::size_t &seen = loads_seen_[l.name];
            if (count == seen) continue;
            const std::vector<sim::Call> calls = sim::journal(l.name);
            for (; seen < count && seen < calls.size(); ++seen) {
                const sim::Call &c = calls[seen];
                const double began = (c.begin_us - static_cast<double>(inside_.origin_us())) / 1e6;
                if (!c.returned) {
                    if (!at_exit) break;  // told at its return
                    console_.line("switch",
                                  std::string(l.name) + ": still loading at Exit (started at " +
                                      fmt("%.2f", began) + "): no load told, no log entry written");
                    continue;
                }
                const double returned = (c.end_us - static_cast<double>(inside_.origin_us())) / 1e6;
                const std::string started = c.end_us - c.begin_us >= 1000
                                                ? " (started at " + fmt("%.2f", began) +
                                                      ", returned at " + fmt("%.2f", returned) + ")"
                                                : "";
                if (c.result == 0) {
                    ++loads_ok_[l.name];
                    console_.line("switch",
                                  std::string(l.name) + ": " + l.set + " set loaded" + started);
                    frame_moment("switch");
                } else {
                    ++loads_failed_[l.name];
                    console_.line("switch", std::string(l.name) + " failed (" +
                                                std::to_string(c.result) + ")" + started);
                }
            }
        }
        const std::uint64_t failures =
            sim::with_state([](sim::State &s) { return s.run_failures; });
        if (failures > failures_seen_) {
            console_.line("isp", std::to_string(failures - failures_seen_) + " failed ISP step" +
                                     (failures - failures_seen_ == 1 ? "" : "s") + " (" +
                                     std::to_string(failures) + " in all)");
            failures_seen_ = failures;
        }
        const std::size_t resets = sim::call_count("FH_VPSS_Reset");
        if (resets > resets_seen_) {
            for (std::size_t i = resets_seen_; i < resets; ++i) {
                console_.line("reset", "the module reset the ISP pipeline");
            }
            frame_moment("reset");
            resets_seen_ = resets;
        }
    }

    // The run's frames (--frames), or none.
    void set_frames(Frames *frames) { frames_ = frames; }

    const std::map<std::string, int> &loads_ok() const { return loads_ok_; }
    const std::map<std::string, int> &loads_failed() const { return loads_failed_; }

private:
    bool interrupted() const { return options_.interrupt != nullptr && options_.interrupt->load(); }

    // The live session's controls turned since the last pass, applied as events at t; the scene
    // track then follows the scenario's events and theirs.
    void apply_live(double t) {
        std::vector<Event> events = options_.live->take(t);
        if (events.empty()) return;
        bool scene = false;
        for (Event &e : events) {
            scene = scene || !e.scene.empty();
            live_events_.push_back(std::move(e));
            apply(live_events_.back());
        }
        if (!scene) return;
        Scenario merged = scenario_;
        merged.timeline.insert(merged.timeline.end(), live_events_.begin(), live_events_.end());
        std::stable_sort(merged.timeline.begin(), merged.timeline.end(),
                         [](const Event &a, const Event &b) { return a.at < b.at; });
        track_ = SceneTrack(merged);
    }

    void show_live(double t, std::size_t next) {
        LivePass pass;
        pass.t = t;
        pass.next_event = next < scenario_.timeline.size() ? scenario_.timeline[next].at : -1;
        pass.scenario = &scenario_;
        pass.inside = &inside_;
        pass.loads_ok = &loads_ok_;
        pass.loads_failed = &loads_failed_;
        options_.live->after_pass(pass);
    }
    void frame_moment(const char *why) {
        if (frames_ != nullptr) frames_->moment(console_.now(), why);
    }

    void apply_scene(double t) {
        const double light = track_.value(Quantity::Light, t);
        const double kelvin = track_.value(Quantity::Kelvin, t);
        const double temperature = track_.value(Quantity::SensorTemperature, t);
        sim::with_state([&](sim::State &s) {
            s.scene_brightness = light;
            s.scene_kelvin = static_cast<unsigned>(std::lround(kelvin));
            s.sensor_temperature = static_cast<int>(std::lround(temperature));
        });
    }

    void apply(const Event &e) {
        if (!e.note.empty()) console_.line("note", e.note);
        inside_.on_event(e, console_);
        for (const SceneChange &c : e.scene) {
            std::string text = std::string(quantity_key(c.quantity)) + " -> " + fmt("%g", c.to);
            if (c.over > 0) text += " over " + fmt("%g", c.over) + " s";
            console_.line("scene", text);
        }
        if (e.day_night) {
            sim::with_state([&](sim::State &s) { s.day_night_status = *e.day_night; });
            console_.line("scene", std::string("the host reports ") + day_night_name(*e.day_night));
        }
        if (e.ircut) {
            sim::with_state([&](sim::State &s) {
                s.ircut_value = *e.ircut;
                s.day_or_night = *e.ircut != 0 ? 1 : 0;
            });
            console_.line("scene", std::string("IR-cut ") + (*e.ircut != 0 ? "on" : "off"));
        }
        if (e.resolution) {
            const auto [w, h] = *e.resolution;
            sim::set_picture_size(w, h);
            sim::with_state([](sim::State &s) { s.change_resolution_flag = 1; });
            console_.line("host", "capture resolution " + std::to_string(w) + "x" +
                                      std::to_string(h) + " (change-resolution flag raised)");
        }
        for (const LoaderFailure &f : e.loader_failures) {
            sim::fail(f.loader, f.code, 1, f.times);
            console_.line("fault", f.loader + " fails " +
                                       (f.times < 0 ? std::string("from now on")
                                                    : "its next " + std::to_string(f.times) +
                                                          (f.times == 1 ? " call" : " calls")) +
                                       " (" + std::to_string(f.code) + ")");
        }
        if (e.isp_failures) {
            const IspFailures &f = *e.isp_failures;
            sim::script("API_ISP_Run", std::vector<int>(static_cast<std::size_t>(f.steps), -1));
            sim::script("API_ISP_DetectPicSize",
                        std::vector<int>(static_cast<std::size_t>(f.steps), f.bad_picture ? 1 : 0));
            console_.line("fault", "the next " + std::to_string(f.steps) + " ISP steps fail" +
                                       (f.bad_picture ? ", each with a bad picture size" : ""));
        }
        if (!e.user.empty()) apply_user(e);
        if (e.sync) {
            console_.line("user", "QV_SyncImageParam");
            inside_.host_call("QV_SyncImageParam", [&] { return module_.sync(); });
            console_.drain();
        }
        if (e.read_register) {
            const auto reg = static_cast<unsigned short>(*e.read_register);
            const std::optional<int> value = inside_.host_call("QV_Read_Sensor_Register_Func", [&] {
                return module_.read_register(reg);
            });
            char call[48];
            std::snprintf(call, sizeof call,
                          "QV_Read_Sensor_Register_Func(0x%x) = ", static_cast<unsigned>(reg));
            console_.line("user", call + (value ? std::to_string(*value)
                                                : std::string("not exported by the module")));
            console_.drain();
        }
        if (!e.user.empty()) frame_moment("user");
        if (e.day_night) frame_moment(*e.day_night == 1 ? "night" : "day");
    }

    // A user change, as the camera application makes it: SysInfo first, then get_config, then
    // each set operation concerned once, in the order the settings were given.
    void apply_user(const Event &e) {
        std::string changes;
        std::vector<Slot> slots;
        for (const SettingValue &v : e.user) {
            const int old = sim::sysinfo_u8(v.setting->offset);
            sim::set_sysinfo_u8(v.setting->offset, static_cast<std::uint8_t>(v.value));
            changes += (changes.empty() ? "" : ", ") + std::string(v.setting->key) + " " +
                       std::to_string(old) + " -> " + std::to_string(v.value);
            if (std::find(slots.begin(), slots.end(), v.setting->slot) == slots.end())
                slots.push_back(v.setting->slot);
        }
        const bool table_set = std::any_of(slots.begin(), slots.end(),
                                           [](Slot s) { return s != Slot::SetVideoInversion; });
        std::string ops = table_set ? "get_config" : "";
        for (Slot s : slots) ops += (ops.empty() ? "" : ", ") + std::string(slot_name(s));
        console_.line("user", changes + ": " + ops);
        const IspDev &dev = module_.dev();
        if (table_set) inside_.host_call("get_config", [&] { return dev.get_config(); });
        console_.drain();
        for (Slot s : slots) {
            const std::size_t calls_before = sim::journal_size();
            const unsigned wb_before =
                sim::with_state([](sim::State &st) { return st.awb_cfg.u32Mode; });
            inside_.host_call(slot_name(s), [&] { return operation(dev, s)(); });
            console_.drain();
            if (s == Slot::SetVideoInversion) tell_orientation(calls_before, wb_before);
        }
    }

    // What an orientation call did, as the platform calls it made on this thread show: the
    // mirror and flip it applied, or nothing (the module ignores its first three calls since
    // load), and white balance switched back to automatic (it does that first when the host's
    // white-balance mode byte is 1).
    void tell_orientation(std::size_t calls_before, unsigned wb_before) {
        ++inversion_calls_;
        const int code = sim::sysinfo_u8(sysinfo::kMirror);
        const sim::Call *applied = nullptr;
        const std::vector<sim::Call> calls = sim::journal_since(calls_before);
        for (const sim::Call &c : calls)
            if (c.thread == host_thread_ && c.fn == "API_ISP_SetMirrorAndflip") applied = &c;
        if (applied != nullptr && applied->args.size() >= 2) {
            console_.line("isp", "orientation " + std::to_string(code) + " applied: mirror " +
                                     std::to_string(applied->args[0]) + ", flip " +
                                     std::to_string(applied->args[1]));
        } else if (inversion_calls_ <= 3) {
            static const char *const kOrdinal[] = {"first", "second", "third"};
            console_.line("isp", "orientation " + std::to_string(code) +
                                     " ignored: the module applies orientation from its fourth "
                                     "call (this was its " +
                                     kOrdinal[inversion_calls_ - 1] + ")");
        } else {
            console_.line("isp",
                          "orientation " + std::to_string(code) + ": no mirror or flip applied");
        }
        const unsigned wb_after =
            sim::with_state([](sim::State &st) { return st.awb_cfg.u32Mode; });
        if (wb_before != 1 && wb_after == 1)
            console_.line("isp",
                          "white balance back to automatic: the orientation call switches "
                          "it on when the host's white-balance mode byte is 1 (manual)");
    }

    const Scenario &scenario_;
    const Options &options_;
    Console &console_;
    const Module &module_;
    Inside &inside_;
    SceneTrack track_;
    std::deque<Event> live_events_;  // the live session's, as applied (the addresses stay)
    std::map<std::string, std::size_t> loads_seen_;
    std::map<std::string, int> loads_ok_, loads_failed_;
    std::uint64_t failures_seen_ = 0;
    std::size_t resets_seen_ = 0;
    unsigned host_thread_;
    int inversion_calls_ = 0;  // SetVideoInversion calls since the module was loaded
    Frames *frames_ = nullptr;
};

// The parameter-set log the run appended to, and its size before the run: the one given, or the
// one the module's command lines named.
struct HexLog {
    std::string path;
    std::uintmax_t start = 0;
    std::string named;  // the module's own path, when its appends were taken to the run's file
};

// The run's counts: ISP steps and resets, the parameter sets loaded and the one in force.
void summary_counts(std::ostream &out, const sim::State &s, const Player &player) {
    out << "\nSummary\n";
    out << "  ISP steps          " << s.run_steps << " (" << s.run_failures << " failed)\n";
    out << "  ISP resets         " << sim::call_count("FH_VPSS_Reset") << "\n";
    out << "  parameter sets     ";
    bool any = false;
    for (const LoaderInfo &l : loaders()) {
        const auto ok = player.loads_ok().find(l.name);
        const auto failed = player.loads_failed().find(l.name);
        const int n_ok = ok == player.loads_ok().end() ? 0 : ok->second;
        const int n_failed = failed == player.loads_failed().end() ? 0 : failed->second;
        if (n_ok == 0 && n_failed == 0) continue;
        out << (any ? "                     " : "") << l.name << ": " << n_ok << " loaded";
        if (n_failed != 0) out << ", " << n_failed << " failed";
        out << "\n";
        any = true;
    }
    if (!any) out << "no switch\n";
    out << "  set in force       kind " << s.hex_file_type << " ("
        << base::set_kind_name(s.hex_file_type) << ")\n";
}

// The SDK's state at the end of the run, one line per subsystem.
void summary_final_state(std::ostream &out, const sim::State &s) {
    out << "Final ISP state\n";
    out << "  AE luma target     " << unsigned(s.ae_cfg.u08LumaRef) << "\n";
    out << "  exposure           integration " << s.ae_info.u32Intt << " lines, sensor gain "
        << fmt("%.2fx", s.ae_info.u32SensorGain / 64.0) << ", ISP gain "
        << fmt("%.2fx", s.ae_info.u32IspGain / 64.0) << ", total " << s.ae_info.u32TotalGain
        << "\n";
    out << "  contrast           " << (s.contrast.u32Mode == 1 ? "table" : "manual") << ", manual "
        << unsigned(s.contrast.u08Manual) << ", table[0] " << unsigned(s.contrast.u08Table[0])
        << "\n";
    out << "  saturation         " << (s.saturation.u32Mode == 1 ? "table" : "manual")
        << ", manual " << unsigned(s.saturation.u08Manual) << ", table[0] "
        << unsigned(s.saturation.u08Table[0]) << "\n";
    out << "  sharpness          " << (s.apc.u32Mode == 1 ? "tables" : "manual") << ", manual "
        << unsigned(s.apc.u08Manual) << ", table1[0] " << unsigned(s.apc.u08Table1[0]) << "\n";
    out << "  white balance      " << (s.awb_cfg.u32Mode == 1 ? "automatic" : "manual")
        << ", gains R " << s.awb_gains[0] << " G " << s.awb_gains[1] << " B " << s.awb_gains[2]
        << "\n";
    out << "  tone curve         " << (s.ltm.bLtmEn != 0 ? "on" : "off") << ", mapping mode "
        << s.ltm.u32MappingMode << ", curve at 64/128/192: " << s.ltm.u16Mapping[64] << "/"
        << s.ltm.u16Mapping[128] << "/" << s.ltm.u16Mapping[192] << "\n";
    out << "  noise reduction    2D " << (s.nr2d.bNR2DEn != 0 ? "on" : "off") << " strength "
        << unsigned(s.nr2d.u08Str)
        << (s.nr2d.u32StrengthMode == 1 ? " (automatic: the SDK sets it)" : "") << "; 3D "
        << (s.nr3d.bNR3DEn != 0 ? "on" : "off") << " strength " << unsigned(s.nr3d.u08Str)
        << (s.nr3d.u32StrengthMode == 1 ? " (automatic: the SDK sets it)" : "") << "\n";
    out << "  orientation        mirror " << s.mirror << ", flip " << s.flip
        << (sim::call_count("API_ISP_SetMirrorAndflip") == 0
                ? " (as at bring-up: no orientation applied)"
                : "")
        << "\n";
}

// What the run appended to the parameter-set log (as much of it as the summary shows).
void summary_hex_log(std::ostream &out, const HexLog &hex_log) {
    if (hex_log.path.empty()) {
        out << "Parameter-set log: nothing appended\n";
    } else {
        std::string added, why;
        bool cut = false;
        const bool read =
            support::read_file_from(hex_log.path, hex_log.start, kMaxLogShown, &added, &cut, &why);
        if (hex_log.named.empty())
            out << "Parameter-set log " << hex_log.path << ": ";
        else
            out << "Parameter-set log " << hex_log.named
                << ", taken to a file of the run's own (removed after the run; --hex-log FILE keeps "
                   "the entries): ";
        if (!read) {
            out << "cannot be read: " << why << "\n";
        } else if (added.empty()) {
            out << "nothing appended\n";
        } else {
            out << "appended\n";
            std::istringstream lines(added);
            std::string line;
            while (std::getline(lines, line))
                if (!line.empty()) out << "  " << line << "\n";
            if (cut) out << "  (and more, not shown)\n";
        }
    }
}

void print_summary(Console &console, const Player &player, const HexLog &hex_log) {
    const sim::State s = sim::state();
    std::ostringstream out;
    summary_counts(out, s, player);
    summary_final_state(out, s);
    summary_hex_log(out, hex_log);
    console.plain(out.str());
}

// Virtual time for the length of a run: on from before the module is loaded, the module's standard
// output drained whenever time is about to move (so that each line carries the instant it was
// written), off again when the run is over, whichever way it ends.
class VirtualTimeRun {
public:
    VirtualTimeRun(bool on, double speed, Console &console, Live *live) : on_(on) {
        if (!on_) return;
        sim::set_virtual_time(true, std::isinf(speed) ? 0 : speed);
        sim::set_advance_hook([&console, live] {
            console.drain();
            if (live != nullptr) live->quiet_moment();
        });
    }
    ~VirtualTimeRun() {
        if (!on_) return;
        sim::set_advance_hook(nullptr);
        sim::set_virtual_time(false);
    }
    VirtualTimeRun(const VirtualTimeRun &) = delete;
    VirtualTimeRun &operator=(const VirtualTimeRun &) = delete;

private:
    bool on_;
};

// Watches the run in real time from a thread of its own, made before virtual time begins (the
// clock leaves it alone). When the virtual clock has stood still for kStallReport while a module
// thread is blocked outside the simulator, it says what that thread waits for. Once the run is
// interrupted, it ends the host's waits and the child processes the module's threads wait for,
// so that the host can call Exit and Exit can end the threads; and should Exit still not return
// within kExitPatience, it ends the process with the interrupt's status. Once the module is
// unloaded it stands down: the driving thread then writes the outputs, however long that takes,
// and no module thread is left to wait for.
class Watchdog {
public:
    Watchdog(Console &console, const std::atomic<bool> *interrupt)
        : console_(console),
          interrupt_(interrupt),
          watch_(std::chrono::milliseconds(100), [this] { look(); }) {}

    // No look after this returns says anything or ends anything.
    void stand_down() {
        watch_.locked([this] { standing_down_ = true; });
    }

private:
    void look() {
        if (standing_down_) return;
        const sim::ClockStall stall = sim::clock_stall();
        const bool stalled =
            stall.real_seconds >= std::chrono::duration<double>(kStallReport).count();
        if (stalled && !reported_) console_.line("clock", stall_text(stall));
        reported_ = stalled;
        if (interrupt_ == nullptr || !interrupt_->load()) return;
        const auto now = std::chrono::steady_clock::now();
        if (!interrupted_at_) interrupted_at_ = now;
        sim::end_tool_waits();
        sim::end_waited_children();
        if (now - *interrupted_at_ >= kExitPatience) {
            console_.line("camera",
                          "interrupted, and the module has not come back from Exit "
                          "within " +
                              std::to_string(kExitPatience.count()) + " s: ending");
            std::fflush(nullptr);
            std::_Exit(kExitInterrupted);
        }
    }

    static std::string stall_text(const sim::ClockStall &stall) {
        std::string role;
        const std::vector<sim::Call> calls = sim::journal();
        for (const sim::Call &c : calls)
            if (c.thread == stall.thread)
                if (const char *r = base::role_of_call(c.fn)) role = r;
        std::string text =
            "virtual time has stood still for " + fmt("%.0f", stall.real_seconds) +
            " s of real time: " +
            (stall.thread == 0 ? std::string("a module thread that has made no platform call yet")
                               : "thread " + std::to_string(stall.thread) +
                                     (role.empty() ? "" : ", the " + role + ","));
        if (stall.child == 0)
            return text + " is blocked outside the simulator (on a file, a lock or a system call)";
        std::string command;  // on one line
        for (char c : stall.child_command)
            command += c == '\n' ? std::string("\\n") : std::string(1, c);
        return text + " waits for its child process " + std::to_string(stall.child) +
               (command.empty() ? "" : ": " + command);
    }

    Console &console_;
    const std::atomic<bool> *interrupt_;
    bool reported_ = false;       // the stall in progress is reported
    bool standing_down_ = false;  // under the watch's lock
    std::optional<std::chrono::steady_clock::time_point> interrupted_at_;
    support::WatchThread watch_;  // last: it looks at the members above
};

}  // namespace

bool write_output(const std::string &path, std::FILE *err,
                  const std::function<void(std::ostream &)> &write) {
    support::Output out;
    if (out.open(path)) write(out.stream());
    if (out.close()) return true;
    std::fprintf(err, "ispctl-sim: cannot write %s: %s\n",
                 path == "-" ? "standard output" : path.c_str(), out.why().c_str());
    return false;
}

RunLog::RunLog(const std::string &given) {
    if (!given.empty()) {
        sim::redirect_shell_log(given);
        return;
    }
    dir_.emplace("ispctl-sim");
    if (dir_->path().empty()) return;
    own_ = dir_->file("hex_version_log");
    sim::redirect_shell_log(own_);
}

ParamFile::ParamFile(const std::string &given) {
    if (!given.empty()) {
        sim::set_param_file(given);
        return;
    }
    dir_.emplace("ispctl-sim");
    if (dir_->path().empty()) return;
    const std::string sample = dir_->file("jxk05_mipi_attr.hex");
    if (sim::write_sample_param_file(sample)) sim::set_param_file_fallback(sample);
}

namespace {

// The scene the scenario starts in, as the simulated sensor and SDK report it.
void set_scene(const Scene &scene) {
    sim::with_state([&](sim::State &s) {
        s.scene_brightness = scene.light;
        s.scene_kelvin = static_cast<unsigned>(std::lround(scene.kelvin));
        s.sensor_temperature = static_cast<int>(std::lround(scene.sensor_temperature));
        s.day_night_status = scene.day_night;
        s.ircut_value = scene.ircut;
        s.day_or_night = scene.ircut != 0 ? 1 : 0;
    });
}

// Where the module's parameter file was read from, when not from the path it asked for; and a
// file that is not the size of the ISP parameter memory, which the module reads whole all the
// same (an empty or truncated file brings the camera up on whatever the memory held).
void say_param_file(Console &console, const Options &options) {
    const sim::ParamFileOpen open = sim::last_param_file_open();
    const auto [memory, loaded, recognised] = sim::with_state([](sim::State &s) {
        return std::tuple{s.param_size, !s.loaded_params.empty(), s.params_recognised};
    });
    const std::string named = options.param_file.empty() ? open.opened : options.param_file;
    if (!open.opened.empty() && support::regular_file_size(open.opened) != memory)
        console.line("camera", "warning: parameter file " + named + " holds " +
                                   std::to_string(support::regular_file_size(open.opened)) +
                                   " bytes, not the " + std::to_string(memory) +
                                   " of the ISP parameter memory the module reads it into");
    // The module hands the block on unread; the simulated SDK knows its own format, and says
    // when a block it was given carries none of it (random bytes, another SDK's file).
    if (!open.opened.empty() && loaded && !recognised)
        console.line("camera",
                     "warning: parameter file " + named +
                         " is not in the simulated SDK's format: its records stay at the SDK's "
                         "defaults, and nothing of the file's tuning shows in the run");
    if (open.opened.empty() || open.opened == open.asked) return;
    // The sample's copy lies in a folder of the run's own: named by what it is, not its path, so
    // that every run prints the same bytes.
    console.line("camera", "parameter file " + open.asked + " read from " +
                               (options.param_file.empty()
                                    ? "the simulator's sample (" + open.asked + " is missing)"
                                    : open.opened));
}

// The log the run appended to: the one given, else the one the module's command lines named.
HexLog hex_log_of(const Options &options, std::uintmax_t start) {
    if (!options.hex_log.empty()) return {options.hex_log, start, {}};
    const sim::ShellLog appended = sim::shell_log();
    return {appended.path, static_cast<std::uintmax_t>(appended.size_before),
            appended.path != appended.named ? appended.named : std::string()};
}

// The timeline chart, when asked for; the run's status, or the output failure's.
int write_report(const Scenario &scenario, const Options &options, const base::Run &run,
                 const std::vector<FrameRecord> &frames, Console &console, int status) {
    if (options.report_svg.empty()) return status;
    if (write_output(options.report_svg, options.err,
                     [&](std::ostream &out) { write_report_svg(out, scenario, run, frames); })) {
        if (options.report_svg != "-")
            console.plain("Timeline chart: " + options.report_svg + "\n");
    } else if (status != kExitInterrupted) {
        status = kExitOutputFailed;
    }
    return status;
}

// The scenario times its frame expectations look at.
std::vector<double> frame_check_times(const Scenario &scenario) {
    std::vector<double> times;
    const auto add = [&](const std::vector<Expectation> &list) {
        for (const Expectation &e : list)
            if (e.kind == Expectation::Kind::Frame)
                for (double t : e.frame.times()) times.push_back(t);
    };
    add(scenario.expect);
    for (const Event &e : scenario.timeline) add(e.expect);
    return times;
}

// After a failed Init: Exit, as the camera's application does, and the module unloaded.
int exit_after_failed_init(int rc, const IspDev &dev, Module &module, Console &console,
                           Inside &inside, Watchdog &watchdog, const Scenario &scenario,
                           const Options &options) {
    inside.init_result(rc);
    console.line("camera", "Init failed (" + std::to_string(rc) + "); Exit");
    inside.host_call("QV_ISP_Exit", [&] { return dev.Exit(); });
    console.drain();
    inside.exit_returned();
    stop_log_lines();
    module.close();
    watchdog.stand_down();
    console.stop_capture();
    const int status = inside.finish(console, kExitInitFailed);
    return write_report(scenario, options, inside.run(), {}, console, status);
}

// Start and the sync, as the camera's application makes them after Init.
void start_and_sync(const IspDev &dev, Module &module, Console &console, Inside &inside) {
    console.line("camera", "Start");
    const int start_rc = inside.host_call("QV_ISP_Start", [&] { return dev.Start(); });
    console.drain();
    if (start_rc != 0) console.line("camera", "Start failed (" + std::to_string(start_rc) + ")");
    console.line("camera", "QV_SyncImageParam");
    inside.host_call("QV_SyncImageParam", [&] { return module.sync(); });
    console.drain();
}

// Exit at the end of the run, the module unloaded and the run's record closed.
void exit_and_unload(const IspDev &dev, Module &module, Console &console, Inside &inside,
                     Player &player) {
    console.line("camera", "Exit");
    inside.host_call("QV_ISP_Exit", [&] { return dev.Exit(); });
    console.drain();
    inside.exit_returned();
    player.poll(true);
    inside.ended();
    stop_log_lines();
    module.close();
    console.drain();
    console.line("camera", "module unloaded");
    console.stop_capture();
}

}  // namespace

int run_camera(const Scenario &scenario, const Options &options) {
    const double speed = options.speed > 0 ? options.speed : scenario.speed;
    // The scene image, when the scenario names one and the run takes frames: read before the run.
    const std::vector<double> checks = frame_check_times(scenario);
    const bool take_frames = !options.frames_dir.empty() || !options.report_svg.empty() ||
                             !options.metadata.empty() || !checks.empty();
    std::optional<SceneImage> image;
    if (take_frames && !scenario.scene_image.empty()) {
        std::string error;
        image = read_scene_image(scenario.scene_image, error);
        if (!image) {
            std::fprintf(options.err, "ispctl-sim: scene_image %s: %s\n",
                         scenario.scene_image.c_str(), error.c_str());
            return kExitBadScenario;
        }
    }
    // An explicit duration runs that long, past the scenario's last event if need be.
    // A live session goes on until it is ended, unless a duration is given.
    const double end = options.duration > 0      ? options.duration
                       : options.live != nullptr ? std::numeric_limits<double>::infinity()
                                                 : scenario.end_time();

    sim::reset();
    if (options.realtime) sim::set_time_scale(speed);
    ParamFile param_file(options.param_file);
    fill_sysinfo(scenario.camera);
    set_scene(scenario.scene);
    Inside inside(scenario, options);
    inside.before_load();
    if (options.prepare) options.prepare();
    const RunLog run_log(options.hex_log);
    const std::uintmax_t hex_log_start =
        options.hex_log.empty() ? 0 : support::regular_file_size(options.hex_log);

    // The console's reader thread and the watchdog start before virtual time does: the clock
    // leaves alone the threads it finds, and waits for those born later to come to it.
    Console console(options.out, options.capture_stdout, !options.realtime);
    Watchdog watchdog(console, options.interrupt);
    // The frames: written with --frames, measured for the metadata and the frame checks, and
    // shrunk for the chart's filmstrip. Its writers, too, start before virtual time.
    std::optional<Frames> frames;
    if (take_frames)
        frames.emplace(options.frames_dir, options.frame_every, checks,
                       !options.report_svg.empty());
    if (frames && image) frames->use_image(std::move(*image));
    if (options.live != nullptr)
        console.set_tap([live = options.live](const std::string &line) { live->story(line); });
    const VirtualTimeRun virtual_time(!options.realtime, speed, console, options.live);
    show_log_lines(console, options.verbose);

    Module module;
    if (const std::string error = module.open(options.module_path); !error.empty()) {
        stop_log_lines();
        console.stop_capture();
        std::fprintf(options.err, "ispctl-sim: %s\n", error.c_str());
        return kExitBadModule;
    }
    const IspDev &dev = module.dev();

    console.line("camera", (scenario.name.empty() ? std::string("scenario") : scenario.name) +
                               ", " + std::to_string(scenario.camera.width) + "x" +
                               std::to_string(scenario.camera.height) + ", " + fmt("%g", end) +
                               (options.realtime ? " s in real time at speed " + fmt("%g", speed)
                                                 : std::string(" s in virtual time")));
    console.start_clock();
    inside.started();
    if (options.live != nullptr) options.live->started(sim::now_us());
    console.line("camera", "Init");
    const int init_rc = inside.host_call("QV_ISP_Init", [&] { return dev.Init(); });
    console.drain();
    say_param_file(console, options);
    if (init_rc != 0)
        return exit_after_failed_init(init_rc, dev, module, console, inside, watchdog, scenario,
                                      options);
    start_and_sync(dev, module, console, inside);

    Player player(scenario, options, console, module, inside);
    player.set_frames(frames ? &*frames : nullptr);
    const bool completed = player.play(end);
    if (!completed) console.line("camera", "interrupted");
    std::vector<FrameRecord> frame_records;
    if (frames) {
        frames->finish();
        frame_records = frames->records();
        inside.frames_taken(frame_records);
        if (!options.frames_dir.empty())
            console.line("camera", std::to_string(frames->written()) + " frames written to " +
                                       options.frames_dir);
    }
    exit_and_unload(dev, module, console, inside, player);
    watchdog.stand_down();
    if (options.live != nullptr) options.live->ended();
    print_summary(console, player, hex_log_of(options, hex_log_start));
    int status = inside.finish(console, completed ? kExitOk : kExitInterrupted);
    status = write_report(scenario, options, inside.run(), frame_records, console, status);
    if (frames && !frames->failure().empty()) {
        std::fprintf(options.err, "ispctl-sim: %s\n", frames->failure().c_str());
        if (status != kExitInterrupted) status = kExitOutputFailed;
    }
    // The run's own lines are an output too.
    if (const std::string why = console.write_failure(); !why.empty()) {
        std::fprintf(options.err, "ispctl-sim: cannot write the run's lines: %s\n", why.c_str());
        if (status != kExitInterrupted) status = kExitOutputFailed;
    }
    return status;
}

}  // namespace ispctl::vcam
