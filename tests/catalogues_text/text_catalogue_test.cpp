// The text catalogue libraries, loaded as the main program loads them and
// asked only through their export GetTIDString.
#include <climits>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cstring.h"
#include "platform/library.h"

namespace {

using GetTIDStringFn = BOOL (*)(int, CString*);

// Takes the bare library name, so the names in the tables below serve both for loading and for
// reading the file's raw bytes: "OstrelTID_NL" gives "<directory>/OstrelTID_NL.dll".
std::string LibraryPath(const std::string& name) {
    return std::string(OSTREL_TEXT_CATALOGUE_DIR) + "/" + name + ".dll";
}

// One loaded catalogue library; closed when it goes.
class Catalogue {
public:
    // Does not throw on failure: when the load fails, lookup_ keeps its null initial value, and
    // callers must ask Loaded() before the first Lookup.
    explicit Catalogue(const std::string& name) : handle_(LoadLibraryHost(LibraryPath(name).c_str())) {
        if (handle_ != nullptr)
            lookup_ = GetProc<GetTIDStringFn>(handle_, "GetTIDString");
    }
    // Tests the handle alone, so a library that loaded but lacks the export is still freed.
    ~Catalogue() {
        if (handle_ != nullptr)
            FreeLibrary(handle_);
    }
    // A copy would hold the same handle, and both destructors would free it.
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    bool Loaded() const { return handle_ != nullptr && lookup_ != nullptr; }
    HMODULE Handle() const { return handle_; }
    // Calls through the pointer without a check, so Loaded() must have been true. The library's
    // answer is passed on unchanged, and so is a null text pointer, which one test hands in on
    // purpose.
    BOOL Lookup(int tid, CString* text) const { return lookup_(tid, text); }

private:
    HMODULE handle_ = nullptr;
    GetTIDStringFn lookup_ = nullptr;
};

// Every text of a library, found by asking for each id a caller can pass
// (the main program passes 16-bit ids).
using TextMap = std::map<int, std::wstring>;

// Returns an empty map when the library does not load, so the failure shows up as a wrong number
// of texts in the calling test. The texts are copied into std::wstring and stay valid after lib
// closes the library on return.
TextMap ReadAll(const std::string& name) {
    Catalogue lib(name);
    TextMap texts;
    if (!lib.Loaded())
        return texts;
    // The counter is an int because the bound is inclusive: a 16-bit counter would wrap from
    // 0xFFFF to 0 and the loop would not end.
    for (int tid = 0; tid <= 0xFFFF; ++tid) {
        // A new string for each id, so a text left over from the id before cannot be taken for
        // this one's.
        CString text;
        // The return value decides, not the content: TID 1088 is found with an empty text and gets
        // an entry, while an unknown id gets none.
        if (lib.Lookup(tid, &text) == TRUE)
            texts[tid] = text.GetString();
    }
    return texts;
}

// Reads a library at the first request for its name and answers later requests from the cache,
// which spares the 65,536 lookups. The returned reference stays good while other libraries are
// added, because inserting into a std::map does not move its elements.
const TextMap& Texts(const std::string& name) {
    static std::map<std::string, TextMap> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.emplace(name, ReadAll(name)).first;
    return it->second;
}

const TextMap& Default() {
    return Texts("OstrelTID");
}

// The TID sets of the translations as runs over the default catalogue's TIDs:
// "a-b" stands for every TID the default catalogue holds from a to b.
struct TranslationSet {
    // Name without directory or extension, as LibraryPath expects it.
    const char* library;
    // Number of texts, compared both with the expanded runs and with the library, so a slip in the
    // runs is told apart from a wrong library.
    std::size_t count;
    int first;
    int last;
    // Blank-separated and in ascending order. The Dutch run 1004-1040 spans 37 numbers, but 1006,
    // 1009, 1018 and 1029 are in no catalogue, so they are not expected there.
    const char* runs;
};

// When a translation gains or loses a text, its runs and count change together, and first or last
// too if the text stood at an end. Adjacent literals are joined without a separator, so each piece
// but the last must end in a blank, or two runs would melt into one.
const TranslationSet kTranslations[] = {
    {"OstrelTID_NL", 367, 1004, 10262,
     "1004-1040 1072-1073 1200-1215 1217 1300-1330 1333-1403 1700-1717 1799-1806 1808-1810 "
     "1899-1919 1921-1938 2000-2005 2015-2018 2025-2026 2030-2036 2050-2054 2070-2073 "
     "2090-2112 10000 10002-10008 10015 10017 10020 10022 10024 10029-10036 10040-10050 "
     "10053-10075 10077 10094-10095 10097 10099-10100 10102-10127 10130 10132-10137 "
     "10139-10160 10167-10172 10174-10176 10178 10180-10186 10188-10209 10217 10221-10262"},
    {"OstrelTID_SE", 328, 1000, 11045,
     "1000-1003 1010-1040 1051-1082 1100-1107 1200-1216 1300-1312 1320-1322 1400-1717 "
     "1799-1810 1899-1920 1922-1929 2000-2005 2010-2014 2020-2026 2030-2032 2040-2102 10000 "
     "10002-10007 10009-10015 10017 10020 10022-10024 10029-10036 10038-10050 10054-10059 "
     "10077 10094-10103 10106 10108-10109 10126-10130 10132-10137 10139-10162 10167-10178 "
     "10180-10186 10188 10191-10192 10209-10210 10217 10221-10223 10225-10229 10262 11016 "
     "11019-11022 11025 11028-11036 11039 11042 11044-11045"},
    {"OstrelTID_GE", 299, 1010, 10262,
     "1010-1013 1017 1032-1035 1072-1073 1210-1215 1301-1310 1312 1315-1317 1322-1330 "
     "1335-1400 1701-1717 1799 1801-1810 1899-1903 1912-1915 1921-1922 1928-1938 2010-2020 "
     "2022-2025 2030-2036 2060-2061 10002-10008 10015-10016 10018-10021 10023-10024 "
     "10029-10036 10038-10039 10043-10050 10053-10055 10057-10058 10076-10094 10096 "
     "10098-10100 10102-10127 10132-10140 10143 10145-10162 10170-10173 10180 10185-10187 "
     "10192-10208 10211-10214 10221-10262"},
};

// Turns runs into the TIDs they stand for by walking the default catalogue, so the result depends
// on that library having loaded. The order of the runs is kept, and the caller compares the result
// with ascending ids; runs out of order or overlapping would fail there.
std::vector<int> ExpandRuns(const char* runs) {
    std::vector<int> tids;
    std::istringstream in(runs);
    std::string run;
    while (in >> run) {
        const auto dash = run.find('-');
        // Without a dash, find gives npos and substr takes the whole word: "1217" gives a = b =
        // 1217, while "1200-1215" gives 1200 and 1215.
        const int a = std::stoi(run.substr(0, dash));
        const int b = dash == std::string::npos ? a : std::stoi(run.substr(dash + 1));
        // Starts at the first default TID not below a. A single id the default catalogue lacks
        // adds nothing, which the comparison with count then shows.
        for (auto it = Default().lower_bound(a); it != Default().end() && it->first <= b; ++it)
            tids.push_back(it->first);
    }
    return tids;
}

// The printf conversions of a text, in order ("%%" and a lone "%" are literal).
std::vector<std::wstring> Placeholders(const std::wstring& text) {
    // Steps over flags, width and precision, then a size prefix, and accepts the piece only if a
    // conversion letter follows. The whole spelling is kept, so "%02X" and "%X" count as
    // different.
    static const std::wstring kFlags = L"-+ #0";
    static const std::wstring kConversions = L"diouxXcsSfFeEgGp";
    std::vector<std::wstring> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == L'%') {
            // Skips the second sign as well. Otherwise "100%% done" would yield "% d", since a
            // blank is a valid flag and d a conversion letter.
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && kFlags.find(text[j]) != std::wstring::npos)
            ++j;
        while (j < text.size() && (iswdigit(text[j]) || text[j] == L'.'))
            ++j;
        // j may equal the length here, when the sign ends the text; compare allows that position
        // and sees an empty rest, which does not match.
        if (text.compare(j, 3, L"I64") == 0)
            j += 3;
        while (j < text.size() && (text[j] == L'l' || text[j] == L'h'))
            ++j;
        if (j < text.size() && kConversions.find(text[j]) != std::wstring::npos) {
            // For "%08lX" the 0 passes as a flag, the 8 as width and the l as size, leaving j on X
            // at i + 4, so five characters are taken. The scan goes on after the X; when no
            // conversion is found, it resumes right behind the percent sign.
            found.push_back(text.substr(i, j - i + 1));
            i = j;
        }
    }
    return found;
}

