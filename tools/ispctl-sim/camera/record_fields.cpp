// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The fields are taken from the platform's record headers by the compiler (offsetof, sizeof), so
// that a moved or renamed field fails the build here; which call passes which record is read from
// the call table (base/call_facts.h), generated from platform/calls.txt.
#include "tools/ispctl-sim/camera/record_fields.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/call_facts.h"
#include "platform/isp_sdk.h"

namespace ispctl::vcam {

namespace {

// Offset and sizes are narrowed to 32 bits to match RecordField. For a single value size and
// element are equal; for an array of any depth element is the size of the innermost type, so size
// / element is the number of values.
RecordField field_of(const char *name, std::size_t offset, std::size_t size, std::size_t element) {
    return {name, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size),
            static_cast<std::uint32_t>(element)};
}

// A field of record T by its name in the platform header (checked by the compiler).
#define ISPCTL_FIELD(T, m) \
    field_of(#m, offsetof(T, m), sizeof(T::m), sizeof(std::remove_all_extents_t<decltype(T::m)>))

const std::vector<RecordField> kViAttr = {ISPCTL_FIELD(VpssViAttr, u32Size0),
                                          ISPCTL_FIELD(VpssViAttr, u32Size1)};
const std::vector<RecordField> kAeInfo = {ISPCTL_FIELD(AeInfo, u32Intt),
                                          ISPCTL_FIELD(AeInfo, u32IspGain),
                                          ISPCTL_FIELD(AeInfo, u32Word8),
                                          ISPCTL_FIELD(AeInfo, u32SensorGain),
                                          ISPCTL_FIELD(AeInfo, u32TotalGain)};
const std::vector<RecordField> kContrast = {ISPCTL_FIELD(ContrastCfg, u32Mode),
                                            ISPCTL_FIELD(ContrastCfg, u08Manual),
                                            ISPCTL_FIELD(ContrastCfg, u08Byte9),
                                            ISPCTL_FIELD(ContrastCfg, u08Table)};
const std::vector<RecordField> kSaturation = {ISPCTL_FIELD(SaturationCfg, u32Mode),
                                              ISPCTL_FIELD(SaturationCfg, u08Manual),
                                              ISPCTL_FIELD(SaturationCfg, u08Table)};
const std::vector<RecordField> kApc = {ISPCTL_FIELD(ApcCfg, u32Mode),
                                       ISPCTL_FIELD(ApcCfg, u08Manual),
                                       ISPCTL_FIELD(ApcCfg, u08Table1),
                                       ISPCTL_FIELD(ApcCfg, u08Table2)};
const std::vector<RecordField> kLtm = {ISPCTL_FIELD(LtmCfg, bLtmEn),
                                       ISPCTL_FIELD(LtmCfg, u32MappingMode),
                                       ISPCTL_FIELD(LtmCfg, u16Mapping),
                                       ISPCTL_FIELD(LtmCfg, bLtmHwEn)};
const std::vector<RecordField> kNr2d = {ISPCTL_FIELD(Nr2dCfg, bNR2DEn),
                                        ISPCTL_FIELD(Nr2dCfg, u32StrengthMode),
                                        ISPCTL_FIELD(Nr2dCfg, u08Str)};
const std::vector<RecordField> kNr3d = {ISPCTL_FIELD(Nr3dCfg, bNR3DEn),
                                        ISPCTL_FIELD(Nr3dCfg, u32StrengthMode),
                                        ISPCTL_FIELD(Nr3dCfg, u08Str),
                                        ISPCTL_FIELD(Nr3dCfg, u8MtStr)};
const std::vector<RecordField> kAeCfg = {ISPCTL_FIELD(AeCfg, u08LumaRef),
                                         ISPCTL_FIELD(AeCfg, u16IspGainMax),
                                         ISPCTL_FIELD(AeCfg, u16SensorGainMax),
                                         ISPCTL_FIELD(AeCfg, u16InttMax),
                                         ISPCTL_FIELD(AeCfg, u08MeteringMode),
                                         ISPCTL_FIELD(AeCfg, u08MeteringLevel)};
const std::vector<RecordField> kAwbCfg = {ISPCTL_FIELD(AwbCfg, u32Mode)};
const std::vector<RecordField> kIspViAttr = {ISPCTL_FIELD(IspViAttr, u16FrameHeight),
                                             ISPCTL_FIELD(IspViAttr, u16PicSize12),
                                             ISPCTL_FIELD(IspViAttr, u16PicSize14)};
const std::vector<RecordField> kViState = {ISPCTL_FIELD(ViState, u32State)};

#undef ISPCTL_FIELD

// The field lists by the record type the call table names; an argument's type is the table's.
const std::vector<RecordField> *fields_of_type(std::string_view type) {
    // The map is built on the first call and points at the lists above, which live as long as the
    // program. A new record type needs both a list and an entry here; with the list alone its
    // bytes are still compared, but reported by offset and not by name.
    static const std::map<std::string_view, const std::vector<RecordField> *> by_type = {
        {"VpssViAttr", &kViAttr},    {"IspViAttr", &kIspViAttr},
        {"ViState", &kViState},      {"AeCfg", &kAeCfg},
        {"AeInfo", &kAeInfo},        {"AwbCfg", &kAwbCfg},
        {"ContrastCfg", &kContrast}, {"SaturationCfg", &kSaturation},
        {"ApcCfg", &kApc},           {"LtmCfg", &kLtm},
        {"Nr2dCfg", &kNr2d},         {"Nr3dCfg", &kNr3d},
    };
    const auto found = by_type.find(type);
    // Null means a type without a list; record_fields turns it into an empty list.
    return found != by_type.end() ? found->second : nullptr;
}

// Reads size bytes from index at as a little-endian number: the bytes 0x5e 0x01 give 0x015e, which
// is 350. The size must not exceed 8, the width of the result.
unsigned long long value_at(const std::vector<std::uint8_t> &bytes, std::size_t at,
                            std::size_t size) {
    unsigned long long value = 0;
    // The second condition stops at the end of the bytes, so a value cut short is made of the
    // bytes that are there.
    for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i)
        value |= static_cast<unsigned long long>(bytes[at + i]) << (8 * i);
    return value;
}

}  // namespace

