// The panel's languages, one row each in the order of the Language setting:
// the setting's value, the suffix of its text catalogue ("OstrelTID_GE.dll"),
// the text id of its name in the current language, its English name (empty
// for English), its own name, its two-letter ISO code, and the key of the
// language picker that chooses it with that key's place (the picker lists
// the languages by their own names).
#pragma once

#include <cstdint>

#include "core/textids.h"

struct Language {
    int32_t setting;
    const wchar_t* catalogue;
    uint16_t nameTid;
    const wchar_t* english;
    const wchar_t* native;
    const char* iso;
    int pickerKey;
    int pickerSlot;
};

constexpr int LANGUAGE_COUNT = 9;
constexpr Language Languages[LANGUAGE_COUNT] = {
    {0, L"EN", TID_ENGLISH, L"", L"English", "en", 1228, 2},
    {1, L"GE", TID_GERMAN, L"German", L"Deutsch", "de", 1229, 4},
    {2, L"FR", TID_FRENCH, L"French", L"Fran\u00E7aise", "fr", 1244, 3},
    {3, L"IT", TID_ITALIAN, L"Italian", L"Italiano", "it", 1245, 5},
    {4, L"ES", TID_SPANISH, L"Spanish", L"Espa\u00F1ol", "es", 1247, 7},
    {5, L"NL", TID_DUTCH, L"Dutch", L"Nederlands", "nl", 1243, 1},
    {6, L"PL", TID_POLISH, L"Polish", L"Polski", "pl", 1246, 6},
    {7, L"CZ", TID_CZECH, L"Czech", L"\u010Ce\u0161tina", "cs", 1242, 0},
    {8, L"SE", TID_SWEDISH, L"Swedish", L"Svenska", "sv", 1248, 8},
};

// The row of a Language setting; nullptr for a value the table does not hold.
constexpr const Language* FindLanguage(int32_t setting) {
    for (const Language& l : Languages)
        if (l.setting == setting)
            return &l;
    return nullptr;
}
