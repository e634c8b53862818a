#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/trace.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "widgets/membmp.h"

namespace {

std::string TraceText(const std::string& root) {
    std::string all;
    const std::filesystem::path dir = std::filesystem::path(root) / "StorageCard" / "LogFiles";
    if (!std::filesystem::exists(dir))
        return all;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    return all;
}

// The failure lines of a picture that cannot be loaded, in the trace.
TEST(MemBmpTrace, MissingLibraryAndUnknownId) {
    TempPanelRoot root({L"\\Flash", L"\\StorageCard"});
    ResetTraceForTest();
    std::ofstream(root.HostPath("StorageCard/card.txt")) << "card";  // a card with a file on it
    ASSERT_EQ(ProbeStorageCard(), 1);
    CreateLogFolder();
    OpenTraceFile();
    {
        CMemBmp unknown, missing;
        unknown.CreateMemBitmap(nullptr, 10010, 10, 10);
        missing.CreateMemBitmap(nullptr, 10300, 10, 10);  // library 3 is not in this root's Flash
    }
    SetCompanionBuild(true);
    {
        CMemBmp quiet;
        quiet.CreateMemBitmap(nullptr, 10011, 10, 10);  // the companion build traces nothing
    }
    SetCompanionBuild(false);
    FlushTrace();
    const std::string text = TraceText(root.Host());
    CloseTraceFile();
    ResetTraceForTest();
    EXPECT_NE(text.find("[DLL UNKNOWN not found!]"), std::string::npos) << text;
    EXPECT_NE(text.find("[DLL \\Flash\\OstrelBmps3.dll not found!]"), std::string::npos) << text;
    EXPECT_EQ(text.find("OstrelBmps0.dll"), std::string::npos) << text;
}

}  // namespace
