// Built-in controls: fonts per control, check boxes and radio buttons,
// characters typed from key-downs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

// A plain top-level window that records the characters it is sent.
class Sheet : public CWnd {
public:
    std::wstring typed;
    std::vector<int> clicked;
    // Returning 0 tells the sender the message was handled. Control characters are appended like
    // any other, so a backspace adds \b and doesn't erase the previous character.
    LRESULT OnChar(WPARAM c, LPARAM) {
        typed += static_cast<wchar_t>(c);
        return 0;
    }
    void OnClicked(UINT id) { clicked.push_back(static_cast<int>(id)); }
    DECLARE_MESSAGE_MAP()
};

// Only ids 300 to 399 reach OnClicked. A control whose clicks a test counts needs an id in that
// range; the ids 201 to 204 used elsewhere fall outside it.
BEGIN_MESSAGE_MAP(Sheet, CWnd)
ON_MESSAGE(WM_CHAR, OnChar)
ON_CONTROL_RANGE(BN_CLICKED, 300, 399, OnClicked)
END_MESSAGE_MAP()

struct SheetFixture : ManualClockTest {
    Sheet sheet;
    void SetUp() override {
        // The log is switched on and emptied before the window exists, so it holds only text drawn
        // during the current test.
        ui::KeepTextLog(true);
        ui::ClearTextLog();
        ASSERT_TRUE(sheet.CreateEx(0, L"", L"Sheet", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
        ui::PumpPending();
    }
    // Destroying the sheet also destroys the child controls a test has left open, because Make
    // parents them all to it.
    void TearDown() override {
        sheet.DestroyWindow();
        ui::KeepTextLog(false);
    }
    // Creates a child of the sheet and pumps before returning, so its first paint has already
    // happened. The RECT is turned into position and size: {400, 10, 700, 70} becomes 300 by 60 at
    // (400, 10). The sheet is a popup at the screen origin, so the same rectangle can be used on
    // the composed frame.
    HWND Make(LPCTSTR cls, LPCTSTR text, DWORD style, RECT r, int id) {
        HWND h = ::CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, sheet.m_hWnd, id, nullptr);
        ui::PumpPending();
        return h;
    }
    // Screen rows of a rectangle that hold pixels of colour c.
    static int InkRows(const Surface& f, RECT r, std::uint32_t c) {
        int rows = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            bool ink = false;
            // The scan of a row stops at its first match, so a row counts once however many pixels
            // match. Only exact matches count; a blended edge pixel does not.
            for (int x = r.left; x < r.right && !ink; ++x)
                ink = f.Row(y)[x] == c;
            rows += ink;
        }
        return rows;
    }
};

