/*
 * Classifies the type codes of a parameter record and moves its packed values and texts in and out
 * of fixed fields. The numbers pass through the atomic load and store helpers, so one thread can
 * format while the poll thread stores. Byte access is built on those helpers, and the day, time
 * span and year decoders on byte access, with TYPE choosing the byte order. Text fields share one
 * pair of bounded helpers.
 */
#include "core/paramrecord.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

bool IsTextParamType(int32_t type) {
    return type == PARAM_TYPE_TEXT || type == PARAM_TYPE_PASSWORD || type == PARAM_TYPE_BYTELIST;
}

bool IsSignedParamType(int32_t type) {
    return type == PARAM_TYPE_INT8 || type == PARAM_TYPE_INT16 || type == PARAM_TYPE_INT32;
}

bool IsTime7ParamType(int32_t type) {
    return type == PARAM_TYPE_RUNTIME || type == PARAM_TYPE_DATETIME || type == PARAM_TYPE_RUNTIME_BE ||
           type == PARAM_TYPE_DATETIME_BE;
}

bool IsTime4ParamType(int32_t type) {
    return type == PARAM_TYPE_TIMESPAN || type == PARAM_TYPE_DATE || type == PARAM_TYPE_TIME ||
           type == PARAM_TYPE_TIMESPAN_BE || type == PARAM_TYPE_DATE_BE;
}

bool IsNegativeParamType(int32_t type) {
    return type == PARAM_TYPE_NEG_UINT8 || type == PARAM_TYPE_NEG_UINT16 || type == PARAM_TYPE_NEG_UINT32;
}

bool IsPositiveParamType(int32_t type) {
    return type == PARAM_TYPE_POS_UINT8 || type == PARAM_TYPE_POS_UINT16 || type == PARAM_TYPE_POS_UINT32;
}

// Relies on the big-endian codes 18 to 21 being consecutive; a code placed between them would
// count as big-endian too.
bool IsBigEndianTimeParamType(int32_t type) {
    return type >= PARAM_TYPE_RUNTIME_BE && type <= PARAM_TYPE_DATETIME_BE;
}

PanelVarWidth PanelVariableWidth(int32_t type) {
    switch (type) {
    case PARAM_TYPE_INT8:
        return PanelVarWidth::Int8;
    case PARAM_TYPE_UINT8:
    case PARAM_TYPE_NEG_UINT8:
    case PARAM_TYPE_POS_UINT8:
        return PanelVarWidth::UInt8;
    case PARAM_TYPE_INT16:
        return PanelVarWidth::Int16;
    case PARAM_TYPE_UINT16:
    case PARAM_TYPE_NEG_UINT16:
    case PARAM_TYPE_POS_UINT16:
        return PanelVarWidth::UInt16;
    case PARAM_TYPE_INT32:
        return PanelVarWidth::Int32;
    case PARAM_TYPE_TEXT:
    case PARAM_TYPE_PASSWORD:
        return PanelVarWidth::Text;
    case PARAM_TYPE_DATETIME_BE:
    case PARAM_TYPE_BYTELIST:
        return PanelVarWidth::None;
    default:
        return PanelVarWidth::UInt32;  // 1, 2, 8, 12-16, 18-20, 26, 27 and unknown codes
    }
}

void ParamRecord::Clear() {
    std::memset(this, 0, sizeof(*this));
}

uint8_t ParamRecord::GetValueByte(int i) const {
    if (i >= 0 && i < 4)
        return static_cast<uint8_t>(LoadValue() >> (8 * i));
    if (i >= 4 && i < PARAM_VALUE_BYTES)
        return static_cast<uint8_t>(LoadDefault() >> (8 * (i - 4)));
    return 0;
}

void ParamRecord::SetValueByte(int i, uint8_t b) {
    if (i >= 0 && i < 4) {
        const unsigned shift = 8u * static_cast<unsigned>(i);
        // Only the addressed byte changes: VALUE 0x11223344 with i = 1 and b = 0xAA becomes
        // 0x1122AA44. Load and store are two steps, so a second writer in between would lose its
        // byte.
        StoreValue((LoadValue() & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift));
    } else if (i >= 4 && i < PARAM_VALUE_BYTES) {
        const unsigned shift = 8u * static_cast<unsigned>(i - 4);
        StoreDefault((LoadDefault() & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift));
    }
}

