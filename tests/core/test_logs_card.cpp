// The logs on a card that stops, is slow or is full: the writers never wait
// for it, the lines waiting for it are bounded, what could not be kept is
// counted and said once when the card has caught up, and every file gets its
// header before its first line whenever the card takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/logcard.h"
#include "core/logs.h"
#include "core/trace.h"
#include "platform/files.h"
#include "test_logs_support.h"
#include "tests/support/card_writes.h"

using testsupport::CountOf;

namespace {

const std::string kHeader = "Date;Time;Instance;PortId;DeviceName;RunState;MountDistance (mm);Lvl;Action\r\n";
constexpr char kNotKept[] = " log lines and ";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

class LogsCardTest : public testsupport::SystemLogFixture {
protected:
    void SetUp() override {
        SystemLogFixture::SetUp();
        device_.Init(30, deviceBuffer_, sizeof(deviceBuffer_), &valid_);
        device_.SetName("Bar", 0x76, 30);
        valid_ = 1;
    }
    void TearDown() override {
        device_.Close();
        SystemLogFixture::TearDown();
    }
    // "n;<number>;<text>" lines, as many as asked, from first on.
    void WriteNumbered(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            const std::wstring line = L"n;" + std::to_wstring(i) + L";" + std::wstring(90, L'x') + L"\r\n";
            device_.WriteLine(line.c_str());
        }
    }
    std::string DeviceFile() { return panel_.Log("Bar_30_20261213.Action.csv"); }

    uint8_t deviceBuffer_[ACTION_LOG_BUFFER_SIZE];
    std::atomic<int> valid_{0};
    CActionLog device_;
};

// The numbers of the numbered lines of a file, checked whole and rising;
// the other lines but the header are the lines-not-kept notes.
struct Numbered {
    std::vector<int> numbers;
    std::vector<std::string> notes;
    bool whole = true;
};
Numbered ReadNumbered(const std::string& text) {
    Numbered out;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("n;", 0) == 0) {
            const int n = std::stoi(lines[i].substr(2));
            out.whole = out.whole && lines[i] == "n;" + std::to_string(n) + ";" + std::string(90, 'x') &&
                        (out.numbers.empty() || n > out.numbers.back());
            out.numbers.push_back(n);
        } else {
            out.notes.push_back(lines[i]);
        }
    }
    out.whole = out.whole && !lines.empty() && lines[0] + "\r\n" == kHeader;
    return out;
}

unsigned NotKeptSaid(const std::vector<std::string>& notes) {
    unsigned sum = 0;
    for (const std::string& note : notes) {
        const std::size_t at = note.find(kNotKept);
        if (at == std::string::npos)
            continue;
        const std::size_t start = note.rfind(';', at) + 1;
        sum += static_cast<unsigned>(std::stoul(note.substr(start, at - start)));
    }
    return sum;
}

// A card that takes no write keeps no writer waiting: the lines wait in
// memory, within the file layer's bound, and those past it are counted. Once
// the card takes lines again, every line stands in its file in its order or
// was counted, and the count is said once, in the trace and the system log.
TEST_F(LogsCardTest, StoppedCardKeepsNoWriterWaitingAndCountsWhatItCouldNotKeep) {
    constexpr int kLines = 4000;  // 400 kB into each of the two logs: past the bound
    {
        testsupport::CardWrites card;
        card.Hold(std::chrono::seconds(20));
        WriteNumbered(0, 100);
        device_.Flush();
        ASSERT_TRUE(card.WaitBegun(1));
        TakeFileWorkPeakBytes();
        const auto start = std::chrono::steady_clock::now();
        WriteNumbered(100, kLines - 100);
        device_.Flush();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a writer waited";
        EXPECT_LE(TakeFileWorkPeakBytes(), FILE_WORK_BOUND_BYTES);
        EXPECT_GT(LinesNotKept(LogCardFile::Kind::Csv), 0u);
        card.Normal();
        // As the export asks; then a line more, after the card caught up.
        WaitForLogsOnCard([this] { device_.Flush(); });
        WriteNumbered(kLines, 1);
        WaitForLogsOnCard([this] { device_.Flush(); });
    }
    const Numbered device = ReadNumbered(DeviceFile());
    const Numbered system = ReadNumbered(SystemFile());
    EXPECT_TRUE(device.whole);
    EXPECT_TRUE(system.whole);
    EXPECT_TRUE(device.notes.empty());
    ASSERT_EQ(system.notes.size(), 1u) << SystemFile().substr(0, 2000);
    EXPECT_NE(system.notes[0].find(";99;0;System;;0;"), std::string::npos) << system.notes[0];
    EXPECT_EQ(device.numbers.size() + system.numbers.size() + NotKeptSaid(system.notes) +
                  LinesNotKept(LogCardFile::Kind::Csv),
              2u * (kLines + 1));
    EXPECT_EQ(device.numbers.back(), kLines);
    EXPECT_EQ(system.numbers.back(), kLines);
    EXPECT_EQ(CountOf(panel_.TraceText(), " trace lines were not kept while the storage card was slow or full]"), 1u);
}

