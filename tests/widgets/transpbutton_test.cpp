/*
 * Drives a see-through, owner-drawn button through window messages and checks the pixels on
 * screen, the log of caption draws, the clicks and the auto-repeat times. A bordered full-screen
 * owner paints a picture and holds the button, which takes its background from that picture, so
 * expected colours can be computed from coordinates. Input is injected, time is advanced by hand,
 * and repaints happen when the pending messages are pumped. Other tests call DrawItem directly to
 * show that the ways of drawing a face agree, and the last ones check a PNG of the screen and a
 * whole screen of buttons.
 */
#include "widgets/transpbutton.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <png.h>

#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"
#include "widget_fixture.h"

namespace {

constexpr int kButtonId = 1207;
// The button's place and size in the owner's client area. Frame and pointer coordinates are one
// larger each way, because of the owner's border.
constexpr int kBx = 100, kBy = 60, kBw = 166, kBh = 38;

// A distinct colour for every pixel of the owner's picture.
COLORREF PictureColour(int x, int y) {
    // Red and green hold the low bytes of x and y, blue their high bits. For x = 300, y = 200 this
    // gives red 44, green 200 and blue 16, while x = 44 in the same row has blue 0.
    return RGB(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | ((y >> 8) & 0xF));
}

// A bordered full-screen owner with a picture and one button, as the screens have.
class Owner : public CWnd {
public:
    // Owned by this class. The button is given the address of this pointer, not the picture, so a
    // picture may be made or replaced while the button exists.
    CMemBmp* m_pPicture = nullptr;
    CCeTranspButtonST m_btn;
    int clicks = 0;
    int ignored = 0;

