/*
 * Answers questions about a parameter from two sources: the record array handed to Init, and
 * functions exported by the catalogue libraries. A library lookup runs through ChooseLibrary,
 * which picks a slot, then Choose, which turns it into a module handle, then ExportOf, which finds
 * the function to call. Where no module is available, levels and calibration get fixed values with
 * TRUE, while names report FALSE. The constructor and destructor hold and release the libraries,
 * so handles are fetched anew for each lookup and not stored.
 */
#include "core/param.h"

#include "core/catalog.h"
#include "core/catalogexports.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/productid.h"
#include "core/qids.h"

CParam::CParam() {
    CCatalogLibs::Acquire();
}

CParam::~CParam() {
    CCatalogLibs::Release();
}

// Keeps the caller's pointer without copying or owning the array, so the array must outlive its
// use here and hold at least count records.
void CParam::Init(int deviceClass, uint8_t pid, ParamRecord* records, uint16_t count) {
    m_nDeviceClass = deviceClass;
    m_nPID = pid;
    m_pRecords = records;
    m_nCount = count;
}

ParamRecord* CParam::FindParam(uint16_t qid) const {
    if (m_pRecords == nullptr) {
        Trace("[CParam::FindParam][Param %d NOT_FOUND_NO_LIST]", static_cast<int>(qid));
        return nullptr;
    }
    // The first match wins if a QID occurs twice.
    for (uint16_t i = 0; i < m_nCount; ++i) {
        if (m_pRecords[i].QID == qid)
            return &m_pRecords[i];
    }
    return nullptr;
}

int CParam::ChooseLibrary(uint16_t qid, Lookup lookup) const {
    if (qid == QID_UNLISTED)
        return -1;
    // Tested ahead of the range and class rules, so it overrides both.
    if (lookup == Lookup::Levels && m_nPID == PID_TALMOR && qid == QID_TYPE_VERSION)
        return CATALOG_PID_89;
    if (qid <= QID_COMMON_LAST)
        return CATALOG_PID_CMN;
    if (m_nDeviceClass == DEVICE_CLASS_PANEL)
        return CATALOG_PID_HMI;
    return CCatalogLibs::PidSlot(m_nPID);
}

namespace {

struct Chosen {
    int slot;
    HMODULE module;
};

// A negative slot gives a null module, so callers need to test just the module.
Chosen Choose(const CParam& param, uint16_t qid, CParam::Lookup lookup) {
    const int slot = param.ChooseLibrary(qid, lookup);
    return {slot, slot >= 0 ? CCatalogLibs::Handle(slot) : nullptr};
}

template <class Fn> Fn ExportOf(const Chosen& lib, const char* name) {
    return reinterpret_cast<Fn>(CCatalogLibs::Export(lib.slot, lib.module, name));
}

}  // namespace

BOOL CParam::GetSecurityLevels(uint16_t qid, uint8_t rdWr, int& viewLevel, int& editLevel) const {
    const Chosen lib = Choose(*this, qid, Lookup::Levels);
    if (lib.module == nullptr) {
        // TRUE is returned here too, so a caller can't tell these defaults from a library's
        // answer.
        const bool service = (rdWr & PARAM_RDWR_SERVICE) != 0;
        viewLevel = service ? 5 : 2;
        editLevel = service ? 5 : 4;
        return TRUE;
    }
    auto view = ExportOf<GetQIDSecurityLevelViewFn>(lib, GET_QID_SECURITY_LEVEL_VIEW_EXPORT);
    auto edit = ExportOf<GetQIDSecurityLevelEditFn>(lib, GET_QID_SECURITY_LEVEL_EDIT_EXPORT);
    if (view == nullptr || !view(qid, &viewLevel))
        return FALSE;
    // A library without the edit export still counts as success, and editLevel keeps the value the
    // caller gave it.
    if (edit == nullptr)
        return TRUE;
    return edit(qid, &editLevel);
}

BOOL CParam::IsCalibParam(uint16_t qid, int& flag) const {
    const Chosen lib = Choose(*this, qid, Lookup::Calib);
    if (lib.module == nullptr) {
        flag = 1;
        return TRUE;
    }
    auto fn = ExportOf<GetQIDCheckIsCalibParamFn>(lib, GET_QID_CHECK_IS_CALIB_PARAM_EXPORT);
    return fn != nullptr ? fn(qid, &flag) : FALSE;
}

BOOL CParam::GetQIDNameAndUnit(uint16_t qid, CString& name, CString& unit, BOOL translate) const {
    unit.Empty();
    const Chosen lib = Choose(*this, qid, Lookup::Names);
    BOOL result = FALSE;
    WORD nameTid = 0;
    WORD unitTid = 0;
    if (lib.module != nullptr) {
        if (auto fn = ExportOf<GetQIDStringsTIDFn>(lib, GET_QID_STRINGS_TID_EXPORT))
            result = fn(qid, &nameTid, &unitTid);
    }
    // Both text IDs must be non-zero; a name ID with unit ID 0 goes on to the string export below.
    if (result && nameTid != 0 && unitTid != 0) {
        // As the text lookup: the process's session.
        const int forceDefault = (translate && TheUserSession().CurrentUserLevel.load() < 5) ? 0 : 1;
        name = LoadTIDString(nameTid, 0, forceDefault);
        unit = LoadTIDString(unitTid, 0, forceDefault);
        // One text is enough: a name with an empty unit remains a success.
        if (name.IsEmpty() && unit.IsEmpty())
            result = FALSE;
    } else if (result) {
        result = FALSE;
    }
    if (!result && lib.module != nullptr) {
        if (auto fn = ExportOf<GetQIDStringsFn>(lib, GET_QID_STRINGS_EXPORT))
            result = fn(qid, &name, &unit);
    }
    return result;
}

BOOL CParam::GetParamNameAndUnit(const ParamRecord& record, CString& name, CString& unit, BOOL translate) const {
    if (record.QID == QID_UNLISTED) {
        name = CString(record.Name());
        unit = CString(record.Units());
        return TRUE;
    }
    if (record.QID > 0xFFFF) {  // from a file; no library lists such a QID
        unit.Empty();
        return FALSE;
    }
    // The range check above keeps this cast lossless; otherwise 0x10004 would be looked up as QID
    // 4.
    return GetQIDNameAndUnit(static_cast<uint16_t>(record.QID), name, unit, translate);
}