// A full card: the file is made but its header does not fit. The lines meanwhile
// are counted as not kept; when space comes back the header comes first, then
// the lines, and the trace said the failed write once.
TEST_F(LogsCardTest, FileMadeOnAFullCardGetsItsHeaderWhenSpaceComesBack) {
    {
        testsupport::CardWrites card;
        card.Full();
        device_.Open();
        WriteNumbered(0, 10);
        device_.Flush();
        WaitForFileSyncs();
        EXPECT_TRUE(panel_.LogExists("Bar_30_20261213.Action.csv"));
        EXPECT_EQ(DeviceFile(), "");
        card.Normal();
        WriteNumbered(10, 2);
        device_.Flush();
    }
    EXPECT_EQ(DeviceFile(), kHeader + "n;10;" + std::string(90, 'x') + "\r\nn;11;" + std::string(90, 'x') + "\r\n");
    const Numbered system = ReadNumbered(SystemFile());
    EXPECT_TRUE(system.whole);
    EXPECT_EQ(system.numbers, (std::vector<int>{10, 11}));
    EXPECT_EQ(CountOf(panel_.TraceText(), "[INST=130][CLogBase::WriteFile]"), 1u);
}

}  // namespace

namespace {

// What may happen to a log's file or folder between two blocks, from outside
// the panel (a service laptop over FTP, a hand at the card).
struct Gone {
    const char* what;
    void (*make)(const std::string& dir, const std::string& file);
    bool folderBack;  // the folder is there again afterwards
};

void RemoveFile(const std::string&, const std::string& file) {
    std::filesystem::remove(file);
}
void RenameFile(const std::string&, const std::string& file) {
    std::filesystem::rename(file, file + ".old");
}
void RemoveFolderAndMakeItAgain(const std::string& dir, const std::string&) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
}
void RemoveFolder(const std::string& dir, const std::string&) {
    std::filesystem::remove_all(dir);
}
// Another card in the slot: the card's folder is a new one, with a log folder.
void ChangeCard(const std::string& dir, const std::string&) {
    const std::filesystem::path card = std::filesystem::path(dir).parent_path();
    std::filesystem::rename(card, card.string() + ".first");
    std::filesystem::create_directories(dir);
}

const Gone kGone[] = {
    {"file removed", &RemoveFile, true},
    {"file renamed", &RenameFile, true},
    {"folder removed and made again", &RemoveFolderAndMakeItAgain, true},
    {"folder removed", &RemoveFolder, false},
    {"card changed", &ChangeCard, true},
};

