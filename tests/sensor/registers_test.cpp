// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Sensor register access: verified writes, the plain read, the bit write, the block read, the read
// trace, and the lock shared with the run loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/run_loop.h"
#include "sensor/registers.h"
#include "sim/sensor.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using ::testing::ElementsAre;

using SensorRegisters = test::SimTest;

struct WriteCase {
    const char *name;
    int value;
    int stored;  // what the register holds afterwards
    int result;
};

class VerifiedWrite : public test::SimTest, public ::testing::WithParamInterface<WriteCase> {};

// Only the low 16 bits reach the register; the read-back is compared with all 32 bits.
TEST_P(VerifiedWrite, WritesLow16BitsAndComparesAll32) {
    const WriteCase &c = GetParam();
    EXPECT_EQ(QV_Write_Sensor_Register_Func(0x1234, c.value), c.result);
    EXPECT_EQ(sim::sensor_register(0x1234), c.stored);
    EXPECT_EQ(QV_Write_SensorBlackPointFunc(c.value), c.result);
    EXPECT_EQ(sim::sensor_register(0x8C), c.stored);
    EXPECT_EQ(QV_Write_Sensor_Register_0X85_Func(c.value), c.result);
    EXPECT_EQ(sim::sensor_register(0x85), c.stored);
    EXPECT_THAT(sim::own_call_names(), ElementsAre("Sensor_Write", "Sensor_Read", "Sensor_Write",
                                                   "Sensor_Read", "Sensor_Write", "Sensor_Read"));
}

INSTANTIATE_TEST_SUITE_P(Values, VerifiedWrite,
                         ::testing::Values(WriteCase{"Fits", 0x5a5a, 0x5a5a, 0},
                                           WriteCase{"Zero", 0, 0, 0},
                                           WriteCase{"Max16Bits", 0xffff, 0xffff, 0},
                                           WriteCase{"BitsAbove15", 0x12345, 0x2345, -1},
                                           WriteCase{"Negative", -2, 0xfffe, -1}),
                         [](const ::testing::TestParamInfo<WriteCase> &param) {
                             return std::string(param.param.name);
                         });

// A register with read-only bits keeps them; the write still happens and the read-back differs.
TEST_F(SensorRegisters, VerifiedWriteFailsWhenTheReadBackDiffers) {
    sim::set_sensor_register(0x30, 0x1200);
    sim::set_read_only_bits(0x30, 0xff00);
    EXPECT_EQ(QV_Write_Sensor_Register_Func(0x30, 0x3456), -1);
    EXPECT_EQ(sim::sensor_register(0x30), 0x1256);

    sim::fail("Sensor_Read", 0x0f00);  // the driver reads back something else
    EXPECT_EQ(QV_Write_Sensor_Register_Func(0x31, 0x1234), -1);
    EXPECT_EQ(sim::sensor_register(0x31), 0x1234);
}

TEST_F(SensorRegisters, PlainReadPassesTheValueThrough) {
    sim::set_sensor_register(0x4C, -5);
    EXPECT_EQ(QV_Read_Sensor_Register_Func(0x4C), -5);
    EXPECT_EQ(QV_Read_Sensor_Register_Func(0x4D), 0);
    EXPECT_TRUE(sim::logs().empty());
}

struct BitCase {
    const char *name;
    int before;
    unsigned short bits, mask;
    int after;
};

class BitWrite : public test::SimTest, public ::testing::WithParamInterface<BitCase> {};

