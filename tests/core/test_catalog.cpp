/*
 * Checks how texts are looked up in the default and language catalogues, and when the libraries
 * behind them are loaded and freed. Each test first puts library files on a CatalogPanel, then
 * creates a CParam, whose lifetime as a holder keeps the libraries loaded. A language set in
 * TheSettings() before that is picked up by the load; ChangeLanguage swaps the language library
 * while a holder lives. Settings, user session and loaded libraries are reached through global
 * functions and static members, so the order of these steps matters. Results are judged by the
 * texts, the library handles and the lines in the panel's trace.
 */
#include "core/catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/param.h"
#include "core/settings.h"
#include "test_catalog_support.h"
#include "core/languages.h"

using testsupport::CatalogPanel;
using testsupport::CountOf;

namespace {

// Gives a std::wstring, so that the assertions compare contents and not pointers. It is a copy and
// outlives the temporary CString passed in.
std::wstring Text(const CString& s) {
    return s.GetString();
}

TEST(TextLookup, LanguageFirstThenDefaultThenEmpty) {
    CatalogPanel panel;
    panel.InstallTexts();
    EXPECT_EQ(Text(TIDStringLang(1000)), L"");  // before the first holder
    // Set before the holder exists, so the load that the holder starts finds Dutch configured.
    TheSettings().Language = 5;
    CParam holder;
    // The rows for 1316 mark the limit of the user level: 4 still gets the translation, 5 and 10
    // the default text. The rows for 10050 show that upper case covers accented letters too.
    const struct {
        WORD tid;
        int upper;
        int forceDefault;
        int32_t userLevel;
        const wchar_t* text;
    } cases[] = {
        {1316, 0, 0, 2, L"Apparaatparameters opgeslagen"},
        {1316, 0, 1, 2, L"Device params stored"},  // forced
        {1316, 0, 0, 5, L"Device params stored"},  // maker's level
        {1316, 0, 0, 10, L"Device params stored"},
        {1316, 0, 0, 4, L"Apparaatparameters opgeslagen"},
        {1316, 0, 0, -1, L"Apparaatparameters opgeslagen"},  // signed comparison
        {1000, 0, 0, 2, L"Ostrel"},                          // not in the translation
        {1088, 0, 0, 2, L""},                                // found, empty
        {1088, 1, 0, 2, L""},
        {4242, 0, 0, 2, L""},  // in no table
        {4242, 1, 1, 2, L""},
        {10050, 1, 0, 2, L"ÉÉN"},
        {10050, 1, 1, 2, L"ÜMLAUT ÄND"},
        {10002, 1, 0, 2, L"UITGANGSSTROOM"},
    };
    for (const auto& c : cases) {
        // The level is no argument of the lookup, which reads it from the session, so it has to be
        // set before each call.
        TheUserSession().CurrentUserLevel = c.userLevel;
        EXPECT_EQ(Text(LoadTIDString(c.tid, c.upper, c.forceDefault)), c.text)
            << c.tid << " upper " << c.upper << " force " << c.forceDefault << " level " << c.userLevel;
    }
    // The short forms below depend on the session level as well; 2 is under the limit, so the
    // translation may show.
    TheUserSession().CurrentUserLevel = 2;
    EXPECT_EQ(Text(TIDString(1316, 1)), L"Device params stored");
    EXPECT_EQ(Text(TIDStringUpper(1316, 0)), L"APPARAATPARAMETERS OPGESLAGEN");
    EXPECT_EQ(Text(TIDStringLangUpper(1316)), L"APPARAATPARAMETERS OPGESLAGEN");
    EXPECT_EQ(Text(TIDStringDefault(1316)), L"Device params stored");
    EXPECT_EQ(Text(TIDStringDefaultUpper(1316)), L"DEVICE PARAMS STORED");
}

// The setting picks a row of Languages, whose catalogue code completes the file name: 5 gives "NL"
// and so OstrelTID_NL.dll.
TEST(TextLookup, LanguageCodes) {
    CatalogPanel panel;
    panel.InstallTexts();
    CParam holder;
    const struct {
        uint8_t language;
        bool loaded;
        const wchar_t* text1316;
    } cases[] = {
        {0, false, L"Device params stored"},  // "EN": no OstrelTID_EN.dll
        {5, true, L"Apparaatparameters opgeslagen"}, {8, true, L"Enhetsparametrar sparade"},
        {1, false, L"Device params stored"},  // "GE" not installed here
        {9, false, L"Device params stored"},  // no row
        {255, false, L"Device params stored"},
    };
    for (const auto& c : cases) {
        // The order of the rows matters: 1 comes right after 8, which did load, so the Swedish
        // library must be gone although no German one takes its place.
        ChangeLanguage(TheSettings(), c.language);
        EXPECT_EQ(CCatalogLibs::LanguageHandle() != nullptr, c.loaded) << int(c.language);
        EXPECT_EQ(Text(TIDStringLang(1316)), c.text1316) << int(c.language);
    }
    EXPECT_EQ(Languages[5].setting, 5);
    EXPECT_EQ(Text(Languages[5].catalogue), L"NL");
    EXPECT_EQ(Text(Languages[8].catalogue), L"SE");
}

TEST(TextLookup, AtMostOneLanguageLibraryLoaded) {
    CatalogPanel panel;
    panel.InstallTexts();
    TheSettings().Language = 5;
    CParam holder;
    // Asks about the mapping itself, because a changed handle would not show whether the former
    // library was really let go.
    EXPECT_TRUE(panel.Mapped("OstrelTID_NL.dll"));
    ChangeLanguage(TheSettings(), 8);
    EXPECT_FALSE(panel.Mapped("OstrelTID_NL.dll"));
    EXPECT_TRUE(panel.Mapped("OstrelTID_SE.dll"));
    ChangeLanguage(TheSettings(), 5);
    EXPECT_TRUE(panel.Mapped("OstrelTID_NL.dll"));
    EXPECT_FALSE(panel.Mapped("OstrelTID_SE.dll"));
    // The change also stores the new value in the settings.
    EXPECT_EQ(TheSettings().Language.load(), 5);
}

TEST(CatalogLibs, LoadedWithTheFirstHolderFreedWithTheLast) {
    CatalogPanel panel;
    panel.InstallTexts();
    panel.InstallParams();
    EXPECT_EQ(CCatalogLibs::InstanceCount(), 0);
    // Held by pointer so that it can be ended in mid-test, before the panel goes.
    auto first = std::make_unique<CParam>();
    // Kept to show later that further holders neither reload nor replace the library.
    const HMODULE tid = CCatalogLibs::Handle(CATALOG_TID);
    ASSERT_NE(tid, nullptr);
    EXPECT_NE(CCatalogLibs::Handle(CATALOG_PID_CMN), nullptr);
    EXPECT_NE(CCatalogLibs::Handle(CATALOG_PID_75), nullptr);
    EXPECT_EQ(CCatalogLibs::Handle(CATALOG_PID_76), nullptr);  // not installed here
    EXPECT_EQ(CCatalogLibs::Handle(CATALOG_PID_71), nullptr);  // never delivered
    // A delivered library that is missing is traced; one never delivered is not.
    EXPECT_NE(panel.TraceText().find("[CCatalogLibs][NOT_LOADED][\\Flash\\OstrelPID76.dll]"), std::string::npos);
    for (const char* undelivered : {"71", "83", "84", "87"})
        EXPECT_EQ(panel.TraceText().find(std::string("OstrelPID") + undelivered + ".dll"), std::string::npos)
            << undelivered;
    {
        CParam second;
        CParam third;
        EXPECT_EQ(CCatalogLibs::InstanceCount(), 3);
        EXPECT_EQ(CCatalogLibs::Handle(CATALOG_TID), tid);
    }
    EXPECT_EQ(CCatalogLibs::InstanceCount(), 1);
    EXPECT_EQ(CCatalogLibs::Handle(CATALOG_TID), tid);
    // Lookups still work after two of the three holders are gone.
    EXPECT_EQ(Text(TIDStringDefault(1000)), L"Ostrel");
    // Once the trace is open the application lists what is missing.
    const size_t before = CountOf(panel.TraceText(), "[NOT_LOADED]");
    // Writes a line for each missing library again, although the load has already traced them, so
    // the count rises by 7 and does not stay put.
    CCatalogLibs::TraceMissing();
    EXPECT_EQ(CountOf(panel.TraceText(), "[NOT_LOADED]"), before + 7);  // the 7 not installed here
    first.reset();
    EXPECT_EQ(CCatalogLibs::InstanceCount(), 0);
    for (int slot = 0; slot < CATALOG_LIB_COUNT; ++slot)
        EXPECT_EQ(CCatalogLibs::Handle(slot), nullptr) << slot;
    EXPECT_EQ(CCatalogLibs::LanguageHandle(), nullptr);
    EXPECT_FALSE(panel.Mapped("OstrelTID.dll"));
    // With no library loaded the lookup answers with an empty text and does not call into the
    // freed one.
    EXPECT_EQ(Text(TIDStringDefault(1000)), L"");
    // The slot and path helpers work without a holder. The number's hex digits are those in the
    // file name, 0x9C giving OstrelPID9C.dll, and a number without a slot gives -1.
    EXPECT_EQ(CCatalogLibs::PidSlot(0x9C), CATALOG_PID_9C);
    EXPECT_EQ(CCatalogLibs::PidSlot(0x92), -1);
    EXPECT_EQ(std::wstring(CCatalogLibs::FilePath(CATALOG_PID_9C)), L"\\Flash\\OstrelPID9C.dll");
}

// The default catalogue broken in each way: only the language's texts remain.
TEST(TextLookup, BrokenOrMissingDefaultCatalogue) {
    // With library and content both null, nothing is installed. The handle field is true just for
    // the library without exports: it loads and fills its slot but can supply no text.
    const struct {
        const char* what;
        const char* library;  // built test library, or none
        const char* content;  // file content when no library
        bool handle;
    } cases[] = {
        {"missing", nullptr, nullptr, false},
        {"not a library", nullptr, "MZ this is text, not a shared object\n", false},
        {"empty", nullptr, "", false},
        {"no exports", "no_exports", nullptr, true},
    };
    for (const auto& c : cases) {
        CatalogPanel panel;
        panel.Install("tid_nl", "OstrelTID_NL.dll");
        if (c.library != nullptr)
            panel.Install(c.library, "OstrelTID.dll");
        else if (c.content != nullptr)
            panel.WriteFlash("OstrelTID.dll", c.content);
        TheSettings().Language = 5;
        CParam holder;
        EXPECT_EQ(CCatalogLibs::Handle(CATALOG_TID) != nullptr, c.handle) << c.what;
        EXPECT_EQ(Text(TIDStringLang(1316)), L"Apparaatparameters opgeslagen") << c.what;
        // 1000 is not in the Dutch catalogue and the default one cannot answer, so nothing is left
        // to show.
        EXPECT_EQ(Text(TIDStringLang(1000)), L"") << c.what;
        EXPECT_EQ(Text(TIDStringDefault(1316)), L"") << c.what;
        EXPECT_EQ(Text(TIDStringDefault(1000)), L"") << c.what;
        if (c.handle) {
            // One line, although the lookups above asked the default catalogue several times.
            EXPECT_EQ(CountOf(panel.TraceText(), "[CCatalogLibs][NO_EXPORT][\\Flash\\OstrelTID.dll][GetTIDString]"),
                      1u);
        }
    }
}

TEST(TextLookup, LanguageLibraryWithoutTheExport) {
    CatalogPanel panel;
    panel.Install("tid_default", "OstrelTID.dll");
    panel.Install("no_exports", "OstrelTID_NL.dll");
    TheSettings().Language = 5;
    CParam holder;
    // The handle alone does not prove that the library can answer; without the export, both
    // lookups below fall through to the default catalogue.
    EXPECT_NE(CCatalogLibs::LanguageHandle(), nullptr);
    EXPECT_EQ(Text(TIDStringLang(1316)), L"Device params stored");
    EXPECT_EQ(Text(TIDStringLang(1000)), L"Ostrel");
    EXPECT_EQ(CountOf(panel.TraceText(), "[NO_EXPORT][language library][GetTIDString]"), 1u);
}

TEST(TextLookup, TheFirstSettingsObjectLoadsTheConfiguredLanguage) {
    CatalogPanel panel;
    panel.InstallTexts();
    std::filesystem::create_directories(panel.Root() + "/Flash/Config");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // CSettings is constructed.
    std::ofstream(panel.Root() + "/Flash/Config/main.cfg", std::ios::binary) << "Language=8\r\n";
    CParam holder;  // loads with the built-in default: English
    EXPECT_EQ(CCatalogLibs::LanguageHandle(), nullptr);
    // Constructed while the holder lives, so the language read from the file is loaded at once and
    // replaces the English default.
    CSettings settings;
    EXPECT_EQ(TheSettings().Language.load(), 8);
    EXPECT_EQ(Text(TIDStringLang(1316)), L"Enhetsparametrar sparade");
}

// A language catalogue cut short is refused before it is mapped and said
// (an absent one is a language the panel does not carry, and says nothing):
// the default catalogue's texts are shown.
TEST(TextLookup, ALanguageCatalogueCutShortIsRefusedAndSaid) {
    CatalogPanel panel;
    panel.Install("tid_default", "OstrelTID.dll");
    panel.Install("tid_nl", "OstrelTID_NL.dll");
    // Half the file keeps its beginning, so a check of the first bytes alone would not notice the
    // cut.
    std::filesystem::resize_file(panel.FlashFile("OstrelTID_NL.dll"),
                                 std::filesystem::file_size(panel.FlashFile("OstrelTID_NL.dll")) / 2);
    TheSettings().Language = 5;
    CParam holder;
    EXPECT_EQ(CCatalogLibs::LanguageHandle(), nullptr);
    EXPECT_EQ(Text(TIDStringLang(1316)), L"Device params stored");
    EXPECT_EQ(CountOf(panel.TraceText(), "[CCatalogLibs][NOT_LOADED][\\Flash\\OstrelTID_NL.dll]"), 1u)
        << panel.TraceText();
    ChangeLanguage(TheSettings(), 8);  // not installed here
    EXPECT_EQ(CountOf(panel.TraceText(), "OstrelTID_SE.dll"), 0u) << panel.TraceText();
}

// A text the default catalogue lacks is shown blank and said once per id,
// however often it is asked and whichever way; a text it has (empty or not)
// and a catalogue that is not there at all (said by its own line) say nothing.
TEST(TextLookup, ATextTheDefaultCatalogueLacksIsTracedOncePerId) {
    const std::string line4242 = "[CCatalogLibs][NO_TEXT][\\Flash\\OstrelTID.dll][4242][empty text]";
    {
        CatalogPanel panel;
        panel.InstallTexts();
        TheSettings().Language = 5;
        CParam holder;
        // 4242 is asked for six times, by two different calls, and 4243 three times; the trace
        // must still hold just two lines in all.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Text(TIDStringLang(4242)), L"");
            EXPECT_EQ(Text(TIDStringDefaultUpper(4242)), L"");
            EXPECT_EQ(Text(TIDStringLang(4243)), L"");
            EXPECT_EQ(Text(TIDStringLang(1000)), L"Ostrel");  // only in the default catalogue
            EXPECT_EQ(Text(TIDStringLang(1088)), L"");        // there, and empty
        }
        const std::string trace = panel.TraceText();
        EXPECT_EQ(CountOf(trace, line4242), 1u) << trace;
        EXPECT_EQ(CountOf(trace, "[NO_TEXT][\\Flash\\OstrelTID.dll][4243][empty text]"), 1u) << trace;
        EXPECT_EQ(CountOf(trace, "[NO_TEXT]"), 2u) << trace;
    }
    {
        // Only the Dutch library is installed this time, so there is no default catalogue that
        // could lack the text.
        CatalogPanel panel;
        panel.Install("tid_nl", "OstrelTID_NL.dll");
        TheSettings().Language = 5;
        CParam holder;
        EXPECT_EQ(Text(TIDStringLang(4242)), L"");
        EXPECT_EQ(CountOf(panel.TraceText(), "[NO_TEXT]"), 0u) << panel.TraceText();
    }
}