// A log whose file is gone between two blocks makes it again at its next
// block, with its header, and says so once: every line handed to it after
// the change stands in the new file, the device's log and the system log
// alike, whichever of them was gone.
TEST_F(LogsCardTest, AFileThatIsGoneIsMadeAgainWithItsHeaderAtItsNextBlock) {
    const std::string dir = panel_.LogDir();
    struct Whose {
        const char* what;
        std::string name;
        const char* traced;
    };
    const Whose whose[] = {
        {"system log", "System_20261213.Action.csv", "[INST=199][CLogBase::WriteNow][System][20261213]"},
        {"device log", "Bar_30_20261213.Action.csv", "[INST=130][CLogBase::WriteNow][Bar_30][20261213]"},
    };
    int round = 0;
    for (const Gone& gone : kGone) {
        for (const Whose& w : whose) {
            SCOPED_TRACE(std::string(gone.what) + ", " + w.what);
            WriteNumbered(0, 10);
            device_.Flush();
            WaitForFileSyncs();
            ASSERT_EQ(ReadNumbered(panel_.Log(w.name)).numbers.size(), 10u);
            gone.make(dir, dir + "/" + w.name);
            const std::string marker = "[round " + std::to_string(++round) + "]";
            Trace("%s", marker.c_str());
            WriteNumbered(10, 5);
            device_.Flush();
            const Numbered again = ReadNumbered(panel_.Log(w.name));
            EXPECT_TRUE(again.whole) << panel_.Log(w.name);
            EXPECT_EQ(again.numbers, (std::vector<int>{10, 11, 12, 13, 14}));
            // The next block goes on in the same file.
            WriteNumbered(15, 1);
            device_.Flush();
            EXPECT_EQ(ReadNumbered(panel_.Log(w.name)).numbers.back(), 15);
            // Said once, after the marker; a trace file that went with the
            // folder was made again too, beginning with its header.
            panel_.TraceText();  // a line the trace's own block traced comes with the next one
            const std::string traced = panel_.TraceText();
            ASSERT_NE(traced.find(marker), std::string::npos) << traced;
            const std::string after = traced.substr(traced.find(marker));
            EXPECT_EQ(CountOf(after, w.traced), 1u) << after;
            if (gone.make != &RemoveFile && gone.make != &RenameFile) {
                EXPECT_EQ(CountOf(after, "[Trace][FILE_GONE]"), 1u) << after;
                EXPECT_EQ(traced.find("\r\n"), 0u);
                EXPECT_NE(traced.find(": [Ostrel HMI Version: "), std::string::npos);
                EXPECT_LT(traced.find(": [Ostrel HMI Version: "), traced.find(marker));
            }
            // Both files begin again for the next case.
            std::filesystem::remove_all(std::filesystem::path(dir).parent_path().string() + ".first");
            if (!gone.folderBack || !std::filesystem::exists(dir))
                std::filesystem::create_directories(dir);
            std::filesystem::remove(dir + "/System_20261213.Action.csv");
            std::filesystem::remove(dir + "/Bar_30_20261213.Action.csv");
            std::filesystem::remove(dir + "/" + w.name + ".old");
            device_.Close();
            system_.Close();
            WaitForFileSyncs();
            system_.Open();
            device_.Open();
        }
    }
}

}  // namespace

namespace {

// The end of a run on a card that takes nothing: what did not reach it is
// said on the standard error, and the next start's trace says it once.
TEST_F(LogsCardTest, WhatTheEndCouldNotPutOnTheCardIsSaidAndTracedByTheNextStart) {
    std::string err;
    {
        testsupport::CardWrites card;
        card.Hold(std::chrono::seconds(30));
        WriteNumbered(0, 100);
        device_.Flush();
        ASSERT_TRUE(card.WaitBegun(1));
        WriteNumbered(100, 3);  // in the buffers until the end
        ::testing::internal::CaptureStderr();
        FinishLogsOnCard();
        err = ::testing::internal::GetCapturedStderr();
        card.Normal();
    }
    SetEndingForCard(false);
    EXPECT_NE(err.find("Ostrel: "), std::string::npos) << err;
    EXPECT_NE(err.find(" did not reach the storage card before the end"), std::string::npos) << err;
    EXPECT_EQ(err.find("Ostrel: 0 log lines"), std::string::npos) << err;
    TakeLinesNotKept(LogCardFile::Kind::Csv);
    TakeLinesNotKept(LogCardFile::Kind::Trace);
    // The next start.
    TraceLinesNotKeptByLastRun();
    TraceLinesNotKeptByLastRun();
    const std::string traced = panel_.TraceText();
    EXPECT_EQ(CountOf(traced, "[CLogBase][LAST_RUN]["), 1u) << traced;
    EXPECT_NE(traced.find(" did not reach the storage card before the end]"), std::string::npos) << traced;
}

}  // namespace
