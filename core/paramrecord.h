// One device parameter as the panel holds it, and the value type codes of its
// TYPE field. Records are plain data: they are zeroed, copied whole and
// compared field by field.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// Value type codes of ParamRecord::TYPE (also used by the settings key table
// and the panel's own parameter table). Compared as whole 32-bit numbers.
enum ParamType : int32_t {
    PARAM_TYPE_ONOFF = 1,
    PARAM_TYPE_YESNO = 2,
    PARAM_TYPE_INT8 = 3,
    PARAM_TYPE_UINT8 = 4,
    PARAM_TYPE_INT16 = 5,
    PARAM_TYPE_UINT16 = 6,
    PARAM_TYPE_INT32 = 7,
    PARAM_TYPE_UINT32 = 8,
    PARAM_TYPE_TEXT = 9,
    PARAM_TYPE_RUNTIME = 12,   // days LSB first, hours, minutes
    PARAM_TYPE_TIMESPAN = 13,  // 16-bit LSB first, two 2-digit numbers
    PARAM_TYPE_DATE = 14,      // year LSB first, month, day
    PARAM_TYPE_TIME = 15,      // hour, minute, second
    PARAM_TYPE_DATETIME = 16,  // as DATE, then hour, minute, second
    PARAM_TYPE_PASSWORD = 17,
    PARAM_TYPE_RUNTIME_BE = 18,   // as RUNTIME, days MSB first
    PARAM_TYPE_TIMESPAN_BE = 19,  // as TIMESPAN, number MSB first
    PARAM_TYPE_DATE_BE = 20,      // as DATE, year MSB first
    PARAM_TYPE_DATETIME_BE = 21,  // as DATETIME, year MSB first
    PARAM_TYPE_NEG_UINT8 = 22,
    PARAM_TYPE_POS_UINT8 = 23,
    PARAM_TYPE_NEG_UINT16 = 24,
    PARAM_TYPE_POS_UINT16 = 25,
    PARAM_TYPE_NEG_UINT32 = 26,
    PARAM_TYPE_POS_UINT32 = 27,
    PARAM_TYPE_BYTELIST = 31,
};

// RD_WR access bits.
constexpr uint8_t PARAM_RDWR_READ = 0x01;
constexpr uint8_t PARAM_RDWR_WRITE = 0x02;
constexpr uint8_t PARAM_RDWR_LIVE = 0x08;     // panel records: show the live variable
constexpr uint8_t PARAM_RDWR_SERVICE = 0x10;  // levels 5/5 when no library knows it

// VALUE of a text-type record after its value was read from a device.
constexpr uint32_t PARAM_TEXT_VALUE_MARK = 0xDEADBEAF;

constexpr int PARAM_RECORDS_PER_DEVICE = 150;
constexpr int PARAM_NAME_SIZE = 19;       // 18 characters and a NUL
constexpr int PARAM_TEXTVALUE_SIZE = 20;  // text: 18 characters and a NUL; byte list: 20 bytes
constexpr int PARAM_TEXT_MAX = 18;
constexpr int PARAM_VALUE_BYTES = 7;

// Type groups.
bool IsTextParamType(int32_t type);           // 9, 17, 31: value in TEXTVALUE
bool IsSignedParamType(int32_t type);         // 3, 5, 7
bool IsTime7ParamType(int32_t type);          // 12, 16, 18, 21: seven value bytes
bool IsTime4ParamType(int32_t type);          // 13, 14, 15, 19, 20: four value bytes
bool IsNegativeParamType(int32_t type);       // 22, 24, 26
bool IsPositiveParamType(int32_t type);       // 23, 25, 27
bool IsBigEndianTimeParamType(int32_t type);  // 18 to 21

// Width in which the panel's own parameter table takes a variable into VALUE.
enum class PanelVarWidth { None, Int8, UInt8, Int16, UInt16, Int32, UInt32, Text };
PanelVarWidth PanelVariableWidth(int32_t type);

struct ParamRecord {
    uint8_t INDEX;
    uint32_t QID;
    char NAME[PARAM_NAME_SIZE];
    char UNITS[PARAM_NAME_SIZE];
    uint8_t RD_WR;
    int32_t TYPE;
    int32_t VIEW_AS;
    int32_t NR_OF_ELEM;
    uint8_t TEXTVALUE[PARAM_TEXTVALUE_SIZE];
    uint32_t VALUE;
    uint32_t VALUE_DFLT;
    uint32_t VALUE_MIN;
    uint32_t VALUE_MAX;
    uint32_t USER_VIEW;
    uint32_t USER_EDIT;

