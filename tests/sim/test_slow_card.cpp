// The bus keeps its pace while the storage card is slow: every sync of the
// card takes 2 s while devices are lost and found again, and the poll
// thread, which writes and flushes the logs of the devices it loses and
// finds, never waits for the card; the logs still reach it whole and in
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/logcard.h"
#include "core/logs.h"
#include "delivered_texts.h"
#include "device/deviceparts.h"
#include "device/logexport.h"
#include "device/paramfiles.h"
#include "test_recovery_fixture.h"
#include "tests/support/card_syncs.h"
#include "tests/support/card_writes.h"
#include "tests/support/emulation.h"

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
// Under user emulation (qemu-user) the poll thread runs several times
// slower too, as in a sanitizer build.
std::chrono::nanoseconds PaceSlack() {
    return testsupport::UnderUserEmulation() ? std::chrono::nanoseconds(600ms) : std::chrono::nanoseconds(kPaceSlack);
}
// A gap between two frames also holds whatever else the machine ran between
// them (the tests run side by side, on two processors in CI): it may run
// further beyond its ticks, still far below the card's 2 s, and the longest
// gap is printed beside the pace's own slack.
constexpr auto kGapSlack = 3 * kPaceSlack;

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
    return DeviceParts::Identity(d).m_nPID.load() == pid && Connected(d) &&
           DeviceParts::LinkState(d).m_ThreadState.load() == THREAD_STATE_CHECK_NEW_COMMAND;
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

    // The frames sent from index `from` on kept the cadence that the ticks
    // between them give.
    void ExpectCadenceSince(std::size_t from) {
        std::chrono::steady_clock::duration longest{};
        for (std::size_t i = from + 1; i < sentAt.size(); ++i) {
            const auto real = sentAt[i].frame.time - sentAt[i - 1].frame.time;
            const auto own = std::chrono::milliseconds(10 * (sentAt[i].tick - sentAt[i - 1].tick));
            longest = std::max(longest, real - own);
            ASSERT_LT(real - own, kGapSlack) << "frame " << i << " at tick " << sentAt[i].tick;
        }
        std::printf("[ slow card ] the longest gap between frames ran %.0f ms beyond its ticks (pace slack %lld ms)\n",
                    std::chrono::duration<double, std::milli>(longest).count(),
                    static_cast<long long>(std::chrono::milliseconds(kPaceSlack).count()));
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
            [&] {
                return DeviceParts::Status(*bar).m_DevState.load() == DEVSTATE_LOST &&
                       DeviceParts::Status(*port15).m_DevState.load() == DEVSTATE_LOST;
            },
            40 * kTicksPerSecond))
            << Report();
        // The bar comes back and is restarted; a sensor takes the DREVAN's
        // port, and the port's object starts afresh to connect it. The
        // sensor's look at its parameter file waits for the card's sync
        // in progress (2 s of real time, more ticks than the others need).
        units.FillPort(1, 1, sameBar);
        units.FillPort(2, 3, sensor);
        ASSERT_TRUE(RunTimedUntil([&] { return AtRest(*bar, 0x76) && AtRest(*port15, 0x75); }, 400 * kTicksPerSecond))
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
    EXPECT_STREQ(DeviceParts::Identity(*port15).m_szDeviceName, "Sensor 15");
    EXPECT_GE(slowSyncs, 3);

    // No pass of the poll thread waited for the card, and the frames kept
    // the cadence that the ticks between them give.
    EXPECT_LT(longestPass, PaceSlack());
    EXPECT_EQ(syncThreads.count(std::this_thread::get_id()), 0u);
    ExpectCadenceSince(from);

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

