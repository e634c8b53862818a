// Parameter descriptions of the chargers, PIDs 0x81, 0x82 and 0x89: one
// table of every charger parameter in lookup order, each row naming the
// chargers that have it and, where one charger describes it apart, that
// charger's own cells. ChargerTable<pid>() selects one charger's table.
#pragma once

#include <array>

#include "catalogues/params/param_info.h"

namespace charger {

// Builds the parameter table of a single charger at compile time by filtering one shared row list,
// so a library carries just its finished array. The constants here are mask bits, not product ids:
// 1, 2 and 4, with 7 for all three. A row's mask decides whether a charger gets it, and CountFor
// applies that test first to size the array that ChargerTable then fills with the same test. Own
// cells are laid over a copy of the row's entry, leaving the shared rows untouched. Row order
// carries through to the result, so moving a row changes the lookup order of every charger that
// has it.
enum : unsigned { kPid81 = 1u << 0, kPid82 = 1u << 1, kPid89 = 1u << 2, kAllChargers = kPid81 | kPid82 | kPid89 };

// The cells one charger describes apart: a name text id, or a unit with its
// text id (0 and null keep the row's own).
struct OwnCells {
    // Holds one charger bit, not a mask, since ChargerTable compares it for equality: a
    // combination such as kPid81 | kPid82 would match neither charger's table. The default 0
    // equals none of the bits, which is how the {} in most rows means no own cells.
    unsigned charger = 0;
    // Replaces the text id alone; the name literal stays the row's. QID 28 on kPid82 thus keeps
    // the name "Max. internal temp" but gets text id 10102 in place of 10136.
    std::uint16_t nameTid = 0;
    // This pointer decides for both unit cells. An empty literal is not null, so L"" would count
    // as an own unit and replace the row's.
    const wchar_t* unit = nullptr;
    // Taken over only together with a non-null unit; set on its own it has no effect. When a unit
    // is given, this id has to be given too, or the entry ends up with unit text id 0.
    std::uint16_t unitTid = 0;
};

// One parameter with the mask of the chargers that have it. There is room for a single set of own
// cells, so at most one charger can differ from the shared entry; if a second one has to differ,
// give it a separate row with a mask of its own, and take its bit out of this row so that the QID
// does not appear twice in its table.
struct Row {
    unsigned chargers;
    ParamInfoEntry entry;
    OwnCells own;
};

// clang-format off
inline constexpr Row kRows[] = {
    // chargers                   QID  name                            nTID   unit      uTID view edit calib  own cells
    {kPid89,                      {   4, L"Device type version",         10050, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  32, L"Operation mode",              10143, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  33, L"Cycle OK high delay",         10040, L"ms",   1084, 2,   3,   0}, {}},
    {kAllChargers,                {  34, L"Cycle OK low level",          10041, L"kV",   1077, 2,   3,   0}, {}},
    {kAllChargers,                {  35, L"Cycle OK output source",      10042, L"",     1088, 2,   3,   0}, {}},
    {kAllChargers,                {  36, L"Charge pulse min time",       10033, L"s",    1070, 4,   4,   0}, {}},
    {kAllChargers,                {  37, L"Charge pulse max time",       10032, L"s",    1070, 4,   4,   0}, {}},
    {kPid81 | kPid82,             {  28, L"Max. internal temp",          10136, L"°C",   1086, 6,   7,   0}, {kPid82, 10102, nullptr, 0}},
    {kAllChargers,                {  39, L"Paired sensor",               10159, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  40, L"Paired sensors",              10160, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  41, L"HV overload level warning",   10100, L"%",    1089, 6,   7,   0}, {}},
    {kAllChargers,                {  42, L"HV overload level alarm",     10099, L"%",    1089, 6,   7,   0}, {}},
    {kAllChargers,                {  43, L"Calibrate output voltage",    11028, L"%",    1089, 6,   6,   1}, {}},
    {kAllChargers,                {  44, L"Calibrate voltage feedback",  11033, L"%",    1089, 6,   6,   1}, {}},
    {kAllChargers,                {  45, L"Calibrate current feedback",  11019, L"%",    1089, 6,   6,   1}, {}},
    {kAllChargers,                {  46, L"Output voltage",              10149, L"kV",   1077, 2,  11,   0}, {}},
    {kAllChargers,                {  47, L"Output current",              10145, L"mA",   1079, 2,  11,   0}, {}},
    {kPid81 | kPid82,             {  48, L"Activate I/O mode",           10003, L"",     1088, 6,   6,   0}, {}},
    {kPid81 | kPid82,             {  27, L"Internal temperature",        10102, L"°C",   1086, 5,  11,   0}, {}},
    {kAllChargers,                {  23, L"Power supply voltage",        10170, L"V",    1076, 5,  11,   0}, {}},
    {kPid81 | kPid82,             {  24, L"Power supply warning level",  10171, L"V",    1076, 6,   7,   0}, {}},
    {kAllChargers,                {  52, L"HV OK output source",         10097, L"",     1088, 6,   6,   0}, {}},
    {kAllChargers,                {  53, L"Calibrate output current",    11025, L"%",    1089, 6,   6,   1}, {}},
    {kAllChargers,                {  54, L"Arcs per minute",             10015, L"",     1088, 2,  11,   0}, {}},
    {kAllChargers,                {  55, L"Max arcs per minute",         10134, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  56, L"Enabled segments",            10055, L"",     1088, 2,   4,   0}, {}},
    {kAllChargers,                {  57, L"Available segments",          10020, L"",     1088, 2,  11,   0}, {}},
    {kAllChargers,                {  58, L"Web voltage",                 10226, L"kV",   1077, 2,  11,   0}, {}},
    {kAllChargers,                {  59, L"Web voltage peak",            10228, L"kV",   1077, 2,  11,   0}, {}},
    {kAllChargers,                {  60, L"Output voltage peak",         10155, L"kV",   1077, 2,  11,   0}, {}},
    {kAllChargers,                {  61, L"Output current peak",         10147, L"mA",   1079, 2,  11,   0}, {}},
    {kAllChargers,                {  62, L"Time to Cycle OK",            10209, L"ms",   1084, 2,   6,   0}, {}},
    {kPid81 | kPid89,             {  63, L"Charge pulse single shot",    10034, L"ms",   1084, 2,   3,   0}, {}},
    {kPid81 | kPid89,             {  64, L"Setp warning min outp cur pk", 10184, L"",     1088, 4,   4,   0}, {kPid89, 0, L"mA", 1079}},
    {kPid81 | kPid89,             {  65, L"Setp alarm min outp cur pk",  10182, L"",     1088, 4,   4,   0}, {kPid89, 0, L"mA", 1079}},
    {kPid81 | kPid89,             {  66, L"Setp warning max outp cur pk", 10183, L"",     1088, 4,   4,   0}, {kPid89, 0, L"mA", 1079}},
    {kPid81 | kPid89,             {  67, L"Setp alarm max outp cur pk",  10181, L"",     1088, 4,   4,   0}, {kPid89, 0, L"mA", 1079}},
    {kPid81 | kPid89,             {  68, L"Max. charge pulse single",    10135, L"ms",   1084, 5,   5,   0}, {}},
    {kAllChargers,                {  69, L"Calibrate voltage fb offset", 11036, L"V",    1076, 6,   6,   1}, {}},
    {kPid81 | kPid82,             {  70, L"Calibrate analog input",      11016, L"%",    1089, 6,   6,   1}, {}},
    {kPid82 | kPid89,             {  71, L"Setpoint web voltage",        10264, L"kV",   1077, 2,   3,   0}, {}},
    {kPid82,                      {  72, L"CLFB Web warning level min",  11114, L"kV",   1077, 2,   4,   0}, {}},
    {kPid82,                      {  73, L"CLFB Web warning level max",  11113, L"kV",   1077, 2,   4,   0}, {}},
    {kPid82,                      {  74, L"CLFB Web alarm level min",    11112, L"kV",   1077, 2,   4,   0}, {}},
    {kPid82,                      {  75, L"CLFB Web alarm level max",    11111, L"kV",   1077, 2,   4,   0}, {}},
    {kPid82,                      {  76, L"CLFB Warning/alarm delay",    11110, L"s",    1070, 4,   4,   0}, {}},
    {kPid82 | kPid89,             {  77, L"CLFB Proportional Gain",      11056, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  78, L"CLFB Integral Gain",          11052, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  79, L"CLFB Derivative Gain",        11048, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  80, L"CLFB Integral Max",           11053, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  81, L"CLFB Integral Min",           11054, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  82, L"CLFB Integral deadband",      11051, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  84, L"CLFB Control Voltage",        11109, L"kV",   1077, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  85, L"CLFB Error",                  11049, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  86, L"CLFB Previous Error",         11055, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  87, L"CLFB Integral",               11050, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  88, L"CLFB Derivative",             11047, L"",     1088, 5,   5,   0}, {}},
    {kPid82 | kPid89,             {  89, L"Setpoint threshold",          10271, L"kV",   1077, 2,   3,   0}, {}},
    {kPid89,                      {  90, L"Enable analog remote input",  10272, L"",     1088, 2,   3,   0}, {}},
    {kPid89,                      {  91, L"Calibrate out. vol. offset",  11115, L"%",    1089, 6,   6,   1}, {}},
    {kPid89,                      {  92, L"Calibrate out. cur. offset",  11116, L"%",    1089, 6,   6,   1}, {}},
};
// clang-format on

constexpr std::size_t CountFor(unsigned charger) {
    std::size_t n = 0;
    for (const Row& row : kRows) {
        // Any shared bit counts the row once, however many chargers its mask names. This condition
        // has to stay the same as the one in ChargerTable: a smaller count would make the fill run
        // past the array, which stops compilation in a constant expression, and a larger one would
        // leave zeroed entries at the end.
        n += (row.chargers & charger) != 0 ? 1 : 0;
    }
    // With the present rows, 28 are common to all chargers. kPid81 adds 5 shared with kPid82 and 6
    // shared with kPid89, giving 39; kPid89 adds those 6, 13 shared with kPid82 and 4 of its own,
    // giving 51. The static_asserts in the table sources hold these two totals, so a changed mask
    // that alters one of them fails the build there.
    return n;
}

// The charger is a template argument because the array's size depends on it and must be a
// constant. Pass one of the single bits; with a combined mask the rows would still be selected,
// but no own cells would be applied.
template <unsigned Charger> constexpr std::array<ParamInfoEntry, CountFor(Charger)> ChargerTable() {
    // The braces give every element a value before the loop, which a constexpr function needs
    // before C++20 and which keeps the result usable as a constant.
    std::array<ParamInfoEntry, CountFor(Charger)> table{};
    // Next free place in the result. It moves on only for rows that are kept, so the table has no
    // holes: for kPid89 QID 37 lands at index 6 and QID 39 at index 7, as the row of QID 28
    // between them is skipped.
    std::size_t n = 0;
    for (const Row& row : kRows) {
        if ((row.chargers & Charger) == 0) {
            continue;
        }
        // A copy, because kRows is constant and the other chargers still need the shared cells as
        // they stand.
        ParamInfoEntry entry = row.entry;
        // Equality rather than a mask test, so the own cells reach exactly one charger. QID 64,
        // for instance, is in the tables of kPid81 and kPid89: the first keeps the empty unit with
        // id 1088, the second gets "mA" with id 1079.
        if (row.own.charger == Charger) {
            if (row.own.nameTid != 0) {
                entry.nameTid = row.own.nameTid;
            }
            // Unit and text id change as a pair, so that the literal and the catalogue text cannot
            // come from different sources. The name check above is independent of this one; a row
            // may replace either or both.
            if (row.own.unit != nullptr) {
                entry.unit = row.own.unit;
                entry.unitTid = row.own.unitTid;
            }
        }
        table[n++] = entry;
    }
    // At this point n equals the array's size, since CountFor walked the same rows with the same
    // test. The array is returned by value, so the caller has to keep it in an object that lives
    // as long as pointers into it; the table sources do so with a namespace-scope constexpr kTable
    // before taking data().
    return table;
}

}  // namespace charger