    // The window is destroyed here, while the button member and the picture it paints from still
    // exist; only then is the picture deleted. Deleting a null pointer is harmless, so an owner
    // without a picture needs no check.
    ~Owner() override {
        DestroyWindow();
        delete m_pPicture;
    }
    // Overwrites the pointer without deleting what it held: a caller that replaces a picture
    // deletes the old one first.
    void MakePicture(COLORREF (*colour)(int, int) = PictureColour) {
        m_pPicture = new CMemBmp;
        m_pPicture->CreateMemBitmap(nullptr, 10010, SCREEN_WIDTH, SCREEN_HEIGHT);
        // SetPixel writes to the bitmap selected in the memory DC, so the picture is selected for
        // the fill and released afterwards. The loop covers the whole screen size, so whatever was
        // loaded for the id does not matter.
        m_pPicture->Select();
        HDC dc = m_pPicture->GetMemDC();
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                SetPixel(dc, x, y, colour(x, y));
        m_pPicture->DeSelect();
    }
    void OnPaint() {
        // BeginPaint and EndPaint run even without a picture: they validate the update region, and
        // without them WM_PAINT would keep coming.
        PAINTSTRUCT ps;
        CDC* dc = BeginPaint(&ps);
        if (m_pPicture)
            m_pPicture->Draw(dc->m_hDC);
        EndPaint(&ps);
    }
    // Claims the background is erased without painting it, so what shows is up to OnPaint alone.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // The release of a button that has repeated still arrives as a click, but with m_bIgnoreClick
    // set. The owner has to clear the flag, or the next real click would be dropped as well.
    void OnClicked() {
        if (m_btn.m_bIgnoreClick) {
            m_btn.m_bIgnoreClick = 0;
            ++ignored;
            return;
        }
        ++clicks;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(kButtonId, OnClicked)
END_MESSAGE_MAP()

std::vector<DWORD> g_repeats;
// Notes the clock time of each repeat, so tests can check the gaps as well as the count. The
// listener lives at file scope because the button keeps only a pointer to it; SetUp empties the
// shared list before each test.
struct RepeatCounter : CKeyRepeatListener {
    void OnKeyRepeat(CCeTranspButtonST&) override { g_repeats.push_back(ui::Now()); }
} g_countRepeats;

class ButtonTest : public ManualClockTest {
protected:
    // A fixture member, so its window is destroyed with the fixture, after TearDown has run.
    Owner owner;
    void TearDown() override { SetPanelRoot(""); }
    void SetUp() override {
        // The panel root comes first, since pictures are loaded from below it.
        PanelRootWithPictures();
        g_repeats.clear();
        ASSERT_TRUE(owner.CreateEx(0, L"", L"Owner", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                   RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, nullptr, 0));
        // Created as a plain push button and then subclassed, the way a control of a dialog is
        // taken over. The subclassing turns it into an owner-drawn one.
        HWND b = CreateWindowEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, kBx, kBy, kBw, kBh,
                                owner.m_hWnd, kButtonId, nullptr);
        ASSERT_TRUE(owner.m_btn.SubclassWindow(b));
        // The picture is still null here; the button follows the pointer when it paints.
        owner.m_btn.SetBkMemBmp(&owner.m_pPicture);
        owner.m_btn.SetFontSize(18, TRUE);
        // Yellow both pressed and released, so that caption pixels can be counted by colour in
        // either state.
        owner.m_btn.SetColor(BTNST_COLOR_FG_OUT, RGB(255, 255, 0));
        owner.m_btn.SetColor(BTNST_COLOR_FG_IN, RGB(255, 255, 0));
    }
    // Invalidate only marks the area; the painting happens while the messages are pumped.
    void Paint() {
        owner.Invalidate();
        ui::PumpPending();
    }
    // Colour on screen at a point of the owner's client area.
    COLORREF At(int x, int y) {
        // Composes a whole frame for every call, which suits a few samples. The loops over a full
        // face compose one frame and index it themselves.
        Surface frame;
        ui::ComposeFrame(frame);
        return PixelToColor(frame.Row(y + 1)[x + 1]);  // the owner's 1-pixel border
    }
    // Runs the given action with a hook that keeps only draws of the text RUN, so other captions
    // are not seen. The action must pump the messages itself, as Paint and Press do, or nothing is
    // drawn before the hook is removed.
    std::vector<TextDrawRecord> CaptionDraws(std::function<void()> paint) {
        std::vector<TextDrawRecord> log;
        SetTextDrawHook([&](const TextDrawRecord& r) {
            if (r.text == L"RUN")
                log.push_back(r);
        });
        paint();
        // The hook refers to the local log, so it has to go before the function returns.
        SetTextDrawHook(nullptr);
        return log;
    }
    void Press() {
        // Pointer positions are screen coordinates: the middle of the button is 100 + 1 + 83 = 184
        // across and 60 + 1 + 19 = 80 down.
        ui::InjectPointer(ui::Pointer::Down, kBx + 1 + kBw / 2, kBy + 1 + kBh / 2);
        ui::PumpPending();
    }
    void Release() {
        // Lets go at the point where Press went down, so the release is inside the button and
        // counts as a click.
        ui::InjectPointer(ui::Pointer::Up, kBx + 1 + kBw / 2, kBy + 1 + kBh / 2);
        ui::PumpPending();
    }
};

TEST_F(ButtonTest, BackgroundIsTheOwnersPictureUnderIt) {
    owner.MakePicture();
    Paint();
    // Offsets within the button, from its first pixel to its last at 165, 37. The corners count
    // too, because a flat button that is not pressed draws no border.
    const int samples[][2] = {{0, 0}, {5, 3}, {kBw - 1, kBh - 1}, {kBw / 2, 2}, {3, kBh - 2}};
    for (auto& s : samples) {
        const int x = kBx + s[0], y = kBy + s[1];
        EXPECT_EQ(At(x, y), PictureColour(x, y)) << s[0] << "," << s[1];
    }
    EXPECT_EQ(At(kBx - 1, kBy), PictureColour(kBx - 1, kBy)) << "beside the button";
}

// A key without a face of its own over its owner's drawing (the device
// screen's keys over its page) shows what the owner drew under it, whether
// the owner paints or the key repaints alone, pressed or released.
TEST_F(ButtonTest, AKeyOverItsOwnersDrawingShowsThatDrawing) {
    owner.MakePicture();
    // With the border on, a pressed flat button would draw its edges over the corner samples
    // below.
    owner.m_btn.DrawBorder(FALSE, FALSE);
    owner.m_btn.SetBkFromOwner();
    Paint();
    // No caption is set, so even the middle of the face must show the owner's drawing.
    const int samples[][2] = {{0, 0}, {kBw / 2, kBh / 2}, {kBw - 1, kBh - 1}};
    auto shown = [&](const char* when) {
        for (auto& s : samples) {
            const int x = kBx + s[0], y = kBy + s[1];
            EXPECT_EQ(At(x, y), PictureColour(x, y)) << when << " " << s[0] << "," << s[1];
        }
    };
    shown("painted with its owner");
    Press();
    shown("pressed");
    Release();
    shown("released");
    EXPECT_EQ(owner.clicks, 1);
}

// The first paint follows a null picture pointer and must get by without it. Making the picture
// and painting again is enough: the button needs no new call, because it reads the owner's pointer
// anew.
TEST_F(ButtonTest, PictureCanArriveAfterTheButton) {
    Paint();
    EXPECT_NE(At(kBx + 4, kBy + 4), PictureColour(kBx + 4, kBy + 4));
    owner.MakePicture();
    Paint();
    EXPECT_EQ(At(kBx + 4, kBy + 4), PictureColour(kBx + 4, kBy + 4));
}

TEST_F(ButtonTest, CaptionCentredWithShadowAndPressedOffset) {
    owner.MakePicture();
    owner.m_btn.SetText(L"RUN");
    auto normal = CaptionDraws([&] { Paint(); });
    ASSERT_EQ(normal.size(), 2u) << "shadow, then caption";
    EXPECT_EQ(normal[0].color, GetSysColor(COLOR_BTNSHADOW));
    // The shadow is logged first, one pixel right and down, so the caption drawn after it covers
    // all but its edge.
    EXPECT_EQ(normal[0].x, normal[1].x + 1);
    EXPECT_EQ(normal[0].y, normal[1].y + 1);
    EXPECT_EQ(normal[1].color, RGB(255, 255, 0));
    EXPECT_EQ(normal[1].height, 18);
    EXPECT_EQ(normal[1].weight, FW_BOLD);
    // Centred: equal margins left and right (to a pixel) of the measured caption.
    HDC dc = CreateCompatibleDC(nullptr);
    // Has to match the font the button draws with, or the measured size and the margins below
    // would be off. A negative height asks for a character height of 18 rather than a cell height.
    HFONT f = CreateFont(-18, 0, 0, 0, FW_BOLD, 0, 0, 0, GREEK_CHARSET, 0, 0, 0, 0, L"");
    SelectObject(dc, f);
    SIZE sz;
    GetTextExtentPoint32(dc, L"RUN", 3, &sz);
    // The DC goes first: a font must not be deleted while it is selected in one.
    DeleteDC(dc);
    DeleteObject(f);
    // Integer division drops the odd half pixel: a caption 35 wide in 166 leaves 131, so 65 go to
    // the left and 66 to the right.
    EXPECT_EQ(normal[1].x, (kBw - sz.cx) / 2);
    EXPECT_EQ(normal[1].y, (kBh - sz.cy) / 2);
    // Caption pixels on screen lie inside the caption cell.
    int yellow = 0;
    Surface frame;
    ui::ComposeFrame(frame);
    // Yellow here can only come from the caption: the picture has that colour just at x = 255, y =
    // 255, and the button ends at row 97.
    for (int y = kBy; y < kBy + kBh; ++y)
        for (int x = kBx; x < kBx + kBw; ++x)
            if (PixelToColor(frame.Row(y + 1)[x + 1]) == RGB(255, 255, 0)) {
                ++yellow;
                EXPECT_GE(x, kBx + normal[1].x);
                EXPECT_LT(x, kBx + normal[1].x + sz.cx);
            }
    EXPECT_GT(yellow, 20);
    // Press pumps the messages, so the repaint of the pressed face falls inside the hook.
    auto pressed = CaptionDraws([&] { Press(); });
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(pressed[1].x, normal[1].x + 1) << "a pressed caption moves one pixel right";
    EXPECT_EQ(pressed[1].y, normal[1].y + 1) << "and one down";
    Release();
}

// A face drawn at its DC's origin is drawn on the DC itself with only the
// caption composed apart; a face elsewhere is composed whole and copied. Both
// give the same pixels, whatever the DC held before.
TEST_F(ButtonTest, TheFaceIsTheSameDrawnInPlaceOrComposed) {
    owner.MakePicture();
    struct Case {
        const char* what;
        const wchar_t* caption;
        BOOL flat;
        UINT state;
        bool picture;
    };
    const Case cases[] = {
        {"flat, with a caption", L"RUN", TRUE, 0, true},
        {"raised", L"Stand by", FALSE, 0, true},
        {"pressed", L"RUN", TRUE, ODS_SELECTED, true},
        {"disabled", L"Off", FALSE, ODS_DISABLED, true},
        {"no caption", L"", FALSE, 0, true},
        {"a picture that does not reach under it: black", L"RUN", FALSE, 0, false},
    };
    // A non-zero origin is what selects the composed way; the second DC is this much larger on
    // every side.
    const int margin = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.m_btn.SetWindowText(c.caption);
        owner.m_btn.SetFlat(c.flat, FALSE);
        owner.m_btn.SetBkMemBmp(&owner.m_pPicture);
        TestDC small(8, 8);  // too small a picture: the face is composed on black
        if (!c.picture) {
            owner.m_btn.SetBk(small.dc, small.bmp);
            // Put back into small.old's place only for the draws: the button selects the bitmap
            // itself, and a bitmap can be in one DC at a time.
            SelectObject(small.dc, small.old);
        }
        TestDC inPlace(kBw, kBh), composed(kBw + 2 * margin, kBh + 2 * margin);
        inPlace.Fill(RGB(1, 2, 3));
        composed.Fill(RGB(1, 2, 3));
        // Builds the message data a parent would pass on for an owner-drawn button. Calling
        // DrawItem with it lets the test choose the DC, the origin and the state without real
        // input.
        auto draw = [&](HDC dc, RECT item) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_BUTTON;
            dis.CtlID = kButtonId;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = c.state;
            dis.hwndItem = owner.m_btn.m_hWnd;
            dis.hDC = dc;
            dis.rcItem = item;
            owner.m_btn.DrawItem(&dis);
        };
        draw(inPlace.dc, RECT{0, 0, kBw, kBh});
        draw(composed.dc, RECT{margin, margin, margin + kBw, margin + kBh});
        int differing = 0;
        // The same face pixel lies five further right and down in the composed DC: 0, 0 is
        // compared with 5, 5.
        for (int y = 0; y < kBh; ++y)
            for (int x = 0; x < kBw; ++x)
                differing += GetPixel(inPlace.dc, x, y) != GetPixel(composed.dc, x + margin, y + margin);
        EXPECT_EQ(differing, 0);
        if (!c.picture) {
            // Column 83, row 35: below the caption and clear of the bottom border, so only the
            // background can show. The button lies at 100, 60, beyond an 8 by 8 picture, which
            // leaves it black.
            EXPECT_EQ(GetPixel(inPlace.dc, kBw / 2, kBh - 3), RGB(0, 0, 0));
            // The button gives up small's DC and bitmap before small goes out of scope at the end
            // of this pass.
            small.old = SelectObject(small.dc, small.bmp);
            owner.m_btn.SetBk(nullptr, nullptr);
        }
    }
}