    void Clear();

    // VALUE, VALUE_DFLT, VALUE_MIN and VALUE_MAX as the poll thread stores
    // them and another thread reads them while the device is connected
    // (relaxed: each a whole 32-bit value, never torn; they are not one unit).
    uint32_t LoadValue() const { return Load(VALUE); }
    void StoreValue(uint32_t v) { Store(VALUE, v); }
    uint32_t LoadDefault() const { return Load(VALUE_DFLT); }
    void StoreDefault(uint32_t v) { Store(VALUE_DFLT, v); }
    uint32_t LoadMin() const { return Load(VALUE_MIN); }
    void StoreMin(uint32_t v) { Store(VALUE_MIN, v); }
    uint32_t LoadMax() const { return Load(VALUE_MAX); }
    void StoreMax(uint32_t v) { Store(VALUE_MAX, v); }
    // A copy of the record whose VALUE, VALUE_DFLT, VALUE_MIN and VALUE_MAX
    // are each loaded whole: one reading to format or compare while the poll
    // thread may store the next.
    ParamRecord Reading() const;

    bool IsReadable() const { return (RD_WR & PARAM_RDWR_READ) != 0; }
    bool IsWritable() const { return (RD_WR & PARAM_RDWR_WRITE) != 0; }
    bool IsLive() const { return (RD_WR & PARAM_RDWR_LIVE) != 0; }
    bool IsService() const { return (RD_WR & PARAM_RDWR_SERVICE) != 0; }

    // Value bytes 0-6: VALUE least significant first, then the three lowest
    // bytes of VALUE_DFLT. Indexes outside 0-6 read as 0 and are not written.
    // Each byte is read from, and written into, a whole load of its field
    // (one thread writes a record's value bytes).
    uint8_t GetValueByte(int i) const;
    void SetValueByte(int i, uint8_t b);

    // The numbers read by the record's type: sign-extended for 3, 5 and 7,
    // unsigned otherwise.
    int64_t Value() const { return Number(LoadValue()); }
    int64_t Default() const { return Number(LoadDefault()); }
    int64_t Min() const { return Number(LoadMin()); }
    int64_t Max() const { return Number(LoadMax()); }
    int64_t Number(uint32_t raw) const;

    // Text value: at most 18 characters, never beyond the array.
    std::string TextValue() const;
    void SetTextValue(const std::string& text);
    // Byte list: the first NR_OF_ELEM bytes, at most 20.
    int ByteListLength() const;

    // NAME and UNITS (QID 0 records): at most 18 characters.
    std::string Name() const;
    std::string Units() const;
    void SetName(const std::string& text);
    void SetUnits(const std::string& text);

    // Decoded time values of the time types (byte order by TYPE).
    uint32_t RunDays() const;         // 12, 18
    uint16_t TimeSpanNumber() const;  // 13, 19
    uint16_t Year() const;            // 14, 16, 20, 21

private:
    static uint32_t Load(const uint32_t& field) {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_relaxed);
    }
    static void Store(uint32_t& field, uint32_t v) {
        std::atomic_ref<uint32_t>(field).store(v, std::memory_order_relaxed);
    }
};

static_assert(std::is_trivially_copyable_v<ParamRecord>);
static_assert(std::is_standard_layout_v<ParamRecord>);
static_assert(offsetof(ParamRecord, TEXTVALUE) == 60 && sizeof(ParamRecord) == 104,
              "the record layout is shared by copies of whole record arrays");
static_assert(alignof(ParamRecord) % std::atomic_ref<uint32_t>::required_alignment == 0 &&
                  offsetof(ParamRecord, VALUE) % std::atomic_ref<uint32_t>::required_alignment == 0 &&
                  offsetof(ParamRecord, VALUE_DFLT) % std::atomic_ref<uint32_t>::required_alignment == 0 &&
                  offsetof(ParamRecord, VALUE_MIN) % std::atomic_ref<uint32_t>::required_alignment == 0 &&
                  offsetof(ParamRecord, VALUE_MAX) % std::atomic_ref<uint32_t>::required_alignment == 0,
              "the values the poll thread stores are loaded and stored whole");
