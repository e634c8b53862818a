// Information rows composed while the poll thread stores replies: the
// readings of the bar's current pair and peak pair and of the sensor's
// average peaks are whole values a reply stored, never falling between passes.
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/ccom.h"
#include "device/deviceparts.h"
#include "device/frames.h"
#include "page_fixture.h"

namespace {

constexpr int ROUNDS = 1200;

// The reply with 20 data bytes, as the device sends it to the panel.
void Interpret(CZTDevice& dev, uint8_t command, const std::array<uint8_t, QLX_DATA_SIZE>& data) {
    DeviceParts::LinkState(dev).m_TxFrame = QlxFrame{};
    DeviceParts::LinkState(dev).m_TxFrame[QLX_POS_CMD] = command;
    std::array<uint8_t, QLX_BLOCK_SIZE> block{};
    block[2] = command;
    std::copy(data.begin(), data.end(), block.begin() + 3);
    QlxFrame f{};
    BuildQlxFrameFrom(DeviceParts::Identity(dev).m_nPID.load(), PID_PANEL, block, f);
    dev.Link().Wire.QlxRxFrame.Store(f);
    dev.InterpretRxQlxMsg();
}

void PutBE16(std::array<uint8_t, QLX_DATA_SIZE>& d, std::size_t at, int v) {
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
}

// Round k of the bar: both sides' currents k. Of the sensor: the average
// (raw x 4 / 100) +k in odd rounds, -k in even ones, so both peaks grow.
void BarRound(CZTDevice& dev, int k) {
    std::array<uint8_t, QLX_DATA_SIZE> d{};
    PutBE16(d, 2, k);
    PutBE16(d, 12, 25 * k);
    Interpret(dev, QLX_MSGID_GET_MEASURED_DATA_NEG, d);
    Interpret(dev, QLX_MSGID_GET_MEASURED_DATA_POS, d);
}
void SensorRound(CZTDevice& dev, int k) {
    std::array<uint8_t, QLX_DATA_SIZE> d{};
    d[0] = 0x01;
    PutBE16(d, 18, (k % 2 ? k : -k) * 25);
    Interpret(dev, QLX_MSGID_GET_SENSOR_DATA0_7, d);
}

// The number of a cell after its one-character sign (up to the unit), in
// tenths when it has a decimal character; -1 when the cell is not such a
// number.
long CellNumber(const CString& cell, wchar_t lead) {
    std::wstring s = cell.GetString();
    s = s.substr(0, s.find(L' '));
    if (s.size() < 2 || s[0] != lead)
        return -1;
    s.erase(0, 1);
    long n = 0;
    for (wchar_t c : s) {
        if (c == L',' || c == L'.')
            continue;
        if (c < L'0' || c > L'9')
            return -1;
        n = n * 10 + (c - L'0');
    }
    return n;
}

struct RowCase {
    const char* name;
    std::function<CZTDevice&()> device;
    void (*round)(CZTDevice&, int);
    uint32_t qid;
    bool difference;  // the maximum cell holds "(", maximum - minimum and the unit
};

TEST_F(PageTest, RowsComposedWhileRepliesArriveShowStoredReadings) {
    const RowCase cases[] = {
        {"bar current pair", [this]() -> CZTDevice& { return Bar(); }, &BarRound, 46, true},
        {"bar web-voltage peaks", [this]() -> CZTDevice& { return Bar(); }, &BarRound, 44, false},
        {"sensor average peaks", [this]() -> CZTDevice& { return Sensor(); }, &SensorRound, 40, false},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        CZTDevice& dev = c.device();
        const ParamRecord* rec = dev.GetParamByQid(c.qid);
        ASSERT_NE(rec, nullptr);
        dev.EditRecord(*rec, [](ParamRecord& r) { r.VALUE_MIN = r.VALUE_MAX = 0; });
        DeviceParts::Measured(dev).m_Snapshot = MeasuredSnapshot{};
        for (int i = 0; i < SENSOR_VALUE_COUNT; ++i)
            DeviceParts::Measured(dev).m_SensorValuesMax[i] = DeviceParts::Measured(dev).m_SensorValuesMin[i] = 0;
        std::atomic<bool> done{false};
        std::thread poll([&] {
            for (int k = 1; k <= ROUNDS; ++k)
                c.round(dev, k);
            done.store(true, std::memory_order_release);
        });
        long lastMin = 0;
        long lastMax = 0;
        bool failed = false;
        while (!failed && !done.load(std::memory_order_acquire)) {
            ParamRowTexts t;
            const bool composed = ComposeParamRow(dev, *rec, t);
            const long lo = CellNumber(t.value, L'-');
            const long hi = CellNumber(t.minimum, L'+');
            bool good = composed && lo >= lastMin && lo <= ROUNDS && hi >= lastMax && hi <= ROUNDS;
            if (c.difference) {
                const std::wstring diff = t.maximum.GetString();
                good = good && diff.substr(0, diff.find(L' ')) == L"(" + std::to_wstring(hi - lo);
            }
            EXPECT_TRUE(good) << CString(t.value + L" " + t.minimum + L" " + t.maximum).GetString() << " after "
                              << lastMin << " " << lastMax;
            failed = !good;
            lastMin = lo;
            lastMax = hi;
        }
        poll.join();
    }
}

// A text record rewritten by value replies while its Information row is
// drawn: the row shows one whole text, never a mix of two.
TEST_F(PageTest, TextRowDrawnWhileRepliesArriveShowsOneWholeText) {
    CZTDevice& dev = Bar();
    const ParamRecord* rec = dev.GetParamByQid(1);
    ASSERT_NE(rec, nullptr);
    dev.EditRecord(*rec, [](ParamRecord& r) { r.NR_OF_ELEM = PARAM_TEXT_MAX; });
    const std::string texts[] = {"Line A", "A much longer line"};
    std::atomic<bool> done{false};
    std::thread poll([&] {
        for (int k = 0; k < ROUNDS; ++k) {
            std::array<uint8_t, QLX_DATA_SIZE> d{};
            d[1] = rec->INDEX;
            const std::string& t = texts[k % 2];
            std::copy(t.begin(), t.end(), d.begin() + 2);
            Interpret(dev, QLX_MSGID_GET_PARAM, d);
        }
        done.store(true, std::memory_order_release);
    });
    const ParamRecord* rows[PAGE_ROWS] = {rec};
    // The value cell: the text with the cell's trailing blanks.
    auto shows = [](const std::vector<TextDrawRecord>& log, const std::string& text) {
        for (const TextDrawRecord& r : log) {
            std::wstring cell = r.text;
            cell.erase(cell.find_last_not_of(L' ') + 1);
            if (cell == std::wstring(text.begin(), text.end()))
                return true;
        }
        return false;
    };
    bool mixed = false;
    while (!mixed && !done.load(std::memory_order_acquire)) {
        ui::ClearTextLog();
        PageDC page;
        DrawInfoRows(page.dc, dev, rows);
        const std::vector<TextDrawRecord> log = Drawn();
        mixed = !shows(log, texts[0]) && !shows(log, texts[1]) && !shows(log, "Bar line 1");
    }
    poll.join();
    EXPECT_FALSE(mixed);
}

}  // namespace