TEST(TextCatalogue, AllFourLibrariesLoadAndExportTheLookup) {
    for (const char* name : {"OstrelTID", "OstrelTID_NL", "OstrelTID_SE", "OstrelTID_GE"}) {
        Catalogue lib(name);
        EXPECT_TRUE(lib.Loaded()) << name << ": " << GetLibraryError();
    }
}

TEST(TextCatalogue, DefaultHoldsEveryTextInBothHalves) {
    const TextMap& texts = Default();
    // Ends the test on a wrong size, because the begin, rbegin and prev calls below must not be
    // dereferenced on an empty map, which is what a failed load gives.
    ASSERT_EQ(texts.size(), 752u);
    std::size_t below = 0;
    for (const auto& [tid, text] : texts)
        below += tid < 10000 ? 1 : 0;
    EXPECT_EQ(below, 331u);
    EXPECT_EQ(texts.size() - below, 421u);
    EXPECT_EQ(texts.begin()->first, 1000);
    EXPECT_EQ(texts.rbegin()->first, 11116);
    EXPECT_EQ(texts.lower_bound(10000)->first, 10000);
    // Together with the line before, this pins the gap between the halves: no TID from 2226 to
    // 9999.
    EXPECT_EQ(std::prev(texts.lower_bound(10000))->first, 2225);
}

