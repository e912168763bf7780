// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The named fields of the records that cross between the module and its platform, by call and
// argument: what a difference in a record's bytes is called when a replay or a comparison finds
// one. Bytes no field names (the records' reserved spans, the exports' untyped records) are
// named by their offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ispctl::vcam {

struct RecordField {
    const char *name;
    std::uint32_t offset = 0;   // in the record
    std::uint32_t size = 0;     // bytes in all
    std::uint32_t element = 0;  // bytes of one element (size for a single value)
};

// The named fields of argument arg's record of fn, in the order of their offsets (empty: no
// field of it is named).
const std::vector<RecordField> &record_fields(const std::string &fn, int arg);

// Whether argument arg's record of fn holds addresses (a table of entry points, a pointer to the
// module's own data): its bytes differ from process to process and are not compared.
bool record_holds_addresses(const std::string &fn, int arg);

// Where two versions of argument arg's record of fn differ, both given from `offset` in the
// record: the first differing field with both values ("u08Str 7 → 8", "u08Table[0] 161 → 94",
// "byte 13: 0 → 4" where no field is named) and how many more differ; "" when they are the same
// over the bytes both hold.
std::string record_difference(const std::string &fn, int arg, std::uint32_t offset,
                              const std::vector<std::uint8_t> &recorded,
                              const std::vector<std::uint8_t> &replayed);

}  // namespace ispctl::vcam