// A face drawn again over the same picture puts back the caption's pixels
// of the draw before, unless something the caption is drawn with changed
// since. Every draw, first or again, must give what composing the face
// whole gives, and the text log sees the same draws either way.
TEST_F(ButtonTest, AFaceDrawnAgainIsWhatAFreshOneIs) {
    owner.MakePicture();
    TestDC small(8, 8);  // a picture too small to reach under the caption
    bool onSmall = false;
    struct Case {
        const char* what;
        std::function<void(CCeTranspButtonST&, UINT&)> change;  // between the first and the second draw
    };
    // Changes one pixel in place. The picture object, its bitmap and its size stay the same, so a
    // kept caption can only be found stale by looking at the pixels.
    const auto paintPicture = [&](int x, int y, COLORREF c) {
        owner.m_pPicture->Select();
        SetPixel(owner.m_pPicture->GetMemDC(), x, y, c);
        owner.m_pPicture->DeSelect();
    };
    const Case cases[] = {
        {"nothing changed", [](CCeTranspButtonST&, UINT&) {}},
        {"pressed", [](CCeTranspButtonST&, UINT& state) { state = ODS_SELECTED; }},
        {"focused", [](CCeTranspButtonST&, UINT& state) { state = ODS_FOCUS; }},
        {"disabled", [](CCeTranspButtonST&, UINT& state) { state = ODS_DISABLED; }},
        {"the same letters in another order", [](CCeTranspButtonST& b, UINT&) { b.SetWindowText(L"NUR"); }},
        {"another text colour", [](CCeTranspButtonST& b, UINT&) { b.SetColor(BTNST_COLOR_FG_OUT, RGB(0, 255, 0)); }},
        {"another font size", [](CCeTranspButtonST& b, UINT&) { b.SetFontSize(20, TRUE); }},
        {"not bold", [](CCeTranspButtonST& b, UINT&) { b.SetFontSize(18, FALSE); }},
        {"raised", [](CCeTranspButtonST& b, UINT&) { b.SetFlat(FALSE, FALSE); }},
        {"the picture changed under the caption",
         [&](CCeTranspButtonST&, UINT&) { paintPicture(kBx + kBw / 2, kBy + kBh / 2, RGB(255, 0, 255)); }},
        {"the picture changed under the caption's first pixel",
         [&](CCeTranspButtonST&, UINT&) { paintPicture(kBx + kBw / 2 - 12, kBy + kBh / 2 - 6, RGB(9, 9, 9)); }},
        {"the picture changed away from the button", [&](CCeTranspButtonST&, UINT&) { paintPicture(5, 5, 0); }},
        {"another picture made the same way",
         [&](CCeTranspButtonST&, UINT&) {
             // The new picture has the same id and size and may even land at the old address; only
             // its colours differ, as if shifted by seven columns.
             delete owner.m_pPicture;
             owner.MakePicture([](int x, int y) { return PictureColour(x + 7, y); });
         }},
        {"moved in the picture", [](CCeTranspButtonST& b, UINT&) { b.MoveWindow(kBx + 3, kBy + 1, kBw, kBh, FALSE); }},
        {"a picture that does not reach under the caption",
         [&](CCeTranspButtonST& b, UINT&) {
             b.SetBk(small.dc, small.bmp);
             SelectObject(small.dc, small.old);
             // Tells the next pass that the button still holds small and has to be given back its
             // usual source.
             onSmall = true;
         }},
    };
    const int margin = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing is drawn between the delete and MakePicture, so the button does not follow the
        // pointer while it is stale.
        delete owner.m_pPicture;  // a fresh picture: the last case may have changed it
        owner.MakePicture();
        if (onSmall) {
            owner.m_btn.SetBk(nullptr, nullptr);
            small.old = SelectObject(small.dc, small.bmp);
            onSmall = false;
        }
        // Puts back each setting a case can change, so the cases do not depend on their order.
        // FALSE leaves out the repaint where the call offers it, since the test draws the face
        // itself.
        owner.m_btn.MoveWindow(kBx, kBy, kBw, kBh, FALSE);
        owner.m_btn.SetWindowText(L"RUN");
        owner.m_btn.SetFlat(TRUE, FALSE);
        owner.m_btn.SetFontSize(18, TRUE);
        owner.m_btn.SetColor(BTNST_COLOR_FG_OUT, RGB(255, 255, 0), FALSE);
        UINT state = 0;
        TestDC inPlace(kBw, kBh), composed(kBw + 2 * margin, kBh + 2 * margin);
        auto draw = [&](HDC dc, RECT item) {
            DRAWITEMSTRUCT dis{};
            dis.CtlType = ODT_BUTTON;
            dis.CtlID = kButtonId;
            dis.itemAction = ODA_DRAWENTIRE;
            dis.itemState = state;
            dis.hwndItem = owner.m_btn.m_hWnd;
            dis.hDC = dc;
            dis.rcItem = item;
            owner.m_btn.DrawItem(&dis);
        };
        // Draws the reference face at the margin, with the current state and settings, and counts
        // the pixels that differ from inPlace. The caller must therefore have drawn inPlace
        // already under the same settings.
        auto differing = [&] {
            draw(composed.dc, RECT{margin, margin, margin + kBw, margin + kBh});
            int n = 0;
            for (int y = 0; y < kBh; ++y)
                for (int x = 0; x < kBw; ++x)
                    n += GetPixel(inPlace.dc, x, y) != GetPixel(composed.dc, x + margin, y + margin);
            return n;
        };
        draw(inPlace.dc, RECT{0, 0, kBw, kBh});
        EXPECT_EQ(differing(), 0) << "the first draw";
        // The change comes after a complete first draw, so whatever the button kept from that draw
        // is there to be wrongly reused.
        c.change(owner.m_btn, state);
        std::vector<TextDrawRecord> again, composedLog;
        SetTextDrawHook([&](const TextDrawRecord& r) { again.push_back(r); });
        draw(inPlace.dc, RECT{0, 0, kBw, kBh});
        // Replaces the first hook before the reference is drawn inside differing, so each log
        // holds one draw of the face and the two can be compared entry by entry.
        SetTextDrawHook([&](const TextDrawRecord& r) { composedLog.push_back(r); });
        EXPECT_EQ(differing(), 0) << "drawn again";
        SetTextDrawHook(nullptr);
        // Two records are due even when the caption's pixels were put back rather than drawn. The
        // sizes are asserted because the loop below indexes both logs together.
        ASSERT_EQ(again.size(), 2u) << "shadow, then caption";
        ASSERT_EQ(composedLog.size(), again.size());
        for (std::size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].text, composedLog[i].text);
            EXPECT_EQ(again[i].x, composedLog[i].x);  // both composed at the face's origin
            EXPECT_EQ(again[i].y, composedLog[i].y);
            EXPECT_EQ(again[i].color, composedLog[i].color);
            EXPECT_EQ(again[i].height, composedLog[i].height);
            EXPECT_EQ(again[i].weight, composedLog[i].weight);
        }
        // Back to the button's first state (two looks are kept).
        state = 0;
        // Only the pressed, focused and disabled cases really go back here. In the others the
        // state was 0 throughout, so this is one more draw with the changed setting.
        draw(inPlace.dc, RECT{0, 0, kBw, kBh});
        EXPECT_EQ(differing(), 0) << "back to the first state";
    }
}