const std::vector<RecordField> &record_fields(const std::string &fn, int arg) {
    // The result is returned by reference, so the empty list has to outlive the call.
    static const std::vector<RecordField> kNone;
    const base::CallFacts *facts = base::facts_of(fn);
    // An unknown function and an argument number outside the table's range both give the empty
    // list. The sign is tested before the cast, so the comparison with arg_count is between
    // unsigned values and args is never indexed out of range.
    if (facts == nullptr || arg < 0 || static_cast<std::size_t>(arg) >= facts->arg_count)
        return kNone;
    const std::vector<RecordField> *fields = fields_of_type(facts->args[arg].record);
    return fields != nullptr ? *fields : kNone;
}

// CreateIspDev matches whatever arg is, while the other two functions match for argument 0 alone,
// so records of their other arguments are still compared.
bool record_holds_addresses(const std::string &fn, int arg) {
    // The host's table of entry points, the address of the module's sensor list (handed to the
    // host, and to the SDK's sensor bring-up with the count the journal shows).
    return fn == "CreateIspDev" || (fn == "get_isp_sensor_info" && arg == 0) ||
           (fn == "FHAdv_Isp_SensorInit" && arg == 0);
}

// Walks the bytes both sides hold, one unit at a time. It asks record_fields for the names,
// compares each unit with memcmp, keeps the text of the first difference and only counts the later
// ones.
std::string record_difference(const std::string &fn, int arg, std::uint32_t offset,
                              const std::vector<std::uint8_t> &recorded,
                              const std::vector<std::uint8_t> &replayed) {
    // Bytes beyond the shorter side are not looked at, so a difference in length alone gives "".
    const std::size_t size = std::min(recorded.size(), replayed.size());
    const std::vector<RecordField> &fields = record_fields(fn, arg);
    std::string first;
    std::size_t differing = 0;
    // Each differing unit once: a field's element, or a byte no field names.
    for (std::size_t i = 0; i < size;) {
        // Two positions are in play: i counts from the start of the given bytes, at from the start
        // of the record. Field offsets are compared with at; the byte vectors are indexed with i.
        const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
        const RecordField *field = nullptr;
        // A linear search that runs to the end of the list; if fields overlapped, as members of a
        // union would, the last one listed would give the name.
        for (const RecordField &f : fields)
            if (at >= f.offset && at < f.offset + f.size) field = &f;
        std::size_t unit = 1, start = i;
        // The name for a byte outside the named fields; its colon separates the offset from the
        // values, as in "byte 13: 0 → 4".
        std::string name = "byte " + std::to_string(at) + ":";
        if (field != nullptr) {
            // Finds the element that holds this byte. For a field at offset 12 with 2-byte
            // elements, at = 17 gives index 5 / 2 = 2 and an element start of 12 + 2 * 2 = 16.
            const std::uint32_t index = (at - field->offset) / field->element;
            const std::uint32_t element_at = field->offset + index * field->element;
            start = element_at >= offset ? element_at - offset : 0;
            unit = field->element;
            name = field->name;
            // An array's element carries its index, "u08Table[0]"; a single value has size equal
            // to element and keeps the bare name.
            if (field->size != field->element) name += "[" + std::to_string(index) + "]";
        }
        // A last element that reaches past the shared bytes is compared over the part that is
        // there, which keeps memcmp inside both vectors.
        const std::size_t end = std::min(size, start + unit);
        if (std::memcmp(recorded.data() + start, replayed.data() + start, end - start) != 0) {
            // The text is built for the first difference only; the increment counts each one.
            if (differing++ == 0)
                first = name + " " + std::to_string(value_at(recorded, start, end - start)) +
                        " \u2192 " + std::to_string(value_at(replayed, start, end - start));
        }
        // Moves to the next unit, and by at least one byte, so the loop always ends.
        i = std::max(end, i + 1);
    }
    // With no difference first is still empty, and that is the answer for "the same". Three
    // differing units give the first one followed by "(and 2 more)".
    if (differing <= 1) return first;
    return first + " (and " + std::to_string(differing - 1) + " more)";
}

}  // namespace ispctl::vcam