TEST(TextCatalogue, TranslationsHoldExactlyTheirTidSets) {
    for (const TranslationSet& set : kTranslations) {
        SCOPED_TRACE(set.library);
        const TextMap& texts = Texts(set.library);
        const std::vector<int> expected = ExpandRuns(set.runs);
        // Checks the table itself, before the library is measured against it.
        EXPECT_EQ(expected.size(), set.count);
        EXPECT_EQ(texts.size(), set.count);
        std::vector<int> actual;
        for (const auto& [tid, text] : texts) {
            actual.push_back(tid);
            // The comparison of the whole lists below would fail too, but this names the stray id.
            EXPECT_TRUE(Default().count(tid)) << "TID " << tid << " is not in the default catalogue";
        }
        EXPECT_EQ(actual, expected);
        // Guards the two dereferences that follow; an empty map has no first or last entry.
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.begin()->first, set.first);
        EXPECT_EQ(texts.rbegin()->first, set.last);
    }
}

struct Sample {
    const char* library;
    int tid;
    const wchar_t* text;
};

// Picks the ends of the default catalogue (1000 and 11116), entries that exist but are empty (1088
// and 10001), characters beyond ASCII, and texts whose leading or trailing blank belongs to them,
// such as 2217 and 2225.
const Sample kSamples[] = {
    {"OstrelTID", 1000, L"Ostrel"},
    {"OstrelTID", 1002, L"Extension Box"},
    {"OstrelTID", 1040, L"Page"},
    {"OstrelTID", 1056, L"HID"},
    {"OstrelTID", 1074, L"µV"},
    {"OstrelTID", 1086, L"°C"},
    {"OstrelTID", 1087, L"°F"},
    {"OstrelTID", 1088, L""},
    {"OstrelTID", 1097, L"mbar"},
    {"OstrelTID", 1122, L"Volt.Man/Max"},
    {"OstrelTID", 1220, L"Reset SysID"},
    {"OstrelTID", 1302, L"Do you want to reset the Expert password?"},
    {"OstrelTID", 1336, L"Save parameters?"},
    {"OstrelTID", 1409, L"UNK"},
    {"OstrelTID", 1721, L"Generator not connected"},
    {"OstrelTID", 1722, L"Wrn22"},
    {"OstrelTID", 1732, L"Wrn32"},
    {"OstrelTID", 1811, L"Eeprom defective"},
    {"OstrelTID", 1812, L"Alm12"},
    {"OstrelTID", 1832, L"Alm32"},
    {"OstrelTID", 1918, L"Paired device port(%u) not available!"},
    {"OstrelTID", 1919, L"AutoChanged paired deviceport (%u->%u)"},
    {"OstrelTID", 1920, L"WARNING: Reply %s on invalid MsgId 0x%02X!"},
    {"OstrelTID", 1939, L"Save data & shutdown"},
    {"OstrelTID", 2022, L"Netherlands (V2)"},
    {"OstrelTID", 2112, L"DD.MM.YYYY"},
    {"OstrelTID", 2201, L"File %S renamed to %S."},
    {"OstrelTID", 2207, L"WARNING: Invalid LAST_PARAM reply on GET_PARAM[%u] (%S.GET_VALUE)!"},
    {"OstrelTID", 2213, L"ERROR: INV. DEV. STATE %02X(%02X)]"},
    {"OstrelTID", 2217, L"SET DEV "},
    {"OstrelTID", 2218, L"PROPERTIES(%u) WARNING: CONFLICTING SETTINGS :: QID=%u ViewAs=%u Type=%u"},
    {"OstrelTID", 2219, L"WARNING [OLD=%08lX NEW=%08lX]"},
    {"OstrelTID", 2220, L"BP "},
    {"OstrelTID", 2225, L" (BRDCST)"},
    {"OstrelTID", 10000, L"NONE"},
    {"OstrelTID", 10001, L""},
    {"OstrelTID", 10051, L"DIP switch"},
    {"OstrelTID", 10053, L"Efficiency"},
    {"OstrelTID", 10060, L"Firmware version seg1"},
    {"OstrelTID", 10075, L"Firmware version seg16"},
    {"OstrelTID", 10078, L"Gain correction factor seg1"},
    {"OstrelTID", 10093, L"Gain correction factor seg16"},
    {"OstrelTID", 10125, L"Last calibration date seg16"},
    {"OstrelTID", 10150, L"Output voltage 50%"},
    {"OstrelTID", 10208, L"Time running seg16"},
    {"OstrelTID", 10245, L"Web voltage peak seg16"},
    {"OstrelTID", 10246, L"Web voltage seg1"},
    {"OstrelTID", 10299, L"Fieldbus Nr of Lumetra.ZT's"},
    {"OstrelTID", 10305, L"Fieldbus BusError"},
    {"OstrelTID", 11000, L"Ain ticks seg1"},
    {"OstrelTID", 11015, L"Ain ticks seg16"},
    {"OstrelTID", 11037, L"Calibrate voltage fb offset neg"},
    {"OstrelTID", 11038, L"Calibrate voltage fb offset pos."},
    {"OstrelTID", 11062, L"CRC Errors Dev6"},
    {"OstrelTID", 11101, L"RAW ADC seg16"},
    {"OstrelTID", 11107, L"Timeouts Dev6"},
    {"OstrelTID", 11116, L"Calibrate out. cur. offset"},
    {"OstrelTID_NL", 1300, L"Ongeldig afgesloten"},
    {"OstrelTID_NL", 1402, L"Aan"},
    {"OstrelTID_NL", 2002, L"Aan"},
    {"OstrelTID_NL", 2053, L"CLFB"},
    {"OstrelTID_NL", 10107, L"Taal"},
    {"OstrelTID_NL", 1012, L"Settings"},
    {"OstrelTID_NL", 1015, L"DataLog"},
    {"OstrelTID_NL", 10075, L"Firmwareversie seg16"},
    {"OstrelTID_SE", 1000, L"Ostrel"},
    {"OstrelTID_SE", 1001, L"Huvudenhet"},
    {"OstrelTID_SE", 1074, L"µV"},
    {"OstrelTID_SE", 2053, L"Feedback Sluten Loop"},
    {"OstrelTID_SE", 10046, L"ENHETENS NAMN"},
    {"OstrelTID_SE", 10054, L"Medelspänning aktiva seg."},
    {"OstrelTID_SE", 10055, L"Aktiverade segment"},
    {"OstrelTID_SE", 1920, L"VARNING: Svar %s på ogiltigt MsgId 0x%02X!"},
    {"OstrelTID_GE", 1301, L"Passwort falsch!"},
    {"OstrelTID_GE", 2035, L"Perforationsdetektor"},
    {"OstrelTID_GE", 10107, L"Sprache"},
    {"OstrelTID_GE", 10230, L"Bahnspannung Spitze Seg1"},
    {"OstrelTID_GE", 10261, L"Bahnspannung Seg16"},
};

