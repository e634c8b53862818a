#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/trace.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/testroot.h"
#include "widgets/membmp.h"

namespace {

// The trace files once the card has caught up with the file layer's thread.
std::string TraceText(const std::string& root) {
    WaitForFileSyncs();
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

// A picture whose library carries it with a damaged header is drawn black
// and said once, however many bitmaps are made of it; the library's other
// pictures still load.
TEST(MemBmpTrace, ADamagedPictureIsSaidOnceAndDrawnBlack) {
    TempPanelRoot root({L"\\Flash", L"\\StorageCard"});
    ResetTraceForTest();
    std::ofstream(root.HostPath("StorageCard/card.txt")) << "card";
    ASSERT_EQ(ProbeStorageCard(), 1);
    CreateLogFolder();
    OpenTraceFile();
    // The logo's header in a copy of the library is overwritten where it
    // lies in the file.
    const std::string built = std::string(OSTREL_BINARY_DIR) + "/Flash/OstrelBmps0.dll";
    std::string bytes;
    {
        std::ifstream in(built, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
    }
    HMODULE lib = LoadLibraryHost(built.c_str());
    ASSERT_NE(lib, nullptr) << GetLibraryError();
    const unsigned char* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(GetLibraryResource(lib, 10011, nullptr, &data, &size));
    const std::string picture(reinterpret_cast<const char*>(data), std::min(size, 512u));
    FreeLibrary(lib);
    const std::size_t at = bytes.find(picture);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(picture, at + 1), std::string::npos);
    bytes[at] = 'X';  // "BM"
    std::ofstream(root.HostPath("Flash/OstrelBmps0.dll"), std::ios::binary) << bytes;

    for (int i = 0; i < 3; ++i) {
        CMemBmp logo;
        logo.CreateMemBitmap(nullptr, 10011, 132, 44);
        ASSERT_NE(logo.GetBitmap(), nullptr);
        for (std::uint32_t p : logo.GetBitmap()->surface.Pixels())
            ASSERT_EQ(p, 0u);
    }
    CMemBmp line;
    line.CreateMemBitmap(nullptr, 10012, 771, 5);
    ASSERT_NE(line.GetBitmap(), nullptr);
    EXPECT_NE(line.GetBitmap()->surface.Pixels()[0], 0u);
    FlushTrace();
    const std::string text = TraceText(root.Host());
    CloseTraceFile();
    ResetTraceForTest();
    const std::string said =
        "[CMemBmp::CreateMemBitmap][DAMAGED_PICTURE][\\Flash\\OstrelBmps0.dll][10011][black picture]";
    std::size_t count = 0;
    for (auto p = text.find("DAMAGED_PICTURE"); p != std::string::npos; p = text.find("DAMAGED_PICTURE", p + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find("not found!"), std::string::npos) << text;
}

}  // namespace