TEST_F(ButtonTest, AlignmentMargins) {
    owner.MakePicture();
    owner.m_btn.SetText(L"RUN");
    // Alignment 0, 0 is left and top. The caption then keeps 10 pixels from the left edge and 5
    // from the top instead of being centred.
    ASSERT_EQ(owner.m_btn.SetAlign(0, 0, FALSE), BTNST_OK);
    auto topLeft = CaptionDraws([&] { Paint(); });
    ASSERT_EQ(topLeft.size(), 2u);
    EXPECT_EQ(topLeft[1].x, 10);
    EXPECT_EQ(topLeft[1].y, 5);
    // Values out of range are refused with an error code; painting again shows whether anything
    // was stored all the same.
    EXPECT_EQ(owner.m_btn.SetAlign(3, 1), BTNST_INVALIDALIGN);
    EXPECT_EQ(owner.m_btn.SetColor(6, 0), BTNST_INVALIDINDEX);
    auto still = CaptionDraws([&] { Paint(); });
    EXPECT_EQ(still[1].x, 10) << "a refused alignment changes nothing";
}

TEST_F(ButtonTest, Borders) {
    owner.MakePicture();
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
    struct Case {
        BOOL flat, border, pressed;
        COLORREF topLeft, bottomRight;  // 0xFFFFFFFF: the picture shows
    };
    // A COLORREF from the screen uses only the low 24 bits, so this value cannot be mistaken for a
    // real colour.
    const COLORREF none = 0xFFFFFFFF;
    // A flat button gets a border only while pressed, and only if borders are on. A raised one has
    // its border even with borders off. Pressing swaps the two colours, which makes the edge look
    // sunken.
    const Case cases[] = {
        {TRUE, TRUE, FALSE, none, none}, {TRUE, TRUE, TRUE, sh, hi},    {TRUE, FALSE, TRUE, none, none},
        {FALSE, TRUE, FALSE, hi, sh},    {FALSE, FALSE, FALSE, hi, sh}, {FALSE, TRUE, TRUE, sh, hi},
    };
    for (const auto& c : cases) {
        owner.m_btn.SetFlat(c.flat, FALSE);
        owner.m_btn.DrawBorder(c.border, FALSE);
        // Both setters were told not to repaint, so the new look reaches the screen only here.
        Paint();
        if (c.pressed)
            Press();
        // Read while the button is still held; the release follows the checks. The two corners are
        // client pixels 100, 60 and 265, 97.
        const COLORREF tl = At(kBx, kBy), br = At(kBx + kBw - 1, kBy + kBh - 1);
        EXPECT_EQ(tl, c.topLeft == none ? PictureColour(kBx, kBy) : c.topLeft) << c.flat << c.border << c.pressed;
        EXPECT_EQ(br, c.bottomRight == none ? PictureColour(kBx + kBw - 1, kBy + kBh - 1) : c.bottomRight)
            << c.flat << c.border << c.pressed;
        if (c.pressed)
            Release();
    }
}

