// The lookups over the delivered catalogue libraries of this build.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/catalog.h"
#include "core/param.h"
#include "core/settings.h"
#include "test_catalog_support.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own panel_ file area, filled before CParam is created, so the lookups run
// against the real catalogue libraries and not against made-up ones.
class DeliveredCatalogues : public ::testing::Test {
protected:
    void SetUp() override {
        // The text libraries are named one by one. copy_file throws when a source is missing, so
        // an incomplete delivery stops the test here and not in a later lookup.
        for (const char* f : {"OstrelTID.dll", "OstrelTID_NL.dll", "OstrelTID_SE.dll", "OstrelTID_GE.dll"})
            fs::copy_file(fs::path(OSTREL_DELIVERED_TEXT_DIR) / f, panel_.FlashFile(f));
        for (const auto& e : fs::directory_iterator(OSTREL_DELIVERED_PARAM_DIR)) {
            // rfind with position 0 matches only at the start of the name, so the other files of
            // that folder are left out. The parameter libraries are found by listing, as some
            // slots have no delivered file.
            if (e.path().filename().string().rfind("OstrelPID", 0) == 0)
                fs::copy_file(e.path(), panel_.FlashFile(e.path().filename().string()));
        }
        param_ = std::make_unique<CParam>();
    }
    void TearDown() override { param_.reset(); }

    testsupport::CatalogPanel panel_;
    std::unique_ptr<CParam> param_;
};

TEST_F(DeliveredCatalogues, EveryDeliveredFileLoadsAndTheOthersStayAbsent) {
    for (int slot = 0; slot < CATALOG_LIB_COUNT; ++slot) {
        const std::wstring path = CCatalogLibs::FilePath(slot);
        const bool undelivered = path.find(L"PID71") != std::wstring::npos ||
                                 path.find(L"PID83") != std::wstring::npos ||
                                 path.find(L"PID84") != std::wstring::npos || path.find(L"PID87") != std::wstring::npos;
        // Comparing two booleans checks both directions: a slot that should load but did not
        // fails, and so does one of the four absent files that has a handle.
        EXPECT_EQ(CCatalogLibs::Handle(slot) == nullptr, undelivered) << slot;
    }
}

TEST_F(DeliveredCatalogues, TextsAndLevels) {
    EXPECT_EQ(std::wstring(TIDStringLang(1000).GetString()), L"Ostrel");
    EXPECT_EQ(std::wstring(TIDStringLang(1088).GetString()), L"");
    ChangeLanguage(TheSettings(), 5);
    EXPECT_EQ(std::wstring(TIDStringLang(1000).GetString()), L"Ostrel");  // NL lacks 1000
    int view = 2, edit = 2;
    param_->Init(1, 0x89, nullptr, 0);
    EXPECT_TRUE(param_->GetSecurityLevels(4, 0x03, view, edit));
    // Both levels are packed into one number: 24 means view 2 and edit 4. Both variables start at
    // 2, so the edit level must have been written by the call.
    EXPECT_EQ(view * 10 + edit, 24);
    param_->Init(3, 0x75, nullptr, 0);
    EXPECT_TRUE(param_->GetSecurityLevels(4, 0x03, view, edit));
    EXPECT_EQ(view * 10 + edit, 26);
    CString name, unit;
    param_->Init(2, 0x76, nullptr, 0);
    EXPECT_FALSE(param_->GetQIDNameAndUnit(103, name, unit, FALSE));
    // The same QID and class with another id now succeeds, which shows that the name comes from
    // the library of the id given to Init.
    param_->Init(2, 0x77, nullptr, 0);
    EXPECT_TRUE(param_->GetQIDNameAndUnit(103, name, unit, FALSE));
    EXPECT_FALSE(name.IsEmpty());
    int flag = 0;
    param_->Init(2, 0x83, nullptr, 0);  // not delivered: the defaults
    EXPECT_TRUE(param_->IsCalibParam(40, flag));
    EXPECT_EQ(flag, 1);
}

}  // namespace
