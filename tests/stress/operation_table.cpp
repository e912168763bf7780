// The table of operations that the stress tests, the fuzz targets and the benchmarks drive.
// When a subsystem lands, append its setters and getters here; everything that uses the table
// picks them up.
#include "tests/stress/operation_table.h"

#include "ispctl/ispctl.h"
#include "sim/sim.h"

namespace ispctl::proof {
namespace {

unsigned short reg(ArgSource &args) { return static_cast<unsigned short>(args.next()); }
int value(ArgSource &args) { return static_cast<int>(args.next()); }

// Sensor register traffic, gain readouts and the parameter-memory utilities. Append the
// attribute setters (Kind::Setter, waits_for_run_loop = true), their getters and
// QV_ISP_GetConfig as their subsystems land.
constexpr Operation kOperations[] = {
    {"QV_Write_Sensor_Register_Func", Kind::Register, false,
     [](ArgSource &a) {
         const unsigned short r = reg(a);
         return QV_Write_Sensor_Register_Func(r, value(a));
     }},
    {"QV_Write_SensorBlackPointFunc", Kind::Register, false,
     [](ArgSource &a) { return QV_Write_SensorBlackPointFunc(value(a)); }},
    {"QV_Write_Sensor_Register_0X85_Func", Kind::Register, false,
     [](ArgSource &a) { return QV_Write_Sensor_Register_0X85_Func(value(a)); }},
    {"QV_Read_Sensor_Register_Func", Kind::Register, false,
     [](ArgSource &a) { return QV_Read_Sensor_Register_Func(reg(a)); }},
    {"QV_Write_Sensor_Register_BIT_Func", Kind::Register, false,
     [](ArgSource &a) {
         const unsigned short r = reg(a);
         const unsigned short bits = reg(a);
         return QV_Write_Sensor_Register_BIT_Func(r, bits, reg(a));
     }},
    {"QV_Read_SensorTMP_4A_4F_Func", Kind::Register, false,
     [](ArgSource &) {
         IspTMPInfo info{};
         return QV_Read_SensorTMP_4A_4F_Func(&info);
     }},
    {"QV_ISP_GetCurSensorGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurSensorGain(&x, &db);
     }},
    {"QV_ISP_GetCurIspGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurIspGain(&x, &db);
     }},
    {"QV_ISP_GetCurTotalGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurTotalGain(&x, &db);
     }},
    {"FHEX_SetIspParamByMask", Kind::ParamMemory, false,
     [](ArgSource &a) {
         // Mostly offsets inside the parameter memory, sometimes far outside it.
         const std::uint32_t pick = a.next();
         const unsigned offset = (pick & 0xf) == 0 ? a.next() : (pick >> 4) % sim::kParamMemSize;
         const unsigned data = a.next();
         return FHEX_SetIspParamByMask(offset, data, a.next());
     }},
    {"FHEX_UpdateSensorInttMax", Kind::ParamMemory, false,
     [](ArgSource &) { return FHEX_UpdateSensorInttMax(); }},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

}  // namespace ispctl::proof