TEST_F(ButtonTest, WithoutBackgroundSourceASolidFace) {
    // Takes away the address itself, unlike a null picture behind a valid address. The button then
    // fills its face with the BK_OUT colour, or BK_IN while pressed.
    owner.m_btn.SetBkMemBmp(nullptr);
    owner.m_btn.SetColor(BTNST_COLOR_BK_OUT, RGB(0, 0, 200));
    owner.m_btn.SetColor(BTNST_COLOR_BK_IN, RGB(200, 0, 0));
    Paint();
    EXPECT_EQ(At(kBx + 5, kBy + 5), RGB(0, 0, 200));
    Press();
    EXPECT_EQ(At(kBx + 5, kBy + 5), RGB(200, 0, 0));
    Release();
}

TEST_F(ButtonTest, ExplicitBackgroundBitmap) {
    owner.MakePicture();
    // As large as the screen, because the button reads this bitmap at its own position in the
    // owner, not from the bitmap's corner.
    TestDC other(SCREEN_WIDTH, SCREEN_HEIGHT);
    other.Fill(RGB(10, 20, 30));
    // A single odd pixel: if the background were taken even one pixel off, the sample at this
    // point would miss it.
    SetPixel(other.dc, kBx + 3, kBy + 4, RGB(1, 2, 3));
    // Unselect: SetBk takes a DC and a bitmap that the button selects itself.
    SelectObject(other.dc, other.old);
    owner.m_btn.SetBk(other.dc, other.bmp);
    Paint();
    EXPECT_EQ(At(kBx + 3, kBy + 4), RGB(1, 2, 3));
    EXPECT_EQ(At(kBx + 5, kBy + 5), RGB(10, 20, 30));
    owner.m_btn.SetBk(nullptr, nullptr);
    other.old = SelectObject(other.dc, other.bmp);
}

