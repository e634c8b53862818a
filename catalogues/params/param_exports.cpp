// The lookups of a parameter description library. This file is compiled into
// every such library together with that library's table.
#include "catalogues/params/param_exports.h"
#include "catalogues/params/param_info.h"
#include "platform/library.h"

namespace {

// The first entry of the table with this QID, or null.
const ParamInfoEntry* FindEntry(int qid) {
    for (std::size_t i = 0; i < kParamInfoCount; ++i) {
        if (kParamInfoTable[i].qid == qid) {
            return &kParamInfoTable[i];
        }
    }
    return nullptr;
}

// Common form of the three integer lookups. A null output is refused
// rather than written through.
template <typename Field> BOOL GetInt(int qid, int* value, Field field) {
    const ParamInfoEntry* entry = FindEntry(qid);
    if (entry == nullptr || value == nullptr) {
        return FALSE;
    }
    *value = entry->*field;
    return TRUE;
}

}  // namespace

OSTREL_EXPORT BOOL GetQIDCheckIsCalibParam(int qid, int* flag) {
    return GetInt(qid, flag, &ParamInfoEntry::isCalibParam);
}

OSTREL_EXPORT BOOL GetQIDSecurityLevelEdit(int qid, int* level) {
    return GetInt(qid, level, &ParamInfoEntry::securityLevelEdit);
}

OSTREL_EXPORT BOOL GetQIDSecurityLevelView(int qid, int* level) {
    return GetInt(qid, level, &ParamInfoEntry::securityLevelView);
}

// The strings are built and moved into the caller's objects here, so the
// caller's copies own their text and outlive the library.
OSTREL_EXPORT BOOL GetQIDStrings(int qid, CString* name, CString* unit) {
    const ParamInfoEntry* entry = FindEntry(qid);
    if (entry == nullptr || name == nullptr || unit == nullptr) {
        return FALSE;
    }
    *name = CString(entry->name);
    *unit = CString(entry->unit);
    return TRUE;
}

OSTREL_EXPORT BOOL GetQIDStringsTID(int qid, std::uint16_t* nameTid, std::uint16_t* unitTid) {
    const ParamInfoEntry* entry = FindEntry(qid);
    if (entry == nullptr || nameTid == nullptr || unitTid == nullptr) {
        return FALSE;
    }
    *nameTid = entry->nameTid;
    *unitTid = entry->unitTid;
    return TRUE;
}
