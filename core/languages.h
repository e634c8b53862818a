// The panel's languages, one row each in the order of the Language setting:
// the setting's value, the suffix of its text catalogue ("OstrelTID_GE.dll"),
// the text id of its name in the current language, its English name (empty
// for English), its own name, its two-letter ISO code, and the key of the
// language picker that chooses it with that key's place (the picker lists
// the languages by their own names).
#pragma once

#include <cstdint>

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
    {0, L"EN", 2010, L"", L"English", "en", 1228, 2},
    {1, L"GE", 2011, L"German", L"Deutsch", "de", 1229, 4},
    {2, L"FR", 2012, L"French", L"Fran\u00E7aise", "fr", 1244, 3},
    {3, L"IT", 2013, L"Italian", L"Italiano", "it", 1245, 5},
    {4, L"ES", 2015, L"Spanish", L"Espa\u00F1ol", "es", 1247, 7},
    {5, L"NL", 2014, L"Dutch", L"Nederlands", "nl", 1243, 1},
    {6, L"PL", 2016, L"Polish", L"Polski", "pl", 1246, 6},
    {7, L"CZ", 2017, L"Czech", L"\u010Ce\u0161tina", "cs", 1242, 0},
    {8, L"SE", 2018, L"Swedish", L"Svenska", "sv", 1248, 8},
};

// The row of a Language setting; nullptr for a value the table does not hold.
constexpr const Language* FindLanguage(int32_t setting) {
    for (const Language& l : Languages)
        if (l.setting == setting)
            return &l;
    return nullptr;
}
