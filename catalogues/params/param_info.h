// One parameter description of a parameter description library, and the
// table every such library is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

struct ParamInfoEntry {
    std::int32_t qid;                // the parameter's QID, the key of every lookup
    const wchar_t* name;             // English name, the fallback when no catalogue text is found
    std::uint16_t nameTid;           // text id of the name
    const wchar_t* unit;             // English unit, empty for a value without unit
    std::uint16_t unitTid;           // text id of the unit (1088: no unit)
    std::int32_t securityLevelView;  // lowest user level that may see the parameter
    std::int32_t securityLevelEdit;  // lowest user level that may change it (11: read only)
    std::int32_t isCalibParam;       // 1: calibration parameter, never written back on restore
};

// Each library defines its own table (catalogues/params/tables/<library>.cpp);
// the lookup code scans it from the first entry on.
extern const ParamInfoEntry* const kParamInfoTable;
extern const std::size_t kParamInfoCount;
