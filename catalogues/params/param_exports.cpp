// The lookups of a parameter description library. This file is compiled into
// every such library together with that library's table.
#include "catalogues/params/param_exports.h"
#include "catalogues/params/param_info.h"

#define PARAMINFO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The first entry of the table with this QID, or null.
const ParamInfoEntry* FindEntry(int qid)
{
    for (std::size_t i = 0; i < kParamInfoCount; ++i) {
        if (kParamInfoTable[i].qid == qid) {
            return &kParamInfoTable[i];
        }
    }
    return nullptr;
}

// Common form of the three integer lookups. A null output is refused
// rather than written through.
template <typename Field>
int GetInt(int qid, int* value, Field field)
{
    const ParamInfoEntry* entry = FindEntry(qid);
    if (entry == nullptr || value == nullptr) {
        return 0;
    }
    *value = entry->*field;
    return 1;
}

} // namespace

PARAMINFO_EXPORT int GetQIDCheckIsCalibParam(int qid, int* flag)
{
    return GetInt(qid, flag, &ParamInfoEntry::isCalibParam);
}

PARAMINFO_EXPORT int GetQIDSecurityLevelEdit(int qid, int* level)
{
    return GetInt(qid, level, &ParamInfoEntry::securityLevelEdit);
}

PARAMINFO_EXPORT int GetQIDSecurityLevelView(int qid, int* level)
{
    return GetInt(qid, level, &ParamInfoEntry::securityLevelView);
}

PARAMINFO_EXPORT int GetQIDStringsTID(int qid, std::uint16_t* nameTid, std::uint16_t* unitTid)
{
    const ParamInfoEntry* entry = FindEntry(qid);
    if (entry == nullptr || nameTid == nullptr || unitTid == nullptr) {
        return 0;
    }
    *nameTid = entry->nameTid;
    *unitTid = entry->unitTid;
    return 1;
}
