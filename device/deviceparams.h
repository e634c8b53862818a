// DeviceParams: a device object's parameter records, its catalogue holder
// and the state of the transfer of the records to and from the device.
//
// Writers: the poll thread reads the records from the device and writes
// them back (the cursors and flags here are its own); the screens edit
// single records. Both write the records only through the device object's
// record functions (CZTDevice::EditRecord and the others). Every copy or
// edit of a record is made under the device's ParamLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "core/param.h"
#include "core/paramrecord.h"
#include "device/deviceflag.h"
#include "device/statewatch.h"

class ParamFileRead;

class CZTDevice;

// The record count of a device's parameter list. Every store, even of the
// count it holds, also counts in the word's high half. Only the device
// object stores it, after every write of the records' QIDs (its record
// functions, CZTDevice::EditRecord and the others), so a look-up that the
// window timer keeps with the word it was made at (KeptParamLookup) holds
// until the word moves.
class ParamCount {
public:
    uint16_t load(std::memory_order order = std::memory_order_seq_cst) const {
        return static_cast<uint16_t>(m_word.load(order));
    }
    operator uint16_t() const { return load(); }
    // The count with its stores.
    uint32_t Word() const { return m_word.load(std::memory_order_acquire); }

private:
    friend class CZTDevice;
    void store(uint16_t count, std::memory_order order = std::memory_order_seq_cst) {
        Update([count](uint16_t) { return count; }, order);
    }
    uint16_t operator=(uint16_t count) {
        store(count);
        return count;
    }
    // The count it holds stored again.
    void StoreAgain() {
        Update([](uint16_t n) { return n; });
    }
    // The count made from the old one, one store more; returns the old count.
    template <class F> uint16_t Update(F next, std::memory_order order = std::memory_order_seq_cst) {
        uint32_t w = m_word.load(std::memory_order_relaxed);
        while (!m_word.compare_exchange_weak(w, ((w & ~0xFFFFu) + 0x10000u) | next(static_cast<uint16_t>(w)), order)) {
        }
        return static_cast<uint16_t>(w);
    }
    std::atomic<uint32_t> m_word{0};
};

// A look-up of the first record with a QID that the window timer keeps: the
// record found (or none) stands while the list's count word is the one it
// was made at (CZTDevice::TimerParamByQid). The window timer's own.
struct KeptParamLookup {
    uint32_t listWord = 0;
    int32_t qid = -1;  // none kept yet
    int32_t slot = -1;
};

// The records of a device's parameter list. Anyone reads them; only the
// device object writes them (through its record functions, which store the
// count after a QID changed). No initialiser: see DeviceParams.
class RecordTable {
public:
    const ParamRecord& operator[](size_t slot) const { return m_records[slot]; }
    const ParamRecord* data() const { return m_records; }
    const ParamRecord* begin() const { return m_records; }
    const ParamRecord* end() const { return m_records + PARAM_RECORDS_PER_DEVICE; }
    static constexpr size_t size() { return PARAM_RECORDS_PER_DEVICE; }

private:
    friend class CZTDevice;
    ParamRecord& Slot(size_t slot) { return m_records[slot]; }
    ParamRecord* Data() { return m_records; }
    std::span<ParamRecord, PARAM_RECORDS_PER_DEVICE> All() { return std::span(m_records); }
    ParamRecord m_records[PARAM_RECORDS_PER_DEVICE];
};

struct DeviceParams {
    AFlag m_bRestoreFromMem{0};
    AFlag m_bRestoreFromFile{0};
    WatchedAtomic<int32_t> m_bParamsRestoring{0};
    std::atomic<uint16_t> m_nWriteIndex{0};
    std::atomic<uint16_t> m_nGetParamsSub{0};
    std::atomic<uint16_t> m_nParamIndex{0};
    ParamCount m_nParams;
    WatchedAtomic<int32_t> m_bParamsValid{0};  // also the enable flag of both logs
    AFlag m_bParamErrorLogged{0};
    AFlag m_bParamsTakenOver{0};
    // The panel device's password rows typed into since they were loaded,
    // one bit per PasswordSetting (CZTDevice::TypeSysParamPassword).
    std::atomic<uint8_t> m_PasswordsTyped{0};
    // The device's parameter file while the file layer reads it (the poll
    // thread's alone): the new-device check's look, or the restore's load.
    std::shared_ptr<ParamFileRead> m_pFileRead;
    bool m_bFileReadIsCheck = false;
    // The records have no initialiser: the device object's constructor
    // clears them, except in the link's device tables, whose storage starts
    // zeroed; their pages there stay untouched until a device uses them.
    RecordTable m_Params;
    CParam m_Param;
};
