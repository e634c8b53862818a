// The bus keeps its pace while the storage card is slow: every sync of the
// card takes 2 s while devices are lost and found again, and the poll
// thread, which writes and flushes the logs of the devices it loses and
// finds, never waits for the card; the logs still reach it whole and in
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/logs.h"
#include "delivered_texts.h"
#include "device/logexport.h"
#include "test_recovery_fixture.h"
#include "tests/support/card_syncs.h"

namespace {

using namespace simtest;
using namespace std::chrono_literals;

// How far a pass or a gap between frames may run beyond its ticks: a sync
// held by the card takes 2 s, so a wait for it shows at any of these. The
// sanitizers run the poll thread several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define OSTREL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define OSTREL_TEST_SANITIZED 1
#endif
#endif
#ifdef OSTREL_TEST_SANITIZED
constexpr auto kPaceSlack = 600ms;
#else
constexpr auto kPaceSlack = 200ms;
#endif

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

// Whether the lines of part (but its header) stand in all, in their order.
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& all) {
    auto at = all.begin();
    for (std::size_t i = 1; i < part.size(); ++i) {
        at = std::find(at, all.end(), part[i]);
        if (at == all.end())
            return false;
        ++at;
    }
    return true;
}

bool AtRest(const CZTDevice& d, uint8_t pid) {
    return d.m_nPID.load() == pid && Connected(d) && d.m_ThreadState.load() == THREAD_STATE_CHECK_NEW_COMMAND;
}

class SlowCardTest : public RecoveryFixture {
protected:
    bool InProcess() const override { return true; }
    void SetUp() override {
        RecoveryFixture::SetUp();
        UseDeliveredTexts(*root);
        TheLogState().SystemLog.store(&systemLog_);
        StartSystemLog(systemLog_, systemBuffer_.data());
    }
    void TearDown() override {
        StopSystemLog(systemLog_);
        TheLogState().SystemLog.store(nullptr);
        RecoveryFixture::TearDown();
    }

    // RunUntil, keeping the longest real time one pass took.
    bool RunTimedUntil(const std::function<bool()>& done, int maxTicks) {
        for (int i = 0; i < maxTicks && !done(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            Pass();
            longestPass = std::max(longestPass, std::chrono::steady_clock::now() - start);
        }
        return done();
    }

    std::chrono::steady_clock::duration longestPass{};
    CActionLog systemLog_;

private:
    std::array<uint8_t, SYSTEM_LOG_BUFFER_SIZE> systemBuffer_{};
};

TEST_F(SlowCardTest, BusKeepsItsPaceWhileDevicesAreLostAndFoundAndTheLogsReachTheCardWhole) {
    ASSERT_TRUE(ConnectAll()) << Report();
    CZTDevice* bar = FindPortDeviceByUnit(7);
    CZTDevice* port15 = FindPortDeviceByUnit(15);
    sim::SimDevice sameBar;
    ASSERT_TRUE(script.Change(0x76, 7, [&](sim::SimDevice& d) { sameBar = d; }));
    sim::SimDevice sensor;
    sensor.pid = 0x75;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 15";

    const std::size_t from = sentAt.size();
    std::vector<std::pair<std::string, std::string>> synced;
    std::set<std::thread::id> syncThreads;
    int slowSyncs = 0;
    {
        testsupport::CardSyncs card(testsupport::CardSyncs::Kind::Slow, 2s);
        // The bar of unit 7 and the DREVAN of unit 15 leave their ports.
        units.EmptyPort(1, 1);
        units.EmptyPort(2, 3);
        ASSERT_TRUE(RunTimedUntil(
            [&] { return bar->m_DevState.load() == DEVSTATE_LOST && port15->m_DevState.load() == DEVSTATE_LOST; },
            40 * kTicksPerSecond))
            << Report();
        // The bar comes back and is restarted; a sensor takes the DREVAN's
        // port, and the port's object starts afresh to connect it.
        units.FillPort(1, 1, sameBar);
        units.FillPort(2, 3, sensor);
        ASSERT_TRUE(RunTimedUntil([&] { return AtRest(*bar, 0x76) && AtRest(*port15, 0x75); }, 40 * kTicksPerSecond))
            << Report();
        // The bus runs on while the card works through the syncs asked
        // meanwhile, 2 s each.
        ASSERT_TRUE(RunTimedUntil([&] { return card.Begun() >= 3; }, 100000)) << card.Begun();
        // What is still buffered goes out as the export flushes it.
        FlushAllDeviceLogs(Tables);
        systemLog_.Flush();
        slowSyncs = card.Begun();
        card.Speed();
        WaitForFileSyncs();
        synced = card.Done();
        syncThreads = card.Threads();
    }
    EXPECT_STREQ(port15->m_szDeviceName, "Sensor 15");
    EXPECT_GE(slowSyncs, 3);

    // No pass of the poll thread waited for the card, and the frames kept
    // the cadence that the ticks between them give.
    EXPECT_LT(longestPass, kPaceSlack);
    EXPECT_EQ(syncThreads.count(std::this_thread::get_id()), 0u);
    for (std::size_t i = from + 1; i < sentAt.size(); ++i) {
        const auto real = sentAt[i].frame.time - sentAt[i - 1].frame.time;
        const auto own = std::chrono::milliseconds(10 * (sentAt[i].tick - sentAt[i - 1].tick));
        ASSERT_LT(real - own, kPaceSlack) << "frame " << i << " at tick " << sentAt[i].tick;
    }

    // Each file's syncs took ever more of it, in the order written, and its
    // last one all of it; every log written reached the card.
    std::map<std::string, std::string> last;
    for (const auto& [path, text] : synced) {
        EXPECT_EQ(text.rfind(last[path], 0), 0u) << path;
        last[path] = text;
    }
    // The lines of each device's log stand in the system log in their order.
    const std::filesystem::path folder = root->HostPath("StorageCard/LogFiles");
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".csv")
            files[e.path().filename().string()] = Lines(ReadFile(e.path().string()));
    const auto systemFile =
        std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first.rfind("System_", 0) == 0; });
    ASSERT_NE(systemFile, files.end());
    std::size_t logs = 0;
    for (const auto& [name, lines] : files) {
        if (lines.size() <= 1)
            continue;  // a header alone, written before the card was slow
        ++logs;
        EXPECT_EQ(last[(folder / name).string()], ReadFile((folder / name).string())) << name;
        EXPECT_TRUE(InOrderWithin(lines, systemFile->second)) << name;
    }
    EXPECT_GE(logs, 3u);
}

}  // namespace
