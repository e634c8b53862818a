/*
 * Turns 32-bit record values into keyboard text and typed text back into values, and works out
 * what an edited byte list means for port units and partners. The functions keep no state and do
 * not call one another. Addresses and partner lists share one packing, the first part or slot in
 * the lowest byte.
 */
#include "devicescreen/editvalues.h"

#include <algorithm>
#include <cstdio>

#include "core/paramrecord.h"

std::string FormatIPv4(uint32_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", value & 0xFFu, (value >> 8) & 0xFFu, (value >> 16) & 0xFFu,
                  (value >> 24) & 0xFFu);
    return text;
}

bool ParseIPv4(const char* text, uint32_t& value) {
    if (text == nullptr)
        return false;
    uint32_t packed = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        unsigned number = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // The limit is tested before the multiplication, so number stays at 999 or below and
            // cannot overflow.
            if (++digits > 3)
                return false;
            number = number * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (digits == 0 || number > 255)
            return false;
        packed |= static_cast<uint32_t>(number) << (8 * part);
    }
    if (*p != '\0')
        return false;
    value = packed;
    return true;
}

uint32_t LeadingDecimal(const char* text, bool* fits) {
    if (fits)
        *fits = true;
    if (text == nullptr)
        return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The magnitude is kept in 64 bits, saturated past the largest 32-bit
    // one, so that a long number is known not to fit.
    constexpr uint64_t kPastLimit = uint64_t{1} << 33;
    uint64_t magnitude = 0;
    uint32_t number = 0;
    while (*p >= '0' && *p <= '9') {
        const auto digit = static_cast<uint32_t>(*p - '0');
        number = number * 10u + digit;
        // The cap keeps the next multiplication far from the 64-bit limit. For 4294967296, number
        // wraps to 0 while magnitude still shows that the text did not fit.
        magnitude = std::min(magnitude * 10u + digit, kPastLimit);
        ++p;
    }
    if (fits)
        *fits = magnitude <= (negative ? uint64_t{0x80000000u} : uint64_t{0xFFFFFFFFu});
    return negative ? 0u - number : number;
}

std::string NumericInput(uint32_t value) {
    // 0xFFFFFFFF gives -1, which LeadingDecimal turns back into the same 32 bits.
    return std::to_string(static_cast<int32_t>(value));
}

void ClearUnknownPorts(ParamRecord& record) {
    // A negative count clears nothing, and an oversized one stops at PARAM_TEXTVALUE_SIZE.
    const int n = std::clamp(record.NR_OF_ELEM, 0, PARAM_TEXTVALUE_SIZE);
    for (int i = 0; i < n; ++i)
        if (record.TEXTVALUE[i] > 30)
            record.TEXTVALUE[i] = 0;
}

std::vector<PartnerChange> PartnerListChanges(uint32_t before, uint32_t after) {
    uint8_t b[4], a[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(before >> (8 * i));
        a[i] = static_cast<uint8_t>(after >> (8 * i));
    }
    // From 1,2,0,0 to 1,3,0,0 this gives (2,0) and then (0,3). A partner that only moves to
    // another slot gives no entry.
    std::vector<PartnerChange> out;
    for (uint8_t o : b)
        if (std::find(a, a + 4, o) == a + 4)
            out.push_back({o, 0});
    for (uint8_t n : a)
        if (std::find(b, b + 4, n) == b + 4)
            out.push_back({0, n});
    return out;
}
