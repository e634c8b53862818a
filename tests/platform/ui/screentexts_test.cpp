// The texts the screen shows, followed from where they were drawn: a text
// composed in a memory bitmap and copied onto a window, a text clipped to a
// rectangle too narrow for it, a text painted over, a text behind another
// window, and a keyed picture drawn whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

// Paints its texts the ways the panel's controls do.
class Board : public CWnd {
public:
    void OnPaint() {
        CPaintDC dc(this);
        RECT all;
        GetClientRect(&all);
        dc.FillSolidRect(&all, RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        // Composed off the screen, then copied whole.
        CDC mem;
        mem.CreateCompatibleDC(&dc);
        CBitmap bmp;
        bmp.CreateCompatibleBitmap(&dc, 200, 40);
        CBitmap* old = mem.SelectObject(&bmp);
        RECT face{0, 0, 200, 40};
        mem.FillSolidRect(&face, RGB(255, 255, 255));
        mem.SetBkMode(TRANSPARENT);
        mem.TextOut(5, 5, L"Composed");
        dc.BitBlt(10, 10, 200, 40, &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
        // Too long for its rectangle.
        RECT narrow{10, 60, 40, 90};
        dc.DrawText(L"Far too long", -1, &narrow, DT_SINGLELINE | DT_LEFT);
        // Drawn, then painted over.
        dc.TextOut(10, 100, L"Gone");
        RECT over{0, 95, 100, 125};
        dc.FillSolidRect(&over, RGB(255, 255, 255));
        // At the right edge, behind the window on top.
        dc.TextOut(300, 150, L"Hidden");
        // A keyed picture drawn whole: a dot in a frame of the key colour.
        HDC pic = ::CreateCompatibleDC(dc.m_hDC);
        HBITMAP dot = DotPicture();
        HGDIOBJ was = ::SelectObject(pic, dot);
        ::TransparentBlt(dc.m_hDC, 250, 10, 20, 20, pic, 0, 0, 20, 20, RGB(255, 0, 255));
        ::SelectObject(pic, was);
        ::DeleteObject(dot);
        ::DeleteDC(pic);
    }
    // A 20 x 20 picture as a picture file holds it: magenta around a black
    // 10 x 10 dot.
    static HBITMAP DotPicture() {
        const int w = 20, h = 20, row = w * 3;
        std::vector<unsigned char> bmp(54 + static_cast<std::size_t>(row) * h);
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put32(2, static_cast<std::uint32_t>(bmp.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, w);
        put32(22, h);
        bmp[26] = 1;
        bmp[28] = 24;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool ink = x >= 5 && x < 15 && y >= 5 && y < 15;
                unsigned char* p = &bmp[54 + static_cast<std::size_t>(y) * row + x * 3];
                p[0] = ink ? 0 : 255;  // blue, green, red
                p[1] = 0;
                p[2] = ink ? 0 : 255;
            }
        return ::CreateBitmapFromBmp(bmp.data(), bmp.size());
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Board, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

const ui::ScreenMark* Find(const std::vector<ui::ScreenMark>& marks, const std::wstring& text) {
    for (const auto& m : marks)
        if (!m.picture && m.text == text)
            return &m;
    return nullptr;
}

struct ScreenTexts : ManualClockTest {
    void SetUp() override { ui::KeepScreenTexts(true); }
    void TearDown() override { ui::KeepScreenTexts(false); }
};

TEST_F(ScreenTexts, FollowsEachTextToWhereTheScreenShowsIt) {
    Board board;
    ASSERT_TRUE(board.CreateEx(0, L"", L"Board", WS_POPUP | WS_VISIBLE, RECT{100, 50, 500, 250}, nullptr, 0));
    Board cover;
    ASSERT_TRUE(cover.CreateEx(0, L"", L"Cover", WS_POPUP | WS_VISIBLE, RECT{380, 180, 600, 300}, nullptr, 0));
    ui::PumpPending();
    const auto marks = ui::ScreenMarks();

    const ui::ScreenMark* composed = Find(marks, L"Composed");
    ASSERT_NE(composed, nullptr);
    EXPECT_EQ(composed->box.left, 100 + 10 + 5);
    EXPECT_EQ(composed->box.top, 50 + 10 + 5);
    EXPECT_GT(composed->box.right - composed->box.left, 40);
    // Its area is the bitmap it was composed in, where it lies on the screen.
    EXPECT_EQ(composed->area.left, 110);
    EXPECT_EQ(composed->area.top, 60);
    EXPECT_EQ(composed->area.right, 310);
    EXPECT_EQ(composed->area.bottom, 100);
    EXPECT_EQ(composed->color, RGB(0, 0, 0));

    const ui::ScreenMark* cut = Find(marks, L"Far too long");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->area.left, 110);
    EXPECT_EQ(cut->area.right, 140);
    EXPECT_GT(cut->box.right, cut->area.right);

    EXPECT_EQ(Find(marks, L"Gone"), nullptr);
    // The board's text under the cover is not shown; the cover's own are.
    for (const auto& m : marks)
        EXPECT_FALSE(m.text == L"Hidden" && m.box.left == 400) << "behind the cover";
    const ui::ScreenMark* onCover = Find(marks, L"Composed");
    int composedTexts = 0;
    for (const auto& m : marks)
        composedTexts += m.text == L"Composed";
    EXPECT_EQ(composedTexts, 2) << onCover->box.left;

    // The picture's box bounds its drawn pixels, not the key colour around them.
    bool dot = false;
    for (const auto& m : marks)
        dot = dot || (m.picture && m.box.left == 355 && m.box.top == 65 && m.box.right == 365 && m.box.bottom == 75);
    EXPECT_TRUE(dot);
    cover.DestroyWindow();
    board.DestroyWindow();
}

}  // namespace
