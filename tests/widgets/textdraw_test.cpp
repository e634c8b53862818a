/*
 * Checks the splitting of a caption into two lines and the drawing of shadowed text. The wrapping
 * tests compare both output lines and the result, which is 1 when the text was split and 0 when it
 * stays whole. The drawing tests read two things: the records a hook receives, shadow first and
 * text second, and the pixels left in a memory DC.
 */
#include "widgets/textdraw.h"

#include <gtest/gtest.h>

#include <vector>

#include "widget_fixture.h"

namespace {

TEST(WrapText, Table) {
    struct Case {
        const wchar_t* text;
        int limit;
        const wchar_t* line1;
        const wchar_t* line2;
        int result;
    };
    // Reaching the limit already splits: 20 characters at limit 20 give two lines, 19 stay whole.
    // A single word stays whole past the limit, and a second line that cannot take the remaining
    // words ends in three dots.
    const Case cases[] = {
        // 22 characters: a 9-letter word, a blank, a 12-letter word.
        {L"Parameter Calibration", 20, L"Parameter", L"Calibration", 1},
        {L"Alarm output delayed", 20, L"Alarm output", L"delayed", 1},  // exactly 20: split
        {L"Alarm output delay", 20, L"Alarm output delay", L"", 0},     // 18: whole
        {L"Nineteen characters", 20, L"Nineteen characters", L"", 0},
        {L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", 20, L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", L"", 0},
        {L"one two three four five six seven eight", 10, L"one two", L"three...", 1},
        {L"", 20, L"", L"", 0},
        {L"aaaa bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 10, L"aaaa", L"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 1},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so an empty expected line proves that WrapText cleared it.
        CString l1 = L"x", l2 = L"y";
        EXPECT_EQ(WrapText(c.text, c.limit, &l1, &l2), c.result) << c.text;
        EXPECT_EQ(l1, c.line1) << c.text;
        EXPECT_EQ(l2, c.line2) << c.text;
    }
}

TEST(WrapText, LongTextIsCutTo255) {
    std::wstring text(300, L'a');
    CString l1, l2;
    EXPECT_EQ(WrapText(text.c_str(), 20, &l1, &l2), 0);
    EXPECT_EQ(l1.GetLength(), 255);
}

// The hook captures this object, so the destructor removes it before the vector goes.
struct Log {
    std::vector<TextDrawRecord> records;
    Log() {
        SetTextDrawHook([this](const TextDrawRecord& r) { records.push_back(r); });
    }
    ~Log() { SetTextDrawHook(nullptr); }
};

TEST(DrawText, ShadowThenTextInColour) {
    TestDC d(200, 40);
    d.Fill(0);
    Log log;
    // COLORREF keeps red in the low byte, so 0x0000FF is red.
    DrawText(d.dc, 10, 5, 22, L"Run", 1, 0x0000FF);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].x, 11);
    EXPECT_EQ(log.records[0].y, 6);
    EXPECT_EQ(log.records[0].color, GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(log.records[1].x, 10);
    EXPECT_EQ(log.records[1].color, 0x0000FFu);
    EXPECT_EQ(log.records[1].height, 22);
    EXPECT_EQ(log.records[1].weight, FW_BOLD);
    int red = 0, grey = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF c = GetPixel(d.dc, x, y);
            red += c == 0x0000FF;
            grey += c == GetSysColor(COLOR_BTNSHADOW);
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(grey, 5) << "the shadow shows below and right of the text";
    EXPECT_EQ(GetBkMode(d.dc), OPAQUE) << "state restored";
}

TEST(DrawText, WeightsAndVariants) {
    TestDC d(100, 30);
    Log log;
    DrawText(d.dc, 0, 0, 18, L"a", 5, 0);
    DrawTextNormal(d.dc, 0, 0, 18, L"a", 0);
    DrawTextWhite(d.dc, 0, 0, 18, L"a");
    DrawTextBlue(d.dc, 0, 0, 18, L"a");
    // Four calls give two records each: the odd indices are the texts, the even ones their
    // shadows.
    ASSERT_EQ(log.records.size(), 8u);
    EXPECT_EQ(log.records[1].weight, FW_BOLD);
    EXPECT_EQ(log.records[3].weight, FW_NORMAL);
    EXPECT_EQ(log.records[5].color, 0xFFFFFFu);
    EXPECT_EQ(log.records[7].color, 0xFF0000u);
}

TEST(DrawText, EmptyTextDrawsNothing) {
    TestDC d(50, 30);
    d.Fill(0x123456);
    Log log;
    DrawText(d.dc, 5, 5, 18, L"", 1, 0xFFFFFF);
    EXPECT_TRUE(log.records.empty());
    for (auto p : d.bmp->surface.Pixels())
        ASSERT_EQ(PixelToColor(p), 0x123456u);
}

}  // namespace