// Lookups on two threads while the language changes under them: every text is
// one of the catalogues' own, and no library goes while a lookup runs in it.
TEST(TextLookup, LanguageChangesDuringLookups) {
    CatalogPanel panel;
    panel.InstallTexts();
    TheSettings().Language = 5;
    CParam holder;
    std::atomic<bool> done{false};
    // The readers only count mismatches; the single check comes after both have ended.
    std::atomic<int> wrong{0};
    auto reader = [&] {
        while (!done.load()) {
            const std::wstring t = Text(TIDStringLang(1316));
            // The default text is accepted as well, since a lookup that finds no language library
            // falls back to it.
            if (t != L"Apparaatparameters opgeslagen" && t != L"Enhetsparametrar sparade" &&
                t != L"Device params stored")
                ++wrong;
        }
    };
    std::thread r1(reader);
    std::thread r2(reader);
    // Starts with 8 because 5 is already loaded, so all 100 calls really switch; the last one, i =
    // 99, returns to 5.
    for (int i = 0; i < 100; ++i)
        ChangeLanguage(TheSettings(), i % 2 == 0 ? 8 : 5);
    // Must come before the joins, or the readers would loop for ever. The holder was declared
    // before the threads and outlives them, so the libraries are not freed under a lookup.
    done = true;
    r1.join();
    r2.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