// The mask clears first, then the bits are set, also outside the mask.
TEST_P(BitWrite, ClearsTheMaskThenSetsTheBits) {
    const BitCase &c = GetParam();
    sim::set_sensor_register(0x20, c.before);
    EXPECT_EQ(QV_Write_Sensor_Register_BIT_Func(0x20, c.bits, c.mask), 0);
    EXPECT_EQ(sim::sensor_register(0x20), c.after);
    EXPECT_THAT(sim::own_call_names(), ElementsAre("Sensor_Read", "Sensor_Write"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitWrite,
    ::testing::Values(BitCase{"MaskZeroOrsTheBits", 0x0f0f, 0x00f0, 0x0000, 0x0fff},
                      BitCase{"BitsZeroClearsTheMask", 0x0fff, 0x0000, 0x00f0, 0x0f0f},
                      BitCase{"ReplacesAField", 0x1234, 0x0050, 0x00f0, 0x1254},
                      BitCase{"BitsOutsideTheMaskAreSet", 0x0000, 0x8001, 0x0001, 0x8001},
                      BitCase{"HighBitsOfTheOldValueDropped", 0x12345, 0, 0, 0x2345}),
    [](const ::testing::TestParamInfo<BitCase> &param) { return std::string(param.param.name); });

TEST_F(SensorRegisters, BitWriteReturnsZeroWhateverTheDriverDid) {
    sim::fail("Sensor_Write", 5);
    sim::fail("Sensor_Read", -1);
    EXPECT_EQ(QV_Write_Sensor_Register_BIT_Func(0x20, 1, 1), 0);
}

TEST_F(SensorRegisters, BlockReadFillsTheSixFieldsInRegisterOrder) {
    for (unsigned short reg = 0x4A; reg <= 0x4F; ++reg) sim::set_sensor_register(reg, reg * 3);
    sim::set_sensor_register(0x4F, -1);
    IspTMPInfo info;
    std::memset(&info, 0xee, sizeof info);
    EXPECT_EQ(QV_Read_SensorTMP_4A_4F_Func(&info), 0);
    EXPECT_EQ(info.u32BLC_4A, 0x4Au * 3);
    EXPECT_EQ(info.u32BLC_4B, 0x4Bu * 3);
    EXPECT_EQ(info.u32BLC_4C, 0x4Cu * 3);
    EXPECT_EQ(info.u32BLC_4D, 0x4Du * 3);
    EXPECT_EQ(info.u32BLC_4E, 0x4Eu * 3);
    EXPECT_EQ(info.u32BLC_4F, 0xffffffffu);
    std::vector<long long> order;
    for (const sim::Call &call : sim::journal("Sensor_Read")) order.push_back(call.args.at(0));
    EXPECT_THAT(order, ElementsAre(0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F));
}

// A failing driver: the record holds the driver's results as they came, for the host to read; the
// module's own readers tell a failed read by its sign.
TEST_F(SensorRegisters, BlockReadKeepsWhatAFailingDriverReturned) {
    sim::set_sensor_register(0x4C, 60);
    sim::fail("Sensor_Read", -1, 3, 1);    // 0x4C
    sim::fail("Sensor_Read", -110, 6, 1);  // 0x4F
    IspTMPInfo info{};
    EXPECT_EQ(QV_Read_SensorTMP_4A_4F_Func(&info), 0);
    EXPECT_EQ(info.u32BLC_4C, 0xffffffffu);
    EXPECT_EQ(info.u32BLC_4F, static_cast<std::uint32_t>(-110));
    EXPECT_TRUE(sensor::read_failed(info.u32BLC_4C));
    EXPECT_TRUE(sensor::read_failed(info.u32BLC_4F));
    EXPECT_FALSE(sensor::read_failed(info.u32BLC_4A));
    EXPECT_EQ(QV_Read_SensorTMP_4A_4F_Func(&info), 0);
    EXPECT_EQ(info.u32BLC_4C, 60u);
    EXPECT_FALSE(sensor::read_failed(0x7fffffffu));
}

TEST_F(SensorRegisters, BlockReadOfZerosStillSucceedsAndNullIsRefused) {
    sim::with_state([](sim::State &s) { s.sensor_temperature = 0; });
    IspTMPInfo info{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(QV_Read_SensorTMP_4A_4F_Func(&info), 0);
    EXPECT_EQ(info.u32BLC_4C, 0u);
    EXPECT_EQ(info.u32BLC_4F, 0u);
    sim::clear_journal();
    EXPECT_EQ(QV_Read_SensorTMP_4A_4F_Func(nullptr), -1);
    EXPECT_TRUE(sim::own_call_names().empty());
}

// The count of successive non-zero reads is kept across calls: the trace starts once more than
// 200 have occurred, and a zero read starts the count again.
TEST_F(SensorRegisters, ReadTraceStartsAfter200SuccessiveNonZeroReads) {
    sim::set_sensor_register(0x10, 0x2a);
    for (int i = 0; i < 200; ++i) QV_Read_Sensor_Register_Func(0x10);
    EXPECT_TRUE(sim::logs().empty());
    QV_Read_Sensor_Register_Func(0x10);
    EXPECT_THAT(sim::trace_lines(),
                ElementsAre("Sensor_Read addr = 0x10  SensorValue = 42  0x2a \n"));
    QV_Read_Sensor_Register_Func(0x11);  // reads 0
    QV_Read_Sensor_Register_Func(0x10);
    EXPECT_EQ(sim::trace_lines().size(), 1u);
}

TEST_F(SensorRegisters, BlockReadTraceStartsAfter200SuccessiveNonZeroBlocks) {
    sim::set_sensor_register(0x4C, 80);
    IspTMPInfo info{};
    for (int i = 0; i < 200; ++i) QV_Read_SensorTMP_4A_4F_Func(&info);
    EXPECT_TRUE(sim::logs().empty());
    QV_Read_SensorTMP_4A_4F_Func(&info);
    EXPECT_THAT(sim::trace_lines(), ElementsAre(" Sensor_Read u32BLC_4A = 0  0x0 \n",
                                                " Sensor_Read u32BLC_4B = 0  0x0 \n",
                                                " Sensor_Read u32BLC_4C = 80  0x50 \n",
                                                " Sensor_Read u32BLC_4D = 0  0x0 \n",
                                                " Sensor_Read u32BLC_4E = 0  0x0 \n",
                                                " Sensor_Read u32BLC_4F = 0  0x0 \n"));
}

// With 3 ms ISP steps, every register operation's driver calls fall between two steps.
TEST_F(SensorRegisters, NoRegisterAccessOverlapsAnIspStep) {
    sim::with_state([](sim::State &s) { s.run_step_us = 3000; });
    bring_up();
    IspTMPInfo info{};
    for (int i = 0; i < 20; ++i) {
        QV_Write_Sensor_Register_Func(0x30, i);
        QV_Read_SensorTMP_4A_4F_Func(&info);
        QV_Write_Sensor_Register_BIT_Func(0x31, 1, 0);
    }
    QV_ISP_Exit();
    const std::vector<sim::Call> calls = sim::journal();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    for (const sim::Call &call : calls)
        if (call.fn == "API_ISP_Run") steps.emplace_back(call.begin, call.end);
    ASSERT_FALSE(steps.empty());
    for (const sim::Call &call : calls) {
        if (call.fn != "Sensor_Read" && call.fn != "Sensor_Write") continue;
        for (const auto &[begin, end] : steps)
            ASSERT_FALSE(call.begin < end && begin < call.end)
                << call.fn << " overlaps an ISP step";
    }
}

// The temperature register follows the die temperature and cannot be written.
TEST_F(SensorRegisters, TemperatureRegisterFollowsTheSensorTemperature) {
    IspTMPInfo info{};
    QV_Read_SensorTMP_4A_4F_Func(&info);
    EXPECT_EQ(info.u32BLC_4C, 50u);
    sim::with_state([](sim::State &s) { s.sensor_temperature = 81; });
    EXPECT_EQ(QV_Read_Sensor_Register_Func(0x4C), 81);
    EXPECT_EQ(QV_Write_Sensor_Register_Func(0x4C, 20), -1);
    EXPECT_EQ(QV_Read_Sensor_Register_Func(0x4C), 81);
}

// A register operation called while the run loop is inside an ISP step starts its driver calls
// only after that step has ended.
TEST_F(SensorRegisters, RegisterOperationWaitsForTheStepInProgress) {
    sim::with_state([](sim::State &s) { s.run_step_us = 100000; });
    bring_up();
    ASSERT_TRUE(test::eventually([] { return sim::state().steps_in_progress == 1; }));
    const std::uint64_t called_at = sim::journal().back().begin;
    QV_Read_Sensor_Register_Func(0x10);
    QV_ISP_Exit();
    std::uint64_t read_at = 0;
    for (const sim::Call &call : sim::journal("Sensor_Read"))
        if (call.args.at(0) == 0x10 && read_at == 0) read_at = call.begin;
    ASSERT_NE(read_at, 0u);
    for (const sim::Call &step : sim::journal("API_ISP_Run")) {
        if (step.begin > called_at) continue;
        EXPECT_LT(step.end, read_at) << "the read overlapped a step";
    }
}

}  // namespace
}  // namespace ispctl