TEST_F(ButtonTest, SetTextRepaintsOnlyOnChange) {
    owner.m_btn.SetText(L"RUN");
    // Clears the update region left by the first SetText, so any region found below comes from the
    // second call.
    ui::PumpPending();
    RECT r;
    owner.m_btn.SetText(L"RUN");
    EXPECT_FALSE(GetUpdateRect(owner.m_btn.m_hWnd, &r, FALSE));
    // Differs only in case, which must count as a change.
    owner.m_btn.SetText(L"run");
    EXPECT_TRUE(GetUpdateRect(owner.m_btn.m_hWnd, &r, FALSE));
    EXPECT_EQ(GetWindowTextString(owner.m_btn.m_hWnd), L"run");
}

TEST_F(ButtonTest, OwnerDrawnAndDialogCode) {
    EXPECT_EQ(owner.m_btn.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(owner.m_btn.SendMessage(WM_GETDLGCODE) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON),
              DLGC_UNDEFPUSHBUTTON);
    // The type bits of the style hold one kind at a time, so becoming the default button may not
    // overwrite owner-draw. The button keeps that role apart and reports it through WM_GETDLGCODE.
    owner.m_btn.SetButtonStyle(BS_DEFPUSHBUTTON);
    EXPECT_EQ(owner.m_btn.GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(owner.m_btn.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
}

TEST_F(ButtonTest, DisablingPassesTheFocusOn) {
    HWND next = CreateWindowEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 400, 60, 50, 30,
                               owner.m_hWnd, 1300, nullptr);
    // Makes the button part of the tab order from which the next control is chosen.
    owner.m_btn.ModifyStyle(0, WS_TABSTOP);
    owner.m_btn.SetFocus();
    ASSERT_EQ(::GetFocus(), owner.m_btn.m_hWnd);
    owner.m_btn.EnableWindow(FALSE);
    EXPECT_EQ(::GetFocus(), next) << "the next control of the tab order";
    ::EnableWindow(next, FALSE);
    // The plain button has no such handling, so disabling it while it has the focus leaves the
    // focus nowhere.
    EXPECT_EQ(::GetFocus(), nullptr);
    owner.m_btn.EnableWindow(TRUE);
    owner.m_btn.SetFocus();
    ::DestroyWindow(next);
    // With the other button destroyed, no control is left to take the focus.
    owner.m_btn.EnableWindow(FALSE);
    EXPECT_EQ(::GetFocus(), owner.m_hWnd) << "no other control: the parent";
}

TEST_F(ButtonTest, ShortTapClicksOnceWithoutRepeats) {
    owner.m_btn.m_bAutoRepeat = 1;
    owner.m_btn.m_pRepeatListener = &g_countRepeats;
    Press();
    // The first repeat is due 500 ms after the press, so 300 ms ends before it; the following
    // second shows that no timer was left running.
    ui::AdvanceClock(300);
    Release();
    ui::AdvanceClock(1000);
    EXPECT_EQ(owner.clicks, 1);
    EXPECT_TRUE(g_repeats.empty());
}

TEST_F(ButtonTest, LongPressRepeatsAndTheClickIsIgnored) {
    owner.m_btn.m_bAutoRepeat = 1;
    owner.m_btn.m_pRepeatListener = &g_countRepeats;
    const DWORD t0 = ui::Now();
    Press();
    // Repeats fall at 500 and at 500 + 450 = 950 ms. The third would come 400 ms later, at 1350,
    // so 1200 ms of holding gives exactly two.
    ui::AdvanceClock(1200);
    Release();
    ASSERT_EQ(g_repeats.size(), 2u);
    EXPECT_EQ(g_repeats[0] - t0, 500u);
    EXPECT_EQ(g_repeats[1] - t0, 950u);
    EXPECT_EQ(owner.clicks, 0);
    EXPECT_EQ(owner.ignored, 1);
    EXPECT_EQ(owner.m_btn.m_bIgnoreClick, 0) << "the owner cleared it";
    ui::AdvanceClock(1000);
    EXPECT_EQ(g_repeats.size(), 2u) << "a released button never steps again";
}

TEST_F(ButtonTest, HeldButtonSettlesAt150Ms) {
    owner.m_btn.m_bAutoRepeat = 1;
    owner.m_btn.m_pRepeatListener = &g_countRepeats;
    Press();
    ui::AdvanceClock(5000);
    Release();
    // Eight gaps need nine times, so the count is asserted before the list is indexed.
    ASSERT_GT(g_repeats.size(), 10u);
    // Each gap is 50 ms shorter than the one before until 150 ms is reached, where it stays.
    const std::vector<DWORD> firstGaps = {450, 400, 350, 300, 250, 200, 150, 150};
    for (std::size_t i = 0; i < firstGaps.size(); ++i)
        EXPECT_EQ(g_repeats[i + 1] - g_repeats[i], firstGaps[i]) << i;
    EXPECT_EQ(g_repeats.back() - g_repeats[g_repeats.size() - 2], 150u);
}

TEST_F(ButtonTest, DestroyedButtonNeverStepsAgain) {
    owner.m_btn.m_bAutoRepeat = 1;
    owner.m_btn.m_pRepeatListener = &g_countRepeats;
    Press();
    // Enough for the step at 500 ms but not for the one at 950, so a step is still due when the
    // window is destroyed.
    ui::AdvanceClock(600);
    ASSERT_EQ(g_repeats.size(), 1u);
    owner.m_btn.DestroyWindow();
    // The button went while held, without a release, so any capture from the press is given up by
    // hand.
    ReleaseCapture();
    ui::AdvanceClock(2000);
    EXPECT_EQ(g_repeats.size(), 1u);
}

// The pixels of a PNG file, row-major 0x00RRGGBB, or nothing.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height) {
    png_image image{};
    // libpng's simplified reader wants a zeroed struct with its version set before the first call;
    // the output format is chosen between beginning and finishing the read.
    image.version = PNG_IMAGE_VERSION;
    // On failure the size arguments stay as they were, so a caller that starts them at zero sees
    // the failure in the size too.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    // Three bytes per pixel are packed with red highest: 255, 255, 0 becomes 0x00FFFF00, the
    // layout of a Surface pixel.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return out;
}

