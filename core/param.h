// A device's view on its parameter records and its access to the parameter
// description libraries: find a record by QID; the name, unit, view and edit
// levels and calibration flag of a QID, with fixed defaults where no library
// answers. Every CParam holds the catalogue libraries (CCatalogLibs).
#pragma once

#include <cstdint>

#include "core/paramrecord.h"
#include "platform/cstring.h"
#include "platform/types.h"

constexpr int DEVICE_CLASS_PANEL = 7;

// A signed quantity as the views show it: the sign, then the value with one,
// two or three decimals for views 4, 5 and 6 (dec the decimal character), a
// whole number for any other view (core/paramformat.cpp).
void FormatQuantity(CString& out, wchar_t sign, uint32_t value, int viewAs, wchar_t dec);

class CParam {
public:
    CParam();
    virtual ~CParam();
    CParam(const CParam&) = delete;
    CParam& operator=(const CParam&) = delete;

    void Init(int deviceClass, uint8_t pid, ParamRecord* records, uint16_t count);

    ParamRecord* FindParam(uint16_t qid) const;
    BOOL GetSecurityLevels(uint16_t qid, uint8_t rdWr, int& viewLevel, int& editLevel) const;
    BOOL IsCalibParam(uint16_t qid, int& flag) const;
    BOOL GetQIDNameAndUnit(uint16_t qid, CString& name, CString& unit, BOOL translate) const;
    BOOL GetParamNameAndUnit(const ParamRecord& record, CString& name, CString& unit, BOOL translate) const;

    // The texts of one record's value (core/paramformat.cpp). valueText is the
    // value, or the negative reading of a pair parameter; maxText the positive
    // reading; diffText their difference where the parameter shows one. raw 1:
    // the balance view shows the plain number; zeroFill 1: outputs that stay
    // empty become "0"; translate 1: enumeration texts in the operator's
    // language, 0: from the default catalogue. A null record gives empty texts.
    void FormatValue(const ParamRecord* record, CString& valueText, CString& maxText, CString& diffText, int raw,
                     int zeroFill, int translate) const;
    // FormatValue of the record of a QID (raw 0, zeroFill 0); the output is
    // left as it was when the device has no such record.
    void FormatParamValue(uint16_t qid, CString& valueText, BOOL translate) const;

    int GetDeviceClass() const { return m_nDeviceClass; }
    uint8_t GetPID() const { return m_nPID; }
    ParamRecord* GetRecords() const { return m_pRecords; }
    uint16_t GetCount() const { return m_nCount; }

    // The catalogue slot that answers a lookup, -1 for none. Lookups differ
    // only in the level lookup's rule for QID 4 of PID 0x89.
    enum class Lookup { Levels, Calib, Names };
    int ChooseLibrary(uint16_t qid, Lookup lookup) const;

private:
    int m_nDeviceClass = 0;
    uint8_t m_nPID = 0;
    ParamRecord* m_pRecords = nullptr;
    uint16_t m_nCount = 0;
};