TEST(TextCatalogue, SampleTextsAreExact) {
    for (const Sample& s : kSamples) {
        Catalogue lib(s.library);
        ASSERT_TRUE(lib.Loaded()) << s.library;
        // Starts with content, so a found but empty text must really clear the string to pass.
        CString text(L"earlier text");
        EXPECT_EQ(lib.Lookup(s.tid, &text), TRUE) << s.library << " TID " << s.tid;
        EXPECT_EQ(std::wstring(text.GetString()), std::wstring(s.text)) << s.library << " TID " << s.tid;
    }
}

TEST(TextCatalogue, UnknownTidsAreNotFoundAndLeaveTheStringAlone) {
    // Holds numbers just outside the catalogue (999 and 11117), holes inside it, and extremes of
    // int. 0x10000 + 1000 and 0x10000 + 10000 would be found as 1000 and 10000 if a library cut
    // the id to 16 bits.
    const int unknown[] = {INT_MIN,
                           -1000,
                           -1,
                           0,
                           999,
                           1006,
                           1009,
                           1018,
                           1029,
                           1041,
                           1098,
                           1733,
                           1798,
                           2007,
                           2113,
                           2226,
                           9999,
                           10052,
                           10141,
                           10306,
                           10999,
                           11117,
                           0xFFFF,
                           0x10000 + 1000,
                           0x10000 + 10000,
                           INT_MAX};
    for (const char* name : {"OstrelTID", "OstrelTID_NL", "OstrelTID_SE", "OstrelTID_GE"}) {
        Catalogue lib(name);
        ASSERT_TRUE(lib.Loaded()) << name;
        for (int tid : unknown) {
            CString text(L"kept from an earlier lookup");
            EXPECT_EQ(lib.Lookup(tid, &text), FALSE) << name << " TID " << tid;
            EXPECT_EQ(std::wstring(text.GetString()), L"kept from an earlier lookup");
        }
    }
}