ParamRecord ParamRecord::Reading() const {
    ParamRecord r;
    r.Clear();
    // Stops before VALUE because memcpy gives no atomic load; the four polled fields are loaded
    // one by one. A field added after VALUE must be copied here too, or it reads as 0.
    std::memcpy(&r, this, offsetof(ParamRecord, VALUE));
    r.VALUE = LoadValue();
    r.VALUE_DFLT = LoadDefault();
    r.VALUE_MIN = LoadMin();
    r.VALUE_MAX = LoadMax();
    r.USER_VIEW = USER_VIEW;
    r.USER_EDIT = USER_EDIT;
    return r;
}

int64_t ParamRecord::Number(uint32_t raw) const {
    switch (TYPE) {
    case PARAM_TYPE_INT8:
    case PARAM_TYPE_INT16:
    case PARAM_TYPE_INT32:
        // The cast makes the widening extend the sign: raw 0xFFFFFFFE gives -2, but 4294967294 for
        // an unsigned type. An INT8 or INT16 value must already fill 32 bits, since 0x000000FF
        // gives 255 here.
        return static_cast<int32_t>(raw);
    default:
        return raw;
    }
}

namespace {

std::string BoundedText(const void* data, size_t size, size_t max) {
    const char* p = static_cast<const char*>(data);
    size_t n = 0;
    while (n < size && n < max && p[n] != '\0')
        ++n;
    return std::string(p, n);
}

void StoreBoundedText(void* data, size_t size, const std::string& text) {
    // Zeroing first removes the tail of a longer old text and leaves a terminator, as at most 18
    // bytes follow into arrays of 19 or 20.
    std::memset(data, 0, size);
    std::memcpy(data, text.data(), std::min(text.size(), static_cast<size_t>(PARAM_TEXT_MAX)));
}

}  // namespace

std::string ParamRecord::TextValue() const {
    return BoundedText(TEXTVALUE, sizeof(TEXTVALUE), PARAM_TEXT_MAX);
}

void ParamRecord::SetTextValue(const std::string& text) {
    StoreBoundedText(TEXTVALUE, sizeof(TEXTVALUE), text);
}

int ParamRecord::ByteListLength() const {
    if (NR_OF_ELEM <= 0)
        return 0;
    return NR_OF_ELEM > PARAM_TEXTVALUE_SIZE ? PARAM_TEXTVALUE_SIZE : NR_OF_ELEM;
}

std::string ParamRecord::Name() const {
    return BoundedText(NAME, sizeof(NAME), PARAM_TEXT_MAX);
}

std::string ParamRecord::Units() const {
    return BoundedText(UNITS, sizeof(UNITS), PARAM_TEXT_MAX);
}

void ParamRecord::SetName(const std::string& text) {
    StoreBoundedText(NAME, sizeof(NAME), text);
}

void ParamRecord::SetUnits(const std::string& text) {
    StoreBoundedText(UNITS, sizeof(UNITS), text);
}

uint32_t ParamRecord::RunDays() const {
    uint32_t days = 0;
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first: byte 0 for type 18, byte 3 otherwise. Type 12
        // bytes 2C 01 00 00 give 0x12C, 300 days.
        const int b = TYPE == PARAM_TYPE_RUNTIME_BE ? i : 3 - i;
        days = (days << 8) | GetValueByte(b);
    }
    return days;
}

uint16_t ParamRecord::TimeSpanNumber() const {
    // The year 2024 (0x07E8) is held as 07 E8 in the big-endian types and as E8 07 in the others.
    if (IsBigEndianTimeParamType(TYPE))
        return static_cast<uint16_t>(GetValueByte(0) << 8 | GetValueByte(1));
    return static_cast<uint16_t>(GetValueByte(1) << 8 | GetValueByte(0));
}

uint16_t ParamRecord::Year() const {
    return TimeSpanNumber();
}
