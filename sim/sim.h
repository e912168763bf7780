// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Test API of the simulated camera platform (libispsim.so): the state of the simulated SDK,
// sensor driver and host; the journal of every platform call; fault injection and scripted
// results; captured log lines; the time scale; and the sample ISP parameter file.
//
// The simulator implements every platform symbol the module imports. Everything here is
// thread-safe: the module calls the platform from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "platform/isp_sdk.h"

namespace sim {

inline constexpr std::size_t kSysInfoSize = 4096;
inline constexpr unsigned kParamMemSize = 8192;

// ---- State of the simulated SDK, sensor driver and host ----
// reset() restores the defaults below, and the records' defaults set by each SDK family.
struct State {
    // ---- SDK records, as the SDK holds them ----
    // API_ISP_LoadIspParam replaces those that the parameter file carries (see param_file.h).
    AeCfg ae_cfg{};
    AeInfo ae_info{};
    IspViAttr vi_attr{};
    ViState vi_state{};
    VpssViAttr vpss_vi_attr{};
    AwbCfg awb_cfg{};
    ContrastCfg contrast{};
    SaturationCfg saturation{};
    ApcCfg apc{};
    LtmCfg ltm{};
    Nr2dCfg nr2d{};
    Nr3dCfg nr3d{};

    // ---- Bring-up ----
    unsigned param_size = kParamMemSize;      // what API_ISP_GetBinAddr reports
    bool param_base_null = false;             // API_ISP_GetBinAddr reports the memory at address 0
    std::vector<std::uint8_t> loaded_params;  // the last block API_ISP_LoadIspParam took
    bool params_recognised = false;           // that block carried the simulator's file format
    std::string sensor_name = "jxk05_mipi";   // what FHAdv_Isp_SensorInit reports
    unsigned sensor_format = 0;               // the last API_ISP_SetSensorFmt
    unsigned mem_width = 0, mem_height = 0;   // the last API_ISP_MemInit
    void *registered_sensor = nullptr;        // what API_ISP_SensorRegCb registered
    bool isp_running = false;                 // between API_ISP_Init and API_ISP_Exit

    // ---- Running ----
    unsigned run_step_us = 0;  // real time one API_ISP_Run takes
    std::uint64_t run_steps = 0, run_failures = 0;
    std::uint64_t steps_in_progress = 0;  // API_ISP_Run calls not yet returned
    int pic_size_result = 0;              // what API_ISP_DetectPicSize returns unscripted

    // ---- Scene: what the simulated sensor sees; tests and the virtual camera set it ----
    double scene_brightness = 1.0;  // relative light level: 1 = a bright day, 0.01 = night
    unsigned scene_kelvin = 5500;   // colour temperature of the light
    int sensor_temperature = 50;    // the die temperature the sensor's register model follows

    // ---- Exposure ----
    // The AE engine (sim/exposure.h): it steers ae_info toward ae_cfg.u08LumaRef on every ISP
    // step while the algorithm is enabled, moving the parts that commands 1 and 2 leave to it.
    bool ae_enabled = true;          // API_ISP_AEAlgEn
    bool ae_auto_intt = true;        // AE command 1: the engine drives the integration time
    bool ae_auto_gain = true;        // AE command 2: the engine drives the gains
    int sensor_frame_rate_mode = 0;  // the last API_ISP_SetSensorFrameRate
    double ae_luma = 0;              // mean luma the sensor delivered on the last step, 0..255

    // ---- White balance ----
    // The AWB engine runs automatically while awb_cfg.u32Mode is 1 (command 1 sets it); its
    // gains then follow scene_kelvin on every ISP step (see sim/colour.h).
    std::uint32_t awb_gains[3] = {0, 0, 0};  // current gains R, G, B, as command 8 reports them
    std::uint32_t sensor_awb_presets = 0xF;  // bit i set: GetSensorAwbGain(i) offers preset i

    // ---- Picture ----
    unsigned mirror = 0, flip = 0;  // the last API_ISP_SetMirrorAndflip

