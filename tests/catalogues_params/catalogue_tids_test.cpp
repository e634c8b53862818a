// Every text id a parameter description refers to is a text of the default
// catalogue.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "param_library.h"

namespace {

using GetTIDStringFn = BOOL (*)(int tid, CString* text);

// Bare names, to which ParamLibrary adds the folder and extension. One that fails to load ends the
// test at its ASSERT.
const char* const kLibraries[] = {"OstrelPIDCmn", "OstrelPIDHMI", "OstrelPID73", "OstrelPID75",
                                  "OstrelPID76",  "OstrelPID77",  "OstrelPID78", "OstrelPID81",
                                  "OstrelPID82",  "OstrelPID85",  "OstrelPID89", "OstrelPID9C"};

// The copy in Flash wins over the one in the build's catalogue folder. An empty result means that
// neither can be read.
std::string DefaultCatalogue() {
    for (const std::string& path :
         {FlashFile("OstrelTID.dll"), std::string(OSTREL_BINARY_DIR) + "/catalogues/text/OstrelTID.dll"}) {
        if (access(path.c_str(), R_OK) == 0) {
            return path;
        }
    }
    return {};
}

TEST(CatalogueTids, EveryNameAndUnitTidIsInTheDefaultCatalogue) {
    const std::string path = DefaultCatalogue();
    ASSERT_FALSE(path.empty()) << "the default text catalogue is built with the parameter libraries";
    HMODULE cat = LoadLibraryHost(path.c_str());
    ASSERT_NE(cat, nullptr) << GetLibraryError();
    const auto getText = GetProc<GetTIDStringFn>(cat, "GetTIDString");
    ASSERT_NE(getText, nullptr);
    for (const char* name : kLibraries) {
        ParamLibrary lib(name);
        ASSERT_TRUE(lib.Loaded()) << name;
        // The exports offer no list of entries, so the test asks for each QID in turn. One that
        // the library does not list makes Tids return 0 and is skipped; an entry above 1024 would
        // not be seen.
        for (int q = 0; q <= 1024; ++q) {
            std::uint16_t nameTid = 0, unitTid = 0;
            if (!lib.Tids(q, &nameTid, &unitTid)) {
                continue;
            }
            CString text;
            // EXPECT rather than ASSERT, so that one run reports every missing text.
            EXPECT_TRUE(getText(nameTid, &text)) << name << " QID " << q << " name TID " << nameTid;
            EXPECT_TRUE(getText(unitTid, &text)) << name << " QID " << q << " unit TID " << unitTid;
        }
    }
    FreeLibrary(cat);
}

}  // namespace