TEST_F(SheetFixture, StaticAndButtonDrawWithTheirOwnFont) {
    CFont big;
    // A negative height asks for the character height rather than the cell height, hence the 32
    // expected in the log below.
    ASSERT_TRUE(big.CreateFont(-32, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
    const RECT plainR{10, 10, 300, 60}, bigR{10, 100, 300, 150}, buttonR{400, 10, 700, 70};
    HWND plain = Make(L"STATIC", L"Hg", SS_LEFT, plainR, 201);
    HWND large = Make(L"STATIC", L"Hg", SS_LEFT, bigR, 202);
    HWND button = Make(L"BUTTON", L"Hg", BS_PUSHBUTTON, buttonR, 203);
    CWnd::FromHandle(large)->SetFont(&big);
    CWnd::FromHandle(button)->SetFont(&big, TRUE);
    ui::PumpPending();
    EXPECT_EQ(CWnd::FromHandle(large)->GetFont()->m_hObject, big.m_hObject);
    EXPECT_EQ(CWnd::FromHandle(plain)->GetFont(), nullptr) << "no font set: the stock font";

    int heightOf[3] = {0, 0, 0};
    // Later entries overwrite earlier ones, so the last drawing of each window counts. The large
    // label and the button were first drawn by Make, before SetFont. A window missing from the log
    // leaves 0 and fails the check.
    for (const auto& r : ui::TextLog()) {
        if (r.window == plain)
            heightOf[0] = r.height;
        if (r.window == large)
            heightOf[1] = r.height;
        if (r.window == button)
            heightOf[2] = r.height;
    }
    EXPECT_EQ(heightOf[0], 14);
    EXPECT_EQ(heightOf[1], 32);
    EXPECT_EQ(heightOf[2], 32);

    Surface f;
    ui::ComposeFrame(f);
    const std::uint32_t black = ColorToPixel(GetSysColor(COLOR_BTNTEXT));
    const int small = InkRows(f, plainR, black), tall = InkRows(f, bigR, black);
    // Without this lower bound, a plain label that drew nothing would make the comparisons with
    // small * 2 nearly meaningless.
    EXPECT_GT(small, 8);
    EXPECT_GT(tall, small * 2) << "the 32-pixel caption stands more than twice as tall";
    EXPECT_GT(InkRows(f, buttonR, black), small * 2);
    CWnd::FromHandle(large)->SetFont(nullptr);  // the font goes before the control
    CWnd::FromHandle(button)->SetFont(nullptr);
}

TEST_F(SheetFixture, CheckBoxesAndRadioButtonsKeepTheirCheck) {
    struct Case {
        const char* name;
        DWORD type;
        int clicks;
        int want;
    };
    const Case cases[] = {
        {"auto check box, one click", BS_AUTOCHECKBOX, 1, BST_CHECKED},
        {"auto check box, two clicks", BS_AUTOCHECKBOX, 2, BST_UNCHECKED},
        {"plain check box stays as the owner sets it", BS_CHECKBOX, 1, BST_UNCHECKED},
        {"three-state, two clicks", BS_AUTO3STATE, 2, BST_INDETERMINATE},
        {"auto radio, two clicks stays checked", BS_AUTORADIOBUTTON, 2, BST_CHECKED},
        {"push button has no check", BS_PUSHBUTTON, 1, BST_UNCHECKED},
    };
    int id = 300;
    for (const auto& c : cases) {
        HWND h = Make(L"BUTTON", L"Option", c.type | WS_GROUP, RECT{10, 10, 200, 40}, id);
        // SendMessage returns only after the click has been processed, so the check state and the
        // click list can be read without pumping.
        for (int i = 0; i < c.clicks; ++i)
            ::SendMessage(h, BM_CLICK, 0, 0);
        EXPECT_EQ(::SendMessage(h, BM_GETCHECK, 0, 0), c.want) << c.name;
        EXPECT_EQ(sheet.clicked.size(), static_cast<std::size_t>(c.clicks)) << c.name << ": the owner hears each click";
        sheet.clicked.clear();
        ::DestroyWindow(h);
        ++id;
    }

    // A group of three radio buttons, then one of a second group.
    CButton r[4];
    for (int i = 0; i < 4; ++i) {
        // WS_GROUP starts a new group, so buttons 0 to 2 form one and button 3 stands alone in the
        // next.
        const DWORD group = (i == 0 || i == 3) ? WS_GROUP : 0;
        r[i].Attach(
            Make(L"BUTTON", L"Radio", BS_AUTORADIOBUTTON | group, RECT{10, 50 + 40 * i, 200, 80 + 40 * i}, 310 + i));
    }
    // Both groups start with a checked button: r[0] gives the tap something to clear, and r[3]
    // shows whether clearing spills over.
    r[3].SetCheck(BST_CHECKED);
    r[0].SetCheck(BST_CHECKED);
    ui::PumpPending();
    RECT b;
    r[1].GetWindowRect(&b);
    ui::Tap(b.left + 5, (b.top + b.bottom) / 2);  // a touch on the second button's circle
    EXPECT_EQ(r[0].GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(r[1].GetCheck(), BST_CHECKED);
    EXPECT_EQ(r[2].GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(r[3].GetCheck(), BST_CHECKED) << "another group is left alone";

    // The dot is drawn in the checked button only: the centre of the 13-pixel circle.
    Surface f;
    ui::ComposeFrame(f);
    auto centre = [&](CButton& btn) {
        RECT w;
        btn.GetWindowRect(&w);
        // Column 6 is the middle of the circle's columns 0 to 12. For r[1], at {10, 90, 200, 120},
        // this reads pixel (16, 105).
        return PixelToColor(f.Row((w.top + w.bottom) / 2)[w.left + 6]);
    };
    EXPECT_EQ(centre(r[1]), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(centre(r[0]), GetSysColor(COLOR_WINDOW));
    for (auto& x : r)
        x.DestroyWindow();
}

TEST_F(SheetFixture, KeyDownsTypeCharacters) {
    ::SetFocus(sheet.m_hWnd);
    const UINT keys[] = {'A', '7', VK_SPACE, VK_LEFT, VK_RETURN, VK_BACK};
    auto press = [](UINT vk, bool down) {
        // Pumping after each event lets a key-down become a character while the key state still
        // matches it; 'B' must be handled before shift goes up.
        ui::InjectKey(vk, down);
        ui::PumpPending();
    };
    for (UINT vk : keys) {
        press(vk, true);
        press(vk, false);
    }
    press(VK_SHIFT, true);
    press('B', true);
    press('B', false);
    press(VK_SHIFT, false);
    EXPECT_EQ(sheet.typed, std::wstring(L"a7 \r\bB")) << "the arrow key types nothing; shift gives capitals";
}

// The wrappers that FromHandle makes for raw handles last until the release
// after each message; the next FromHandle makes new ones, also after releases
// that found nothing to release. The released wrappers' memory is held by
// new objects of the same kinds, so that a new wrapper cannot reuse an old
// one's address.
TEST_F(SheetFixture, WrappersOfRawHandlesEndAtEachRelease) {
    HWND plain = Make(L"STATIC", L"", SS_LEFT, RECT{0, 0, 10, 10}, 204);
    HDC dc = ::GetDC(plain);
    CBrush brush;
    ASSERT_TRUE(brush.CreateSolidBrush(RGB(1, 2, 3)));
    auto release = [] {
        CWnd::DeleteTempMap();
        CDC::DeleteTempMap();
        CGdiObject::DeleteTempMap();
    };
    std::vector<std::unique_ptr<CWnd>> heldWnds;
    std::vector<std::unique_ptr<CDC>> heldDcs;
    std::vector<std::unique_ptr<CBrush>> heldBrushes;
    // From the second round on, the release that ended the previous round is followed directly by
    // another, which covers a release with empty maps.
    for (int round = 0; round < 3; ++round) {
        release();  // nothing in the maps
        CWnd* wnd = CWnd::FromHandle(plain);
        CDC* cdc = CDC::FromHandle(dc);
        CGdiObject* obj = CGdiObject::FromHandle(brush.m_hObject);
        // Nothing may pump messages between the lookups and these checks, since a release would
        // end the wrappers.
        EXPECT_EQ(CWnd::FromHandle(plain), wnd) << "one wrapper until the release";
        EXPECT_EQ(CDC::FromHandle(dc), cdc);
        EXPECT_EQ(CGdiObject::FromHandle(brush.m_hObject), obj);
        release();
        // The vectors outlive the loop, so these blocks stay occupied through the comparisons
        // below. The old pointers are compared only as addresses and must not be dereferenced
        // after the release.
        for (int i = 0; i < 16; ++i) {
            heldWnds.push_back(std::make_unique<CWnd>());
            heldDcs.push_back(std::make_unique<CDC>());
            heldBrushes.push_back(std::make_unique<CBrush>());
        }
        EXPECT_NE(CWnd::FromHandle(plain), wnd) << "round " << round;
        EXPECT_NE(CDC::FromHandle(dc), cdc) << "round " << round;
        EXPECT_NE(CGdiObject::FromHandle(brush.m_hObject), obj) << "round " << round;
        EXPECT_EQ(CDC::FromHandle(dc)->m_hDC, dc);
        release();
    }
    ::ReleaseDC(plain, dc);
}

}  // namespace