// One string goes through two libraries in turn, so a miss in either must leave what an earlier
// hit wrote. The Dutch set begins at 1004 and so lacks 1000; the German one begins at 1010 and has
// nothing between 1017 and 1032.
TEST(TextCatalogue, TranslationLackingATidKeepsTheEarlierText) {
    Catalogue dutch("OstrelTID_NL");
    Catalogue german("OstrelTID_GE");
    ASSERT_TRUE(dutch.Loaded());
    ASSERT_TRUE(german.Loaded());
    CString text;
    ASSERT_EQ(dutch.Lookup(10107, &text), TRUE);
    EXPECT_EQ(dutch.Lookup(1000, &text), FALSE);
    EXPECT_EQ(std::wstring(text.GetString()), L"Taal");
    for (int tid : {1000, 1001, 1002, 1003, 1004, 1005, 1030, 1031})
        EXPECT_EQ(german.Lookup(tid, &text), FALSE) << tid;
    EXPECT_EQ(std::wstring(text.GetString()), L"Taal");
}

TEST(TextCatalogue, FoundTextReplacesLongerContentAndOutlivesTheLibrary) {
    CString text(L"a text much longer than the unit that replaces it");
    CString empty(L"not empty yet");
    {
        // The inner scope closes the library before the strings are read, so a string that still
        // pointed into the library's memory would not pass unnoticed as a copy.
        Catalogue lib("OstrelTID");
        ASSERT_TRUE(lib.Loaded());
        ASSERT_EQ(lib.Lookup(1086, &text), TRUE);
        ASSERT_EQ(lib.Lookup(1088, &empty), TRUE);
    }
    // The library is freed now; the copies are the caller's.
    EXPECT_EQ(std::wstring(text.GetString()), L"°C");
    // Counts wide characters: the degree sign is one, although it takes two bytes in UTF-8.
    EXPECT_EQ(text.GetLength(), 2);
    EXPECT_EQ(std::wstring(empty.GetString()), L"");
}