// A device found while the card's every call blocks: the look at its
// parameter file waits for the card on the file layer's thread, the device
// waits for the answer in its own state, and the other devices keep the
// bus's pace meanwhile; once the card answers, the file is read and its
// restore is offered.
TEST_F(SlowCardTest, ADeviceFoundWhileTheCardBlocksWaitsForItsFileWhileTheOthersKeepTheirPace) {
    ASSERT_TRUE(ConnectAll()) << Report();
    CZTDevice* port15 = FindPortDeviceByUnit(15);
    sim::SimDevice sensor;
    sensor.pid = 0x75;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 15";
    std::vector<ParamRecord> records(PARAM_RECORDS_PER_DEVICE);
    ASSERT_TRUE(WriteParamFile(ParamFilePath(0x75, 15, false), {"V1.0.3", "Sensor 15", 0, records.data()}));
    const auto state = [&] { return DeviceParts::LinkState(*port15).m_ThreadState.load(); };
    {
        testsupport::CardWrites card;
        card.ReadsToo();
        card.Hold(10s);
        units.EmptyPort(2, 3);
        ASSERT_TRUE(RunTimedUntil([&] { return DeviceParts::Status(*port15).m_DevState.load() == DEVSTATE_LOST; },
                                  40 * kTicksPerSecond))
            << Report();
        ASSERT_TRUE(card.WaitBegun(1));  // the lost device's lines wait for the card
        units.FillPort(2, 3, sensor);
        ASSERT_TRUE(RunTimedUntil([&] { return state() == THREAD_STATE_SET_SYSTEM_IDENT; }, 40 * kTicksPerSecond))
            << Report();
        // Three seconds of the bus: the new device waits, the others are polled.
        const std::size_t from = sentAt.size();
        longestPass = {};
        RunTimedUntil([] { return false; }, 3 * kTicksPerSecond);
        EXPECT_EQ(state(), THREAD_STATE_SET_SYSTEM_IDENT);
        EXPECT_LT(longestPass, kPaceSlack) << "a pass of the poll thread waited for the card";
        std::set<uint8_t> polled;
        for (std::size_t i = from; i < sentAt.size(); ++i)
            if (!sentAt[i].frame.belIo)
                polled.insert(sentAt[i].frame.Unit());
        EXPECT_GE(polled.size(), 3u) << "the other devices were not polled";
        EXPECT_EQ(polled.count(15), 0u);
        ExpectCadenceSince(from);
        card.Normal();
        ASSERT_TRUE(
            RunTimedUntil([&] { return state() == THREAD_STATE_POPUP_WND_WAIT4USER_REPLY; }, 40 * kTicksPerSecond))
            << Report() << state();
    }
    EXPECT_EQ(TestPopupRequests().RestoreFromFilePopupRequest.load(), 1);
    EXPECT_STREQ(DeviceParts::Identity(*port15).m_szDeviceName, "Sensor 15");
}

// A whole installation of 30 devices on the backplane and four boxes whose
// alarms all come and go every 3 s, on a card whose writes stop for 2 s and
// then take 2 kB a second.
class SlowCardInstallationTest : public SlowCardTest {
protected:
    void SetUp() override {
        SlowCardTest::SetUp();
        units.AddMainUnit(3, "Box 3");
        units.AddMainUnit(4, "Box 4");
        for (uint8_t main = 0; main < 5; ++main)
            for (int port = 1; port <= 6; ++port) {
                sim::SimDevice dev;
                dev.pid = port % 2 ? PID_SENSOR : PID_BAR;
                dev.unit = static_cast<uint8_t>(main * 6 + port);
                dev.name = "Device " + std::to_string(dev.unit);
                dev.status = 0x02;
                units.FillPort(main, port, dev);
            }
    }
    bool AllConnected() {
        for (const CZTDeviceBackplane& m : MainDevices)
            if (!Connected(m))
                return false;
        for (const CZTDevice& d : PortDevices)
            if (!Connected(d))
                return false;
        return TestProgram().Run.SystemReady.load() != 0;
    }
    void SetAlarms(bool on) {
        for (CZTDevice& d : PortDevices) {
            const uint8_t unit = DeviceParts::Identity(d).m_nUnit.load();
            script.Change(DeviceParts::Identity(d).m_nPID.load(), unit, [on](sim::SimDevice& dev) {
                dev.status = static_cast<uint8_t>(on ? (dev.status | 0x08) : (dev.status & ~0x08));
                dev.alarmMask = on ? 0x1u : 0u;
            });
        }
    }
    template <class Fn> void ForEachDevice(Fn fn) {
        for (CZTDeviceBackplane& m : MainDevices)
            fn(static_cast<CZTDevice&>(m));
        for (CZTDevice& d : PortDevices)
            fn(d);
    }
    void FlushAll() {
        WaitForLogsOnCard([this] { FlushAllDeviceLogs(Tables); });
    }
    // The CSV files of the log folder with their lines (the header first).
    std::map<std::string, std::vector<std::string>> CsvFiles() {
        WaitForFileSyncs();
        std::map<std::string, std::vector<std::string>> files;
        for (const auto& e : std::filesystem::directory_iterator(root->HostPath("StorageCard/LogFiles")))
            if (e.path().extension() == ".csv")
                files[e.path().filename().string()] = Lines(ReadFile(e.path().string()));
        return files;
    }
};

