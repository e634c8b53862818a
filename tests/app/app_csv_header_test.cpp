// The logs' default CSV header follows the DateFormat read from main.cfg.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/appglobals.h"
#include "app/ostreldlg.h"
#include "core/logs.h"
#include "core/settings.h"
#include "device/globals.h"
#include "platform/testroot.h"
#include "tests/support/test_program.h"
#include "tests/support/test_main_screen.h"

namespace {

// Each pass writes a one-line main.cfg under a fresh temporary root, resets the process-wide state
// and constructs the main screen, whose construction has to turn the file's value into the global
// header.
TEST(MainScreenSettings, CsvHeaderFollowsDateFormatReadFromTheFile) {
    for (const char* dateFormat : {"1", "2"}) {
        SCOPED_TRACE(dateFormat);
        TempPanelRoot root;
        std::filesystem::create_directories(root.HostPath("Flash/Config"));
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the dialog is built.
        std::ofstream(root.HostPath("Flash/Config/main.cfg"), std::ios::binary)
            << "DateFormat=" << dateFormat << "\r\n";
        ResetSettingsForTest();
        ResetAppGlobalsForTest(TestPopupRequests());
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
        // Emptied so that a header left by the previous pass cannot satisfy the check.
        SetDefaultCsvHeader(L"");
        {
            testsupport::TestMainScreen dlg(TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession());
            const std::wstring header = GetDefaultCsvHeader();
            // Searching backwards from position 0 can match only there, making this a prefix test:
            // "1" needs commas, "2" semicolons, and later columns are not compared.
            EXPECT_EQ(header.rfind(std::string(dateFormat) == "1" ? L"Date,Time," : L"Date;Time;", 0), 0u)
                << std::string(header.begin(), header.end());
        }
        // The dialog's scope has ended, so the state it was built on is reset only after its
        // destruction.
        ResetSettingsForTest();
        ResetAppGlobalsForTest(TestPopupRequests());
        ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
    }
}

}  // namespace
