/*
 * Loads a small test library from a temporary panel root and checks what can be reached in it:
 * exported functions, resources by name or number, and the bitmap view over a resource. It also
 * checks that releasing resource pages leaves their bytes readable, and that missing files, broken
 * files and null handles give failure results with the matching error code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/testroot.h"

namespace {

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // copy_file throws on failure, so a library that was not built fails the test here and not
        // at a later load.
        std::filesystem::copy_file(std::string(OSTREL_BINARY_DIR) + "/Flash/OstrelPlatformTest.dll",
                                   root_.HostPath("Flash/OstrelPlatformTest.dll"));
    }
    TempPanelRoot root_;
};

TEST_F(Library, LoadsAndFindsOnlyTheExports) {
    // The path differs in case from the copied file's name, so the load succeeds only if the
    // lookup ignores case.
    HMODULE m = LoadLibrary(L"\\FLASH\\ostrelplatformtest.dll");
    ASSERT_NE(m, nullptr) << GetLibraryError();
    auto answer = GetProc<int (*)()>(m, "OstrelTestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_NE(GetProcAddress(m, L"OstrelTestAnswer"), nullptr);
    // This is the mangled name of a function in an unnamed namespace; it has internal linkage and
    // so is not an export.
    EXPECT_EQ(GetProcAddress(m, "_ZN12_GLOBAL__N_112HiddenHelperEv"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    const unsigned char* data = nullptr;
    unsigned size = 0;
    // Looked up by name here, with 0 as the number; further down by number, with a null name.
    ASSERT_TRUE(GetLibraryResource(m, 0, L"IDB_TEST", &data, &size));
    BmpView v;
    ASSERT_TRUE(ParseBmp24(data, size, &v));
    EXPECT_EQ(v.width, 2);
    EXPECT_EQ(v.height, 2);
    EXPECT_TRUE(v.bottomUp);
    // A row of 2 pixels takes 2 * 3 = 6 bytes, and BMP rows are padded to a multiple of 4, giving
    // 8.
    EXPECT_EQ(v.stride, 8u);
    EXPECT_EQ(v.pixels[0], 255);  // blue first
    EXPECT_TRUE(GetLibraryResource(m, 7, nullptr, &data, &size));
    EXPECT_FALSE(GetLibraryResource(m, 8, nullptr, &data, &size));
    EXPECT_FALSE(ParseBmp24(data, size - 1, &v));  // cut short
    EXPECT_TRUE(FreeLibrary(m));
}

// Pages of resources that were copied out are given back only where the
// loader mapped them read-only from a file: every kind of memory reads the
// same afterwards.
unsigned char g_writable[3 * 4096 + 100];
// The size makes the array hold at least two whole 4096-byte pages wherever it starts, plus
// partial pages at the ends.
const unsigned char kReadOnly[3 * 4096 + 100] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(Library, ReleasedResourcePagesReadTheSameAfterwards) {
    HMODULE m = LoadLibrary(L"\\Flash\\OstrelPlatformTest.dll");
    ASSERT_NE(m, nullptr) << GetLibraryError();
    const unsigned char* resource = nullptr;
    unsigned resourceSize = 0;
    ASSERT_TRUE(GetLibraryResource(m, 7, nullptr, &resource, &resourceSize));
    std::vector<unsigned char> heap(sizeof g_writable);
    // The changing pattern matters: heap or written pages dropped by mistake would lose it and
    // typically read back as zeros.
    for (std::size_t i = 0; i < heap.size(); ++i)
        heap[i] = g_writable[i] = static_cast<unsigned char>(i * 7 + 1);
    struct Case {
        const char* what;
        const unsigned char* data;
        std::size_t size;
    };
    const Case cases[] = {
        {"a library's picture", resource, resourceSize},
        {"the program's read-only data", kReadOnly, sizeof kReadOnly},
        {"the program's written data", g_writable, sizeof g_writable},
        {"the heap", heap.data(), heap.size()},
        {"nothing", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy must be taken before the release. For the null case both ranges are empty, so
        // nothing is dereferenced.
        const std::vector<unsigned char> before(c.data, c.data + c.size);
        ReleaseResourcePages(c.data, c.size);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), c.data));
    }
    // Unloading has to wait until the loop is done, as the first case reads the library's own
    // resource.
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(Library, MissingOrBrokenFilesGiveNull) {
    EXPECT_EQ(LoadLibrary(L"\\Flash\\OstrelPID83.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    const std::string junk = "not a library";
    // This file exists but is no library, so the error must differ from the one for a missing
    // file.
    ASSERT_TRUE(WriteFileAtomic(L"\\Flash\\Junk.dll", junk.data(), junk.size()));
    EXPECT_EQ(LoadLibrary(L"\\Flash\\Junk.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_STRNE(GetLibraryError(), "");
    EXPECT_EQ(LoadLibrary(L"\\..\\Flash\\Junk.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    // The null handle must be refused before the output pointers are written, as they are null
    // too.
    EXPECT_FALSE(GetLibraryResource(nullptr, 1, nullptr, nullptr, nullptr));
}

}  // namespace
