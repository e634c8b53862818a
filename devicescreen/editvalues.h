// The value conversions of the parameter editing: the keyboard's texts for
// numbers and IPv4 addresses and back, the port-assignment list's clean-up,
// and which partners a changed partner list lost and gained.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParamRecord;

// "a.b.c.d" of the four bytes of value, the lowest first.
std::string FormatIPv4(uint32_t value);
// Exactly four decimal numbers of 0 to 255 separated by single dots, nothing
// else (no sign, blank, empty part or fifth number; at most three digits
// each): true with the bytes packed into value, the first lowest. Otherwise
// false and value untouched.
bool ParseIPv4(const char* text, uint32_t& value);

// The decimal number the text starts with (an optional sign, then digits),
// wrapped into 32 bits; 0 when it starts with none. With `fits`, whether the
// number fits into 32 bits without wrapping: up to 4294967295, down to
// -2147483648.
uint32_t LeadingDecimal(const char* text, bool* fits = nullptr);

// The text the keyboard starts with for a numeric record: VALUE as a signed
// decimal number.
std::string NumericInput(uint32_t value);

// Every entry of the first NR_OF_ELEM bytes (at most 20) of a byte list that
// names no port unit (above 30) becomes 0.
void ClearUnknownPorts(ParamRecord& record);

// One call of the partner update: the old and the new partner unit.
struct PartnerChange {
    uint8_t oldUnit;
    uint8_t newUnit;
    bool operator==(const PartnerChange&) const = default;
};
// For a partner list changed from `before` to `after` (four bytes each, the
// lowest first): (o, 0) for every byte of before, in slot order, that after
// does not hold, then (0, n) for every byte of after that before does not hold.
std::vector<PartnerChange> PartnerListChanges(uint32_t before, uint32_t after);
