// Parameter descriptions of the neutraliser, PID 0x77.
// Library OstrelPID77.dll: 72 entries, looked up in this order.
//
// The 0x77 table is the 0x76 table with two differences: the offset
// calibrations (QIDs 71, 72, 75, 76, 79 and 80) are seen and edited from
// level 6 instead of 7, and "Calibrate I feedback primary" takes QID 99,
// which moves the four parameters after it one QID up.
#include <array>

#include "catalogues/params/tables/neutraliser76.h"

namespace {

constexpr ParamInfoEntry kInsertedAt99 = {99, L"Calibrate I feedback primary", 11024, L"%", 1089, 6, 6, 1};

constexpr bool IsOffsetCalibration(std::int32_t qid) {
    return qid == 71 || qid == 72 || qid == 75 || qid == 76 || qid == 79 || qid == 80;
}

constexpr auto BuildTable() {
    std::array<ParamInfoEntry, std::size(kNeutraliser76Table) + 1> table{};
    std::size_t n = 0;
    for (ParamInfoEntry entry : kNeutraliser76Table) {
        if (entry.qid == kInsertedAt99.qid) {
            table[n++] = kInsertedAt99;
        }
        if (entry.qid >= kInsertedAt99.qid) {
            ++entry.qid;
        }
        if (IsOffsetCalibration(entry.qid)) {
            entry.securityLevelView = 6;
            entry.securityLevelEdit = 6;
        }
        table[n++] = entry;
    }
    return table;
}

constexpr auto kTable = BuildTable();
static_assert(kTable.back().qid == 103, "every 0x76 entry is taken over");

}  // namespace

const ParamInfoEntry* const kParamInfoTable = kTable.data();
const std::size_t kParamInfoCount = kTable.size();
