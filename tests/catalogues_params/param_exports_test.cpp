// What every parameter description library shows to the outside.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exported_symbols.h"
#include "param_library.h"

namespace {

const char* const kLibraries[] = {"OstrelPIDCmn", "OstrelPIDHMI", "OstrelPID73", "OstrelPID75",
                                  "OstrelPID76",  "OstrelPID77",  "OstrelPID78", "OstrelPID81",
                                  "OstrelPID82",  "OstrelPID85",  "OstrelPID89", "OstrelPID9C"};

const std::set<std::string> kExports = {"GetQIDCheckIsCalibParam", "GetQIDSecurityLevelEdit", "GetQIDSecurityLevelView",
                                        "GetQIDStrings", "GetQIDStringsTID"};

TEST(ParamExports, OnlyTheNamedExportsAreVisible) {
    for (const char* name : kLibraries) {
        SCOPED_TRACE(name);
        std::set<std::string> symbols;
        ASSERT_TRUE(DefinedDynamicSymbols(FlashFile(std::string(name) + ".dll"), symbols));
        std::set<std::string> want = kExports;
        if (std::string(name) == "OstrelPIDHMI") {
            want.insert(OSTREL_RESOURCE_EXPORT_NAME);  // the splash picture
        }
        EXPECT_EQ(symbols, want);
    }
}

TEST(ParamExports, TheTableStaysInside) {
    ParamLibrary lib("OstrelPIDCmn");
    ASSERT_TRUE(lib.Loaded());
    EXPECT_EQ(GetProcAddress(lib.Handle(), "kParamInfoTable"), nullptr);
    EXPECT_EQ(GetProcAddress(lib.Handle(), "kParamInfoCount"), nullptr);
    EXPECT_EQ(GetProcAddress(lib.Handle(), OSTREL_RESOURCE_EXPORT_NAME), nullptr);
}

// Loaded side by side, each library answers from its own table although the
// exports carry the same names.
TEST(ParamExports, LibrariesLoadedTogetherKeepTheirOwnTables) {
    ParamLibrary l76("OstrelPID76");
    ParamLibrary l77("OstrelPID77");
    ASSERT_TRUE(l76.Loaded() && l77.Loaded());
    int level = 0;
    EXPECT_FALSE(l76.View(103, &level));
    EXPECT_TRUE(l77.View(103, &level));
    EXPECT_EQ(level, 6);
    ASSERT_TRUE(l76.Edit(75, &level));
    EXPECT_EQ(level, 7);
    ASSERT_TRUE(l77.Edit(75, &level));
    EXPECT_EQ(level, 6);
}

// The strings handed out are the caller's: they stay valid after the library
// is freed, and a long text is replaced whole by a shorter or empty one.
TEST(ParamExports, StringsBelongToTheCaller) {
    CString name(L'x', 500), unit(L'y', 500);
    {
        ParamLibrary lib("OstrelPID85");
        ASSERT_TRUE(lib.Loaded());
        ASSERT_TRUE(lib.Strings(36, &name, &unit));
        EXPECT_EQ(name, L"Activate I/O mode");
        EXPECT_EQ(unit, L"");
        ASSERT_TRUE(lib.Strings(38, &name, &unit));
    }
    EXPECT_EQ(name, L"Air pressure");
    EXPECT_EQ(unit, L"mbar");
}

}  // namespace
