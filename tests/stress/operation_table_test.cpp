// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The table of operations that the stress tests, the fuzzers and the benchmarks drive the module
// through covers every exported function of the table of calls, or names why not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/call_facts.h"
#include "operations/operation_table.h"

namespace ispctl {
namespace {

// The exported functions the table leaves out, and why.
const std::map<std::string, const char *> kNotInTheTable = {
    {"QV_ISP_Init", "the lifecycle: every driver brings the module up around the table"},
    {"QV_ISP_Start", "the lifecycle: every driver starts the watcher around the table"},
    {"QV_ISP_Exit", "the lifecycle: every driver shuts the module down after the table"},
    {"CreateIspDev", "hands out the host's table, whose entries are in the table themselves"},
    {"get_isp_sensor_info", "the bring-up's sensor list, read by the bring-up"},
    {"FHAdvB_Isp_EffectValueReset", "the bring-up's capture of the effect baselines"},
    {"QV_ISP_Proc", "the settings watcher's thread body"},
    {"QV_ISP_SetVarParam", "what the settings watcher calls on a change"},
};

TEST(OperationTable, CoversEveryExportedFunctionOrNamesWhyNot) {
    std::vector<std::string> in_table;
    for (const operations::Operation &op : operations::operations()) in_table.push_back(op.name);
    std::vector<std::string> missing, listed_needlessly, unknown;
    for (const base::CallFacts &f : base::call_table()) {
        if (f.side != base::Side::Host || f.result == base::ResultKind::Data) continue;
        const bool in = std::find(in_table.begin(), in_table.end(), f.name) != in_table.end();
        const bool excepted = kNotInTheTable.count(f.name) != 0;
        if (!in && !excepted) missing.push_back(f.name);
        if (in && excepted) listed_needlessly.push_back(f.name);
    }
    for (const auto &[name, why] : kNotInTheTable) {
        const base::CallFacts *f = base::facts_of(name);
        if (f == nullptr || f->side != base::Side::Host) unknown.push_back(name);
    }
    for (const std::string &name : in_table)
        if (base::facts_of(name) == nullptr) unknown.push_back(name);
    EXPECT_THAT(missing, testing::IsEmpty()) << "exported, but neither in the table nor excepted";
    EXPECT_THAT(listed_needlessly, testing::IsEmpty()) << "in the table and excepted too";
    EXPECT_THAT(unknown, testing::IsEmpty()) << "no export of platform/calls.txt";
}

}  // namespace
}  // namespace ispctl