    // ---- Host services ----
    int ircut_value = 0;
    int day_or_night = 0;      // QV_LOCAL_GetDayOrNight
    int day_night_status = 0;  // QV_LOCAL_GetDayNightStatus
    int change_resolution_flag = 0;
    int hex_file_type = 0;
};

// Restores the whole simulator to its defaults: state, SysInfo, parameter memory, sensor
// registers, journal, faults, scripts, logs, time scale and file redirection.
void reset();

namespace detail {
std::mutex &state_mutex();
State &state_ref();
}  // namespace detail

// Runs f(State&) under the simulator's lock and returns what f returns.
template <class F>
decltype(auto) with_state(F &&f) {
    std::lock_guard<std::mutex> lock(detail::state_mutex());
    return f(detail::state_ref());
}

// A copy of the state.
State state();

// ---- The host's SysInfo record (4096 bytes) ----
void set_sysinfo_present(bool present);  // false: GetSysInfo returns null
void set_sysinfo_u8(std::size_t offset, std::uint8_t value);
void set_sysinfo_u16(std::size_t offset, std::uint16_t value);  // little-endian
std::uint8_t sysinfo_u8(std::size_t offset);
void set_picture_size(std::uint16_t width, std::uint16_t height);

// ---- The ISP parameter memory (kParamMemSize bytes, word-aligned) ----
std::uint32_t param_word(unsigned offset);
void set_param_word(unsigned offset, std::uint32_t value);

// ---- Sensor registers ----
int sensor_register(unsigned short reg);
void set_sensor_register(unsigned short reg, int value);

// ---- Journal of platform calls ----
// A journal entry is the call record the tools share (base/record.h): the function, its
// scalar arguments or the values it was handed, a log service's formatted line, the result, the
// order numbers at entry and at return (end 0 and `returned` false while it runs), the calling
// thread's number (see thread_number), the journal's times at entry and at return, and whether
// the result is an injected fault (see fail).
using Call = ispctl::base::Call;
// The journal's clock in microseconds since reset(), in scenario time (real time times the time
// scale, or virtual time while that is on); never goes backwards. Every timestamp of the journal comes from here.
namespace detail {
std::uint64_t journal_clock_us();
}
std::vector<Call> journal_since(std::size_t first);  // the calls from journal index `first` on
std::size_t journal_size();
std::vector<Call> journal();
std::vector<Call> journal(std::string_view fn);  // the calls of one function
std::vector<std::string> call_names();           // every call's name, in order
std::vector<std::string> call_names_except(const std::vector<std::string> &skip);
std::size_t call_count(std::string_view fn);  // calls since reset, never dropped
// A number for the calling thread, the same for all its calls (numbered from 1 in order of first use).
unsigned thread_number();
// The names of the calls made on the calling thread, in order: what a host call did by itself,
// without the module's own threads.
std::vector<std::string> own_call_names(const std::vector<std::string> &skip = {});
void clear_journal();
// Whether platform calls are journaled (on by default and after reset()). While it is off, every
// call still does its simulated work, is counted (call_count), takes its injected faults and
// scripted values and waits its turn in virtual time, but adds nothing to the journal: for
// benchmarks that weigh the module against loops making the same calls, without the journal's
// cost on both sides.
void set_journal(bool on);

// Called after every ISP step with the simulator's lock held (so it must not call into the
// simulator): a copy of the state as the step left it. Null: none.
void set_step_observer(std::function<void(const State &)> observer);

// ---- Fault injection ----
// The calls of fn numbered from..from+times-1 (1 = the next call after this one is set up;
// times < 0 = without end) return code instead of doing their work.
void fail(std::string_view fn, int code, int from = 1, int times = -1);
inline void fail_once(std::string_view fn, int code) { fail(fn, code, 1, 1); }
void clear_faults();

// ---- Time inside calls ----
// Every call of fn takes us microseconds of the clock before it returns (in virtual time, or at
// the time scale in real time), its work done at its start: the calling thread holds whatever it
// holds meanwhile. 0: none, as by default; reset() ends every one.
void set_call_duration(std::string_view fn, std::uint64_t us);

// ---- Scripted results ----
// The next calls of fn take these values in turn, then fall back to the simulated behaviour:
// API_ISP_Run and API_ISP_DetectPicSize return them; API_ISP_GetVIState reports them as its
// state word.
void script(std::string_view fn, std::vector<int> values);

// ---- Log lines the module sent to the host ----
enum class LogKind { Trace, Syslog, Syserror };
struct LogLine {
    LogKind kind;
    std::string text;
    int level = 0;   // QV_SYSLOG
    int module = 0;  // QV_SYSLOG, QV_SYSERROR
};
std::vector<LogLine> logs();
std::vector<std::string> trace_lines();
std::size_t count_logs_containing(std::string_view needle);
// Called for every log line as it arrives (the virtual camera prints them live).
void set_log_sink(std::function<void(const LogLine &)> sink);

// ---- Host callbacks ----
// Called inside every call of the platform function fn, on the thread that made it, once the
// call is journaled and before it does its work: a host service may call back into the module
// (its Init, Start, Exit, a setter) or take its time. Empty: none for fn. reset() removes all.
void set_call_callback(std::string_view fn, std::function<void()> callback);
// The same callback for each of the eight parameter-set loaders.
void set_loader_callback(std::function<void()> callback);

// ---- Time ----
// The module's waits, sleep(), usleep() and its threads' timed wait on a stop flag, take 1/speed
// of the time asked for (1 = real time).
void set_time_scale(double speed);
double time_scale();
// The clock of record, in microseconds since reset(): virtual time while that is on, otherwise
// real monotonic time multiplied by the time scale (each change of scale continues from the time
// reached).
std::uint64_t now_us();
// The same in nanoseconds (virtual time in whole microseconds).
std::uint64_t now_ns();

// Virtual time (off by default and after reset(): the test suites run in real time, with real
// concurrency). While it is on, every wait of the module (sleep(), usleep(), its threads' timed
// wait) and sim::sleep_until/sleep_for wait on a virtual clock that starts at 0 when it is turned
// on; the time scale does not apply. The clock knows the thread that turned it on and every thread
// that waits through it or makes a platform call meanwhile, until that thread ends; a thread born
// after virtual time began (through pthread_create, which the simulator sees) is waited for until
// it first does either (or ends, or a fifth of a second of real time has passed), so the module's
// threads are known from their start. Time moves only
// while every known thread is waiting, straight to the earliest deadline; the threads due then go
// one at a time, in the order they were created (by kernel thread id), each once the one before it
// waits again or ends. A thread's first platform call waits its turn the same way (for two
// seconds of real time at most, in case the thread holding the turn waits for it). A thread
// blocked outside the simulator (on a child process or a lock) is running until it returns, so
// time waits for it. A wait ended by a wake-up (Exit raising a stop flag) ends at once. time()
// follows the virtual clock for the known threads, from 2026-01-01 00:00:00 UTC at 0.
// pace: virtual seconds per real second at most; 0 = as fast as the machine goes. While it is on,
// the calling thread keeps to the CPU it was on, and so do the threads it creates (only one runs
// at a time: hand-offs on one CPU cost a fraction of those between CPUs). Turning it off gives
// the calling thread its CPUs back, lets every waiting thread finish its wait in real time, and
// the clock of record continues from the virtual time reached.
void set_virtual_time(bool on, double pace = 0);
// time() reports the calendar moment utc_seconds (since 1970-01-01 00:00:00 UTC) on every thread
// until reset(), a day the machine's clock is not at (2038-01-19, 2100-01-01): virtual time does
// not move it.
void set_calendar_time(std::int64_t utc_seconds);
bool virtual_time();
// Changes the pace of virtual time while it is on (0: as fast as the machine goes), from the
// virtual time reached; a wait already held back by the old pace ends at its old moment.
void set_pace(double pace);
// Called when every known thread waits and virtual time is about to move on, before it moves
// (and before any wait for the pace): once per such moment, on the thread that set it (a known
// one), with no lock of the simulator held, so it may read the clock but must not wait. What it
// sees is what the threads did up to that instant (the virtual camera prints the module's
// standard output there, stamped with the instant it was written). It runs while that thread
// waits in sleep_until or sleep_for; a moment at which it waits elsewhere (in a module call)
// passes without it. Null: none. reset() removes it.
void set_advance_hook(std::function<void()> hook);
// Waits until the clock of record reaches us, or for us microseconds of it: in virtual time as a
// known thread, otherwise for real at the time scale. For the threads that drive the module.
void sleep_until(std::uint64_t us);
void sleep_for(std::uint64_t us);
// The threads the virtual clock knows, and how many of them are waiting.
struct VirtualThreads {
    std::size_t known = 0, waiting = 0;
};
VirtualThreads virtual_threads();
// A timed wait a module thread made on its stop flag: the waiting thread (see thread_number) and
// the time it asked for, unscaled. The first 8192 since reset() are kept.
struct TimedWait {
    unsigned thread = 0;
    std::uint64_t requested_us = 0;
};
std::vector<TimedWait> timed_waits();
// In virtual time, what keeps the clock from moving: the real time since a known thread last
// began or ended a wait, and a known thread running meanwhile (blocked outside the simulator: on
// a child process, a file, a lock). A stall is real_seconds > 0; there is none while every
// known thread waits (a paced clock) or time is off.
struct ClockStall {
    double real_seconds = 0;
    unsigned thread = 0;        // its number (see thread_number); 0: none runs, or it has none yet
    int child = 0;              // the child process it waits for (waitpid), 0: none known
    std::string child_command;  // that child's command line, arguments joined by blanks
};
ClockStall clock_stall();
// Ends every wait of sleep_until and sleep_for at once, and each later one, until reset() or
// virtual time is turned on again: the driving thread is to stop (an interrupt). Any thread may
// call it.
void end_tool_waits();
// Ends (SIGKILL) the child processes that threads of the module are waiting for with waitpid, so
// that those threads come back; the number ended.
std::size_t end_waited_children();
// Sleeps real time, whatever the time scale or the virtual clock.
void sleep_unscaled_us(std::uint64_t microseconds);

// ---- ISP steps ----
// Called after every simulated ISP step, with the simulator's lock held; null for none. Kept
// across reset(). For benchmarks that time the run loop.
void set_step_hook(void (*hook)());

// ---- The ISP parameter file ----
// The path the module was built to read its parameter file from.
const char *module_param_file();
// Makes the module's opening of its parameter file open path instead (empty: no redirection).
void set_param_file(std::string path);
// Parameter files the module has opened and not yet closed.
int open_param_files();
// The simulator's sample parameter file (format in param_file.h), size bytes long.
std::vector<std::uint8_t> sample_param_file(unsigned size = kParamMemSize);
bool write_sample_param_file(const std::string &path, unsigned size = kParamMemSize);

}  // namespace sim