TEST(TextCatalogue, NullStringPointerIsRefused) {
    Catalogue lib("OstrelTID");
    ASSERT_TRUE(lib.Loaded());
    // TID 1000 exists in this library, so the refusal can come only from the null pointer.
    EXPECT_EQ(lib.Lookup(1000, nullptr), FALSE);
}

TEST(TextCatalogue, TranslationsAreNeverEmptyAndKeepThePlaceholders) {
    for (const TranslationSet& set : kTranslations) {
        for (const auto& [tid, text] : Texts(set.library)) {
            SCOPED_TRACE(std::string(set.library) + " TID " + std::to_string(tid));
            EXPECT_FALSE(text.empty());
            // Also rejects a text made of blanks alone, which empty() lets through.
            EXPECT_NE(text.find_first_not_of(L' '), std::wstring::npos);
            const auto english = Default().find(tid);
            ASSERT_NE(english, Default().end());
            // Number, order and spelling must agree, because printf arguments are matched by
            // position: the Swedish text of 1920 must give "%s" and "%02X", as the English one
            // does.
            EXPECT_EQ(Placeholders(text), Placeholders(english->second));
        }
    }
}

// Tests the helper that the placeholder comparison rests on; if it found nothing, two empty lists
// would be equal and that comparison would prove nothing.
TEST(TextCatalogue, PlaceholderReaderSeesConversionsOnly) {
    using V = std::vector<std::wstring>;
    EXPECT_EQ(Placeholders(L"Reply %s on invalid MsgId 0x%02X!"), (V{L"%s", L"%02X"}));
    EXPECT_EQ(Placeholders(L"OLD=%08lX NEW=%I64d %S"), (V{L"%08lX", L"%I64d", L"%S"}));
    EXPECT_EQ(Placeholders(L"Output voltage 50%"), V{});
    // The doubled sign is skipped as a pair. After the last one the full stop is taken as a
    // precision, then the text ends without a conversion letter.
    EXPECT_EQ(Placeholders(L"100%% done at 50%."), V{});
}

TEST(TextCatalogue, EachLibraryCarriesItsDescriptionAndVersion) {
    const std::pair<const char*, const char*> expected[] = {
        {"OstrelTID", "Ostrel Manager TID 1.4.6.0"},
        {"OstrelTID_NL", "Ostrel Manager TID_NL 1.3.1.0"},
        {"OstrelTID_SE", "Ostrel Manager TID_SE 1.3.0.0"},
        {"OstrelTID_GE", "Ostrel Manager TID_GE 1.3.1.0"},
    };
    for (const auto& [name, version] : expected) {
        std::ifstream file(LibraryPath(name), std::ios::binary);
        ASSERT_TRUE(file) << name;
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find(std::string(version) + '\0'), std::string::npos) << name;
    }
}

TEST(TextCatalogue, OnlyTheLookupIsExported) {
    // Internal names of the table and of the string code linked into each
    // library; none may be reachable from outside.
    const char* internal[] = {
        "kTextTable",        "_ZN11ostrel_text10kTextTableE", "FindEntry", "_ZN7CStringaSEPKw", "_ZN7CStringC1EPKw",
        "_ZN7CStringC2EPKw",
    };
    for (const char* name : {"OstrelTID", "OstrelTID_NL", "OstrelTID_SE", "OstrelTID_GE"}) {
        Catalogue lib(name);
        ASSERT_TRUE(lib.Loaded()) << name;
        // Shows that lookups by name work on this handle, so the null results below mean that the
        // symbol is not exported.
        EXPECT_NE(GetProcAddress(lib.Handle(), "GetTIDString"), nullptr) << name;
        for (const char* symbol : internal)
            EXPECT_EQ(GetProcAddress(lib.Handle(), symbol), nullptr) << name << " exports " << symbol;
    }
}

}  // namespace
