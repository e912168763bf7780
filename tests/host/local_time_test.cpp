// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The local time in its seven-byte record: the byte layout, the reductions of each field, and the
// five attempts. The C library's calendar-time and local-time functions are interposed here so
// that a test can make them fail or return any broken-down time.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <optional>

#include "host/local_time.h"
#include "tests/support/fixture.h"

namespace {

// What the interposed functions do while a test has set them up; otherwise they pass through.
struct FakeClock {
    bool active = false;
    int time_failures = 0;       // the next calls of time() that return -1
    int localtime_failures = 0;  // the next calls of localtime_r() that return null
    tm local{};                  // what localtime_r() reports
    int time_calls = 0;
};
FakeClock g_clock;

template <class Fn>
Fn real(const char *name, const char *name64) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, sizeof(time_t) > sizeof(long) ? name64 : name));
}

}  // namespace

extern "C" time_t time(time_t *out) noexcept {
    if (!g_clock.active) {
        static const auto real_time = real<time_t (*)(time_t *)>("time", "__time64");
        return real_time(out);
    }
    ++g_clock.time_calls;
    if (g_clock.time_failures > 0) {
        --g_clock.time_failures;
        return static_cast<time_t>(-1);
    }
    if (out != nullptr) *out = 1000;
    return 1000;
}

extern "C" tm *localtime_r(const time_t *now, tm *out) noexcept {
    if (!g_clock.active) {
        static const auto real_localtime =
            real<tm *(*)(const time_t *, tm *)>("localtime_r", "__localtime64_r");
        return real_localtime(now, out);
    }
    if (g_clock.localtime_failures > 0) {
        --g_clock.localtime_failures;
        return nullptr;
    }
    *out = g_clock.local;
    return out;
}

namespace ispctl {
namespace {

using namespace host;

using ::testing::ElementsAre;

tm broken_down(int year, int month, int day, int weekday, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class LocalTime : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        g_clock = FakeClock{};
        g_clock.active = true;
    }
    void TearDown() override {
        g_clock.active = false;
        test::SimTest::TearDown();
    }
    // Calls QV_ISP_GetSysTime on record and keeps what it printed.
    int get(IspSysTime *record) {
        int rc = -2;
        out_ = test::capture_stdout([&] { rc = QV_ISP_GetSysTime(record); });
        return rc;
    }
    std::string out_;
};

struct TimeCase {
    const char *name;
    tm local;
    std::uint8_t bytes[7];  // year, month, day, weekday, hour, minute, second
};

class LocalTimeBytes : public LocalTime, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(LocalTimeBytes, FillsTheSevenBytes) {
    const TimeCase &c = GetParam();
    g_clock.local = c.local;
    IspSysTime record;
    std::memset(&record, 0xee, sizeof record);
    ASSERT_EQ(get(&record), 0);
    std::uint8_t bytes[7];
    std::memcpy(bytes, &record, sizeof bytes);
    EXPECT_THAT(bytes, ::testing::ElementsAreArray(c.bytes));
    EXPECT_EQ(out_, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalTimeBytes,
    ::testing::Values(
        TimeCase{"Typical", broken_down(2024, 3, 5, 2, 14, 7, 9), {124, 3, 5, 2, 14, 7, 9}},
        TimeCase{"EndOfYear",
                 broken_down(1999, 12, 31, 5, 23, 59, 59),
                 {99, 12, 31, 5, 23, 59, 59}},
        TimeCase{"LeapSecond",
                 broken_down(2016, 12, 31, 6, 23, 59, 60),
                 {116, 12, 31, 6, 23, 59, 0}},
        TimeCase{"Year2155", broken_down(2155, 1, 1, 0, 0, 0, 0), {255, 1, 1, 0, 0, 0, 0}},
        TimeCase{"Year2156Wraps", broken_down(2156, 1, 1, 1, 0, 0, 0), {0, 1, 1, 1, 0, 0, 0}},
        TimeCase{"Year2157", broken_down(2157, 6, 15, 3, 12, 30, 0), {1, 6, 15, 3, 12, 30, 0}}),
    [](const ::testing::TestParamInfo<TimeCase> &param) { return std::string(param.param.name); });

TEST_F(LocalTime, FourFailedAttemptsThenSuccess) {
    g_clock.time_failures = 2;
    g_clock.localtime_failures = 2;
    g_clock.local = broken_down(2024, 3, 5, 2, 14, 7, 9);
    IspSysTime record{};
    ASSERT_EQ(get(&record), 0);
    EXPECT_EQ(record.u8Year, 124);
    EXPECT_EQ(record.u8Second, 9);
    EXPECT_THAT(test::printed_texts(out_),
                ElementsAre("QV_ISP_GetSysTime time err\n", "QV_ISP_GetSysTime time err\n",
                            "QV_ISP_GetSysTime localtime err\n",
                            "QV_ISP_GetSysTime localtime err\n"));
    for (const test::Printed &message : test::split_printed(out_))
        EXPECT_EQ(message.function, "QV_ISP_GetSysTime");
}

// After five failures the record is untouched, and the last line shows the caller's bytes.
TEST_F(LocalTime, FiveFailedAttemptsLeaveTheRecordAlone) {
    g_clock.time_failures = 3;
    g_clock.localtime_failures = 2;
    IspSysTime record{7, 200, 31, 4, 5, 6, 7};
    const IspSysTime before = record;
    EXPECT_EQ(get(&record), -1);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_THAT(test::printed_texts(out_),
                ElementsAre("QV_ISP_GetSysTime time err\n", "QV_ISP_GetSysTime time err\n",
                            "QV_ISP_GetSysTime time err\n", "QV_ISP_GetSysTime localtime err\n",
                            "QV_ISP_GetSysTime localtime err\n", "QV_ISP_GetSysTime 7-200-31\n"));
    EXPECT_EQ(g_clock.time_calls, 5);
}

TEST_F(LocalTime, NullRecordIsRefusedBeforeReadingTheTime) {
    EXPECT_EQ(get(nullptr), -1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(g_clock.time_calls, 0);
}

// Without the fake, the record is today's local time.
TEST(LocalTimeReal, AgreesWithTheCLibrary) {
    IspSysTime record{};
    ASSERT_EQ(QV_ISP_GetSysTime(&record), 0);
    const time_t now = time(nullptr);
    tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    EXPECT_EQ(record.u8Year, static_cast<std::uint8_t>(local.tm_year));
    EXPECT_EQ(record.u8Month, local.tm_mon + 1);
}

}  // namespace
}  // namespace ispctl
