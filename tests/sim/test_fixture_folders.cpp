// A test's device logs end in its own folder: the lines they still hold when
// the test ends never land in the folder of the test that comes next, also
// when the file layer gets to them only after the next test's folder is
// there (a busy machine, a slow card).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ccom_fixture.h"
#include "device/deviceparts.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

using namespace simtest;

// One test's life of the fixture, driven by hand.
class OneTest : public CComFixture {
public:
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    const TempPanelRoot& Root() const { return *root; }
    // The last port's device, "Tester", with a line in its log's buffer.
    void LogALine() {
        CZTDevice& device = PortDevices[PORT_DEVICE_COUNT - 1];
        DeviceParts::Identity(device).m_nPID = 0x75;
        DeviceParts::Identity(device).m_nUnit = PORT_DEVICE_COUNT;
        DeviceParts::Params(device).m_bParamsValid = 1;
        std::snprintf(DeviceParts::Identity(device).m_szDeviceName, sizeof DeviceParts::Identity(device).m_szDeviceName,
                      "%s", "Tester");
        device.OpenActionLog();
        device.AddEvent(EVENT_WRN, L"the first test's line");
    }

private:
    void TestBody() override {}
};

TEST(FixtureFolders, TheLinesADeviceLogStillHoldsWhenATestEndsStayOutOfTheNextTestsFolder) {
    auto first = std::make_unique<OneTest>();
    first->Begin();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    first->LogALine();
    first->End();
    // The file layer gets to what comes now only once the next test's
    // folder is the panel root (at most 5 s).
    const std::string before = GetPanelRoot();
    RunFileWorkLater(
        [before] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (GetPanelRoot() == before && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        0);
    first.reset();

    OneTest second;
    second.Begin();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    WaitForFileSyncs();
    for (const auto& e : std::filesystem::directory_iterator(second.Root().HostPath("StorageCard/LogFiles")))
        EXPECT_NE(e.path().filename().string().rfind("Tester_", 0), 0u) << e.path();
    second.End();
}

}  // namespace