// The bus keeps its cadence, nothing is lost, every line the devices logged
// reaches its file in order or is counted as not kept, and the lines waiting
// for the card stay within the bound. Four minutes of the bus run in a few
// seconds: the card takes far less than the logs give it meanwhile.
TEST_F(SlowCardInstallationTest, BusKeepsItsCadenceAndEveryLineIsKeptInOrderOrCounted) {
    constexpr int kPhaseTicks = 240 * kTicksPerSecond;
    ASSERT_TRUE(RunUntil([this] { return AllConnected(); }, 60 * kTicksPerSecond)) << Report();
    FlushAll();
    TakeLinesNotKept(LogCardFile::Kind::Csv);
    TakeLinesNotKept(LogCardFile::Kind::Trace);
    TestProgram().Lost.SeenLostBackplaneMask = 0;
    TestProgram().Lost.SeenLostExtBoxMask = 0;
    TestProgram().Lost.SeenLostDeviceMask = 0;
    const auto before = CsvFiles();
    std::map<CZTDevice*, int> lastIndex;
    std::map<CZTDevice*, std::size_t> events;  // the lines each device logged since
    ForEachDevice([&](CZTDevice& d) {
        EXPECT_TRUE(d.ActionLog().IsOpen()) << DeviceParts::Identity(d).m_nInstance;
        lastIndex[&d] = d.ActionLog().GetRecentIndex();
    });

    const std::size_t from = sentAt.size();
    std::set<std::thread::id> writers;
    std::size_t peak = 0;
    {
        testsupport::CardWrites card;
        card.Hold(std::chrono::seconds(10));
        TakeFileWorkPeakBytes();
        const auto start = std::chrono::steady_clock::now();
        bool slow = false;
        bool alarms = false;
        for (int tick = 0; tick < kPhaseTicks; ++tick) {
            if (tick % (3 * kTicksPerSecond) == 0)
                SetAlarms(alarms = !alarms);
            const auto passStart = std::chrono::steady_clock::now();
            Pass();
            longestPass = std::max(longestPass, std::chrono::steady_clock::now() - passStart);
            ForEachDevice([&](CZTDevice& d) {
                const int index = d.ActionLog().GetRecentIndex();
                events[&d] += static_cast<std::size_t>((index - lastIndex[&d] + LOG_RECENT_LINES) % LOG_RECENT_LINES);
                lastIndex[&d] = index;
            });
            if (!slow && std::chrono::steady_clock::now() - start >= 2s) {
                card.Slow(2048);  // the held write goes on, at the card's new pace
                slow = true;
            }
        }
        // The poll thread ran while the card took its writes.
        EXPECT_TRUE(card.WaitBegun(1));
        peak = TakeFileWorkPeakBytes();
        writers = card.Threads();
        card.Normal();
        // The export's flush: then one more line after the card caught up.
        FlushAll();
        PortDevices[0].AddEvent(EVENT_WRN, L"after the slow card");
        events[&PortDevices[0]] += 1;
        FlushAll();
    }

    EXPECT_LT(longestPass, PaceSlack());
    EXPECT_EQ(writers.count(std::this_thread::get_id()), 0u);
    ExpectCadenceSince(from);
    EXPECT_TRUE(AllConnected()) << Report();
    EXPECT_EQ(TestProgram().Lost.SeenLostBackplaneMask.load(), 0u);
    EXPECT_EQ(TestProgram().Lost.SeenLostExtBoxMask.load(), 0u);
    EXPECT_EQ(TestProgram().Lost.SeenLostDeviceMask.load(), 0u);
    EXPECT_LE(peak, FILE_WORK_BOUND_BYTES);

    // Every line the devices logged since: in its device's file and in the
    // system log, or counted, and said once the card caught up.
    std::size_t logged = 0;
    for (const auto& [device, n] : events)
        logged += n;
    EXPECT_GE(logged, 30u * (kPhaseTicks / (6 * kTicksPerSecond) - 1));  // every device's alarm came again and again
    std::size_t kept = 0;
    std::size_t said = 0;
    for (const auto& [name, lines] : CsvFiles()) {
        const auto old = before.find(name);
        const std::size_t first = old == before.end() ? 1 : old->second.size();
        ASSERT_GE(lines.size(), first) << name;
        std::string last;
        for (std::size_t i = first; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            ASSERT_EQ(std::count(line.begin(), line.end(), ';'), 8) << name << ": " << line;
            const std::string stamp = line.substr(0, line.find(';', line.find(';') + 1));
            EXPECT_GE(stamp, last) << name << ": " << line;  // one day: the time field orders
            last = stamp;
            const std::size_t note = line.find(" log lines and ");
            if (note != std::string::npos)
                said += std::stoul(line.substr(line.rfind(';', note) + 1));
            else
                ++kept;
        }
    }
    EXPECT_EQ(kept + said + LinesNotKept(LogCardFile::Kind::Csv), 2 * logged)
        << "kept " << kept << " said " << said << " logged " << logged;
    std::printf("[ slow card ] %zu lines logged, %zu kept, %zu not kept; at most %zu bytes waited (bound %zu)\n",
                2 * logged, kept, said, peak, FILE_WORK_BOUND_BYTES);
}

}  // namespace