// A picture of the button over the skin, for a look (also when the SDL
// display runs: the same frame is what its window shows). The frame shows
// the skin around and under the button, the raised border and the caption,
// and the file holds that frame.
TEST_F(ButtonTest, Screenshot) {
    owner.m_pPicture = new CMemBmp;
    // This picture keeps its loaded content, so the expected colours are read from its own surface
    // instead of being computed.
    owner.m_pPicture->CreateMemBitmap(nullptr, 10000, SCREEN_WIDTH, SCREEN_HEIGHT);
    owner.m_btn.SetFlat(FALSE, FALSE);
    owner.m_btn.SetText(L"RUN");
    Paint();
    const Surface& skin = owner.m_pPicture->GetBitmap()->surface;
    const auto skinAt = [&](int x, int y) { return PixelToColor(skin.Row(y)[x]); };
    EXPECT_EQ(At(kBx - 3, kBy + 5), skinAt(kBx - 3, kBy + 5)) << "beside the button";
    EXPECT_EQ(At(kBx + 4, kBy + 4), skinAt(kBx + 4, kBy + 4)) << "under the button, clear of the caption";
    EXPECT_EQ(At(kBx, kBy), GetSysColor(COLOR_BTNHIGHLIGHT)) << "raised border, top left";
    EXPECT_EQ(At(kBx + kBw - 1, kBy + kBh - 1), GetSysColor(COLOR_BTNSHADOW)) << "raised border, bottom right";
    Surface frame;
    // One frame serves both the count here and the comparison with the file further down.
    ui::ComposeFrame(frame);
    int yellow = 0;
    for (int y = kBy; y < kBy + kBh; ++y)
        for (int x = kBx; x < kBx + kBw; ++x)
            yellow += PixelToColor(frame.Row(y + 1)[x + 1]) == RGB(255, 255, 0);
    EXPECT_GT(yellow, 20) << "the caption's pixels";

    namespace fs = std::filesystem;
    fs::path dir = fs::path(OSTREL_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    // Separate names keep a run on the SDL display from overwriting the other run's picture.
    const char* tag = ui::ActiveBackend() == ui::Backend::Sdl ? "button-sdl.png" : "button.png";
    const std::string file = (dir / tag).string();
    ASSERT_TRUE(ui::ScreenshotPng(file));
    int w = 0, h = 0;
    const std::vector<std::uint32_t> shot = ReadPng(file, w, h);
    ASSERT_EQ(w, SCREEN_WIDTH);
    ASSERT_EQ(h, SCREEN_HEIGHT);
    // These are frame coordinates, used for both the file and the frame, so the border's extra
    // pixel is not added. The last entry is the bottom right pixel of the screen.
    const int samples[][2] = {{0, 0},
                              {kBx - 3, kBy + 5},
                              {kBx + 4, kBy + 4},
                              {kBx, kBy},
                              {kBx + kBw / 2, kBy + kBh / 2},
                              {kBx + kBw - 1, kBy + kBh - 1},
                              {799, 479}};
    for (const auto& p : samples) {
        const int x = p[0], y = p[1];
        // Rows follow one another without gaps: pixel 799, 479 is at 479 * 800 + 799 = 383999.
        EXPECT_EQ(shot[static_cast<std::size_t>(y) * w + x], frame.Row(y)[x]) << "at " << x << "," << y;
    }
    int shotYellow = 0;
    for (int y = kBy; y < kBy + kBh; ++y)
        for (int x = kBx; x < kBx + kBw; ++x)
            shotYellow += PixelToColor(shot[static_cast<std::size_t>(y + 1) * w + x + 1]) == RGB(255, 255, 0);
    EXPECT_EQ(shotYellow, yellow) << "the caption in the file as on the screen";
}

}  // namespace

namespace {

// A full screen of captioned buttons over a picture, as the screens have them.
struct ButtonScreen {
    struct Look {
        const wchar_t* caption;
        BOOL flat;
        BOOL enabled;
    };
    // Declared before the buttons, so it is destroyed after them: the buttons hold the address of
    // its picture pointer.
    Owner owner;
    // Held by pointer because a subclassed window refers to its object, which must stay in place
    // when the vector grows.
    std::vector<std::unique_ptr<CCeTranspButtonST>> buttons;
    explicit ButtonScreen(const std::vector<Look>& looks) {
        owner.CreateEx(0, L"", L"Screen", WS_POPUP | WS_BORDER | WS_VISIBLE, RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT},
                       nullptr, 0);
        owner.MakePicture();
        for (std::size_t i = 0; i < looks.size(); ++i) {
            // Five to a row, 156 apart across and 58 down: button 6 stands at 166, 68. The fifth
            // column ends at 784, within the screen.
            const int x = 10 + static_cast<int>(i % 5) * 156, y = 10 + static_cast<int>(i / 5) * 58;
            HWND h = CreateWindowEx(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, 150, 50,
                                    owner.m_hWnd, 3000 + static_cast<int>(i), nullptr);
            auto b = std::make_unique<CCeTranspButtonST>();
            b->SubclassWindow(h);
            b->SetBkMemBmp(&owner.m_pPicture);
            b->SetFontSize(18, TRUE);
            // Stored before Show is called, since Show finds the button by its index.
            buttons.push_back(std::move(b));
            Show(i, looks[i]);
        }
        ui::PumpPending();
    }
    // Used for the first look and for later changes alike, so two screens given the same looks
    // differ only in what was shown before.
    void Show(std::size_t i, const Look& look) {
        buttons[i]->SetFlat(look.flat, TRUE);
        buttons[i]->SetText(look.caption);
        buttons[i]->EnableWindow(look.enabled);
    }
    static Surface Frame() {
        Surface frame;
        ui::ComposeFrame(frame);
        return frame;
    }
};

}  // namespace

// A screen of captioned buttons changed button by button (captions longer
// and shorter, borders on and off, buttons disabled and enabled again), then
// repainted whole, shows the same frame as the same screen painted fresh.
TEST_F(ButtonTest, ChangedAndRepaintedScreenShowsWhatAFreshOneDoes) {
    // The fixture's own full-screen owner is not part of this comparison and is taken off the
    // display.
    owner.ShowWindow(SW_HIDE);
    using Look = ButtonScreen::Look;
    const std::vector<Look> before = {{L"Device 1", TRUE, TRUE},  {L"RUN", FALSE, TRUE},      {L"", FALSE, TRUE},
                                      {L"Stand by", TRUE, FALSE}, {L"Alarm 12", FALSE, TRUE}, {L"Wy", TRUE, TRUE},
                                      {L"Device 7", FALSE, FALSE}};
    // Each button changes in some way: Alarm 12 loses its last character, Wy becomes empty, and
    // Off appears where there was nothing. Leftovers of the earlier look would show as differing
    // pixels.
    const std::vector<Look> after = {{L"Device 10", FALSE, TRUE}, {L"RUN", TRUE, TRUE},      {L"Off", FALSE, FALSE},
                                     {L"Stand by", TRUE, TRUE},   {L"Alarm 1", FALSE, TRUE}, {L"", TRUE, TRUE},
                                     {L"Device 7", FALSE, TRUE}};
    // Declared outside the block because the frames must outlive the screen they were taken from.
    Surface changed, repainted;
    {
        ButtonScreen s(before);
        for (std::size_t i = 0; i < after.size(); ++i)
            s.Show(i, after[i]);
        ui::PumpPending();
        changed = ButtonScreen::Frame();
        // Marks the whole owner for painting, so every button is drawn again over a freshly drawn
        // picture.
        s.owner.Invalidate(FALSE);
        ui::PumpPending();
        repainted = ButtonScreen::Frame();
    }
    // Built only after the changed screen has been destroyed at the end of the block, so the frame
    // shows this screen alone.
    ButtonScreen fresh(after);
    const Surface want = ButtonScreen::Frame();
    int differing = 0, repaintDiffering = 0;
    // The whole frame is compared, not just the buttons, so a stray pixel between them counts too.
    for (std::size_t i = 0; i < want.Pixels().size(); ++i) {
        differing += changed.Pixels()[i] != want.Pixels()[i];
        repaintDiffering += repainted.Pixels()[i] != want.Pixels()[i];
    }
    EXPECT_EQ(differing, 0) << "changed button by button";
    EXPECT_EQ(repaintDiffering, 0) << "repainted whole";
}
