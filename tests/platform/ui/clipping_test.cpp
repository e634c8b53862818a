// Clipping of window drawing (children, siblings, windows above) and of a
// DC's own clip region; update regions and what the display presents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wndobjects.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/manual_clock_test.h"

namespace {

// A window that fills its paint area with one colour and notes each paint.
class Solid : public CWnd {
public:
    // The colour may be changed later; it reaches the screen at the next paint, so a test sets it
    // and then invalidates the window.
    explicit Solid(COLORREF c) : colour(c) {}
    COLORREF colour;
    int paints = 0;
    RECT lastPaint{};
    void OnPaint() {
        CPaintDC dc(this);
        ++paints;
        // rcPaint is the box around the area to be painted, in client coordinates. Tests compare
        // it with the rectangle they invalidated.
        lastPaint = dc.m_ps.rcPaint;
        RECT all;
        GetClientRect(&all);
        dc.FillSolidRect(&all, colour);  // the whole client area: clipping decides
    }
    // Reports the background as erased without drawing, so a pixel's colour comes from OnPaint and
    // not from a background brush.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Solid, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 200), kYellow = RGB(230, 230, 0);

// Compares all four edges; two empty rectangles at different places count as different.
bool Same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

// Composes a fresh frame on each call, so it shows the windows as they lie over each other now,
// whether or not the change has been presented. x and y are screen coordinates and must lie within
// the screen, as they index the row directly.
COLORREF ScreenAt(int x, int y) {
    Surface f;
    ui::ComposeFrame(f);
    return PixelToColor(f.Row(y)[x]);
}

// Base of the window tests. A test changes windows, calls Settle to have the paints done, then
// reads pixels through ScreenAt or the changed rectangles through PresentHeadless.
struct ClipFixture : ManualClockTest {
    void SetUp() override {
        // Handles messages still pending and takes one present, so that the first PresentHeadless
        // of a test reports changes made by that test and none from before it.
        ui::PumpPending();
        ui::PresentHeadless();
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A failure here ends Settle alone;
    // the calling test is marked as failed but runs on.
    void Settle() {
        ui::PumpPending();
        ASSERT_TRUE(ui::WaitIdle());
    }
};

TEST_F(ClipFixture, ParentRepaintLeavesItsChildrenAlone) {
    struct Case {
        const char* name;
        DWORD parentStyle;
        int childRepaints;  // after the parent is invalidated
    };
    const Case cases[] = {
        {"WS_CLIPCHILDREN: the parent draws around the child, which is not asked to paint", WS_CLIPCHILDREN, 0},
        {"without it: the child under the area paints again, after the parent", 0, 1},
    };
    for (const auto& c : cases) {
        Solid parent(kRed), child(kGreen);
        ASSERT_TRUE(
            parent.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE | c.parentStyle, RECT{0, 0, 800, 480}, nullptr, 0));
        ASSERT_TRUE(child.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{100, 100, 200, 150}, &parent, 5));
        Settle();
        ASSERT_EQ(ScreenAt(150, 120), kGreen) << c.name;
        // The count is taken after the first paints, so the difference below holds just the
        // repaints that the parent's invalidation causes.
        const int before = child.paints;
        parent.Invalidate(FALSE);
        Settle();
        // One paint from being shown and one from Invalidate.
        EXPECT_EQ(parent.paints, 2) << c.name;
        EXPECT_EQ(child.paints - before, c.childRepaints) << c.name;
        EXPECT_EQ(ScreenAt(150, 120), kGreen) << c.name;
        // Right and bottom edges are exclusive: a child at 100,100 to 200,150 ends with pixel
        // 199,149, and 200,150 already belongs to the parent.
        EXPECT_EQ(ScreenAt(199, 149), kGreen) << c.name << ": the child's last pixel";
        EXPECT_EQ(ScreenAt(200, 150), kRed) << c.name << ": the parent next to it";
        // Destroying the parent takes its child windows with it, so the next case starts with an
        // empty screen while the C++ objects are still alive.
        parent.DestroyWindow();
    }
}

TEST_F(ClipFixture, OverlappingSiblingsClipAsTheirStyleSays) {
    struct Case {
        const char* name;
        DWORD lowerStyle;
        COLORREF overlap;  // after the lower sibling paints again
    };
    const Case cases[] = {
        {"WS_CLIPSIBLINGS: the lower one stays under the upper one", WS_CLIPSIBLINGS, kBlue},
        {"without it the lower one paints over the overlap", 0, kGreen},
    };
    for (const auto& c : cases) {
        // The siblings share the area from 250,150 to 300,200. The probe at 260,160 lies in it,
        // while 120,120 is in the lower one alone and 350,240 in the upper one alone.
        Solid parent(kRed), lower(kGreen), upper(kBlue);
        ASSERT_TRUE(
            parent.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 800, 480}, nullptr, 0));
        ASSERT_TRUE(
            lower.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE | c.lowerStyle, RECT{100, 100, 300, 200}, &parent, 1));
        ASSERT_TRUE(
            upper.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT{250, 150, 400, 250}, &parent, 2));
        Settle();
        ASSERT_EQ(ScreenAt(260, 160), kBlue) << c.name << ": the upper sibling painted last";
        // The upper sibling is not invalidated, so nothing paints over the overlap again: whatever
        // the lower one draws there stays visible.
        lower.Invalidate(FALSE);
        Settle();
        EXPECT_EQ(ScreenAt(260, 160), c.overlap) << c.name;
        EXPECT_EQ(ScreenAt(120, 120), kGreen) << c.name;
        EXPECT_EQ(ScreenAt(350, 240), kBlue) << c.name;
        // The parent clips its children out, whatever the siblings do.
        parent.Invalidate(FALSE);
        Settle();
        EXPECT_EQ(ScreenAt(120, 120), kGreen) << c.name;
        EXPECT_EQ(ScreenAt(50, 50), kRed) << c.name;
        parent.DestroyWindow();
    }
}

// A parent that clips its children, painted again after its children's
// places changed, paints where a child left and not where a child is now.
TEST_F(ClipFixture, AParentThatClipsItsChildrenFollowsTheirPlaces) {
    struct Case {
        const char* name;
        // Alters the children's places without settling; the loop decides whether the resulting
        // paints run before the parent changes its colour.
        std::function<void(Solid& parent, Solid& child, Solid& other)> change;
        POINT parentAt;  // the parent's new colour there afterwards
        // A negative x means that no child is left to look at, and the check is left out.
        POINT childAt;   // a child's colour there
    };
    // In the first case the child goes from 100,100-300,200 to 400,250-600,350, so 150,150 must
    // turn into the parent's colour and 450,300 must not.
    const Case cases[] = {
        {"moved", [](Solid&, Solid& child, Solid&) { child.MoveWindow(400, 250, 200, 100); }, {150, 150}, {450, 300}},
        {"hidden", [](Solid&, Solid& child, Solid&) { child.ShowWindow(SW_HIDE); }, {150, 150}, {-1, -1}},
        {"hidden and shown again",
         [](Solid&, Solid& child, Solid&) {
             child.ShowWindow(SW_HIDE);
             // Lets the hiding take effect by itself, so that the child is really gone for a
             // moment before it is shown again.
             ui::PumpPending();
             child.ShowWindow(SW_SHOW);
         },
         {50, 50},
         {150, 150}},
        {"destroyed", [](Solid&, Solid& child, Solid&) { child.DestroyWindow(); }, {150, 150}, {-1, -1}},
        {"another one made",
         [](Solid& parent, Solid&, Solid& other) {
             // This is the one case that gives the third object a window; in the others it stays
             // without one and just has its colour changed.
             other.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{500, 300, 700, 400}, &parent, 2);
         },
         {450, 350},
         {600, 350}},
    };
    // Each change runs twice: once with its own paints finished before the whole repaint, and once
    // with both falling together, where the parent's clip must already follow the new places.
    for (const Case& c : cases)
        for (const bool between : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (between ? ", painted in between" : ", in the same pass"));
            Solid parent(kRed), child(kGreen), other(kGreen);
            ASSERT_TRUE(parent.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 800, 480},
                                        nullptr, 0));
            ASSERT_TRUE(child.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{100, 100, 300, 200}, &parent, 1));
            Settle();
            // Makes the parent paint once around the child at its first place. A clip kept from
            // this paint and used again after the change would leave the old hole unpainted, which
            // the check at parentAt would show.
            parent.Invalidate(FALSE);  // the cut around the child as it is
            Settle();
            ASSERT_EQ(ScreenAt(150, 150), kGreen);
            c.change(parent, child, other);
            if (between)
                Settle();
            // The parent in a new colour, painted whole.
            parent.colour = kYellow;
            // Blue differs from the parent's yellow as well as from the children's first green, so
            // a child's pixel cannot be mistaken for the parent's new fill.
            child.colour = other.colour = kBlue;
            parent.Invalidate(FALSE);
            Settle();
            EXPECT_EQ(ScreenAt(c.parentAt.x, c.parentAt.y), kYellow);
            if (c.childAt.x >= 0) {
                // Checks just that it is not yellow: the parent's repaint does not ask a clipped
                // child to paint, so the child may show its old green or, if it painted after the
                // change, blue.
                EXPECT_NE(ScreenAt(c.childAt.x, c.childAt.y), kYellow) << "the parent paints around the child";
            }
            parent.DestroyWindow();
        }
}

TEST_F(ClipFixture, PopupOverTheMainScreenStaysOnTop) {
    Solid main(kBlue), popup(kYellow);
    ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    // The main window is passed as the popup's parent, but WS_POPUP keeps it a top-level window
    // placed in screen coordinates rather than inside the main window's clip.
    ASSERT_TRUE(popup.CreateEx(0, L"", L"Popup", WS_POPUP | WS_VISIBLE, RECT{200, 100, 600, 380}, &main, 0));
    Settle();
    EXPECT_EQ(ScreenAt(400, 240), kYellow);
    main.Invalidate(FALSE);
    Settle();
    // The first paint and this one; showing the popup over the main window added none.
    EXPECT_EQ(main.paints, 2);
    EXPECT_EQ(ScreenAt(400, 240), kYellow) << "the main screen's repaint does not reach over the popup";
    EXPECT_EQ(ScreenAt(100, 240), kBlue);
    // Uses up the changes so far, so the present after the hiding reports what the hiding alone
    // uncovered.
    ui::PresentHeadless();
    popup.ShowWindow(SW_HIDE);
    Settle();
    EXPECT_EQ(ScreenAt(400, 240), kBlue) << "uncovered from the main screen's own pixels";
    EXPECT_EQ(main.paints, 2) << "without painting the main screen again";
    const std::vector<RECT> shown = ui::PresentHeadless();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Same(shown[0], RECT{200, 100, 600, 380})) << "only the uncovered area is presented";
    popup.DestroyWindow();
    main.DestroyWindow();
    Settle();
    // Black is the colour value 0, which none of the windows here draws.
    EXPECT_EQ(ScreenAt(400, 240), 0u) << "no window: black";
}

TEST_F(ClipFixture, InvalidatedRectanglesAreAllThatIsPaintedAndPresented) {
    Solid main(kBlue);
    // The one-pixel border leaves a client area of 798 x 478 that starts at screen position 1,1.
    ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE | WS_BORDER, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    std::vector<RECT> shown = ui::PresentHeadless();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Same(shown[0], RECT{0, 0, 800, 480})) << "the first paint: the whole screen in one pass";
    EXPECT_TRUE(ui::PresentHeadless().empty()) << "nothing changed, nothing presented";

    // One rectangle: painted and presented alone (client coordinates are one
    // pixel inside the border).
    main.colour = kGreen;
    // In screen coordinates this is 11,21 to 61,51. The right edge is exclusive, so the pixel at
    // 61,21 is the first one outside and stays blue.
    RECT one{10, 20, 60, 50};
    main.InvalidateRect(&one, FALSE);
    Settle();
    EXPECT_TRUE(Same(main.lastPaint, one));
    shown = ui::PresentHeadless();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Same(shown[0], RECT{11, 21, 61, 51}));
    EXPECT_EQ(ScreenAt(11, 21), kGreen);
    EXPECT_EQ(ScreenAt(61, 21), kBlue) << "outside the rectangle nothing was drawn";

    // A region of two rectangles through RedrawWindow; a validated part stays.
    main.colour = kRed;
    CRgn two, second;
    ASSERT_TRUE(two.CreateRectRgn(100, 100, 150, 150));
    ASSERT_TRUE(second.CreateRectRgn(300, 100, 350, 150));
    // The first region is both a source and the destination; it ends up holding the two squares
    // with the gap between them left out.
    two.CombineRgn(&two, &second, RGN_OR);
    main.RedrawWindow(nullptr, &two, RDW_INVALIDATE);
    // Takes the top 20 of the second square's 50 rows off the update region, which leaves 50 x 30
    // of it to be painted.
    RECT keep{300, 100, 350, 120};
    main.ValidateRect(&keep);
    Settle();
    EXPECT_EQ(ScreenAt(101, 101), kRed);
    EXPECT_EQ(ScreenAt(301, 131), kRed);
    EXPECT_EQ(ScreenAt(301, 101), kBlue) << "validated before the paint";
    EXPECT_EQ(ScreenAt(201, 101), kBlue) << "between the two rectangles";
    shown = ui::PresentHeadless();
    // Adds up areas instead of comparing rectangles, because a region may be handed over in
    // several pieces. The sum expected is 2500 + 1500 = 4000 pixels.
    long long area = 0;
    for (const RECT& r : shown)
        area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(area, 50 * 50 + 50 * 30) << "the painted parts only";

    // RedrawWindow with a rectangle and RDW_VALIDATE takes it off again.
    main.InvalidateRect(nullptr, FALSE);
    // With the whole 798 x 478 client area invalid, taking off the columns below 400 leaves
    // exactly 400,0 to 798,478.
    const RECT leftHalf{0, 0, 400, 478};
    main.RedrawWindow(&leftHalf, nullptr, RDW_VALIDATE);
    RECT left;
    // FALSE asks for no erasing. The call reads the update region without clearing it, so the
    // paint is still due when Settle runs.
    EXPECT_TRUE(::GetUpdateRect(main, &left, FALSE));
    EXPECT_TRUE(Same(left, RECT{400, 0, 798, 478}));
    Settle();
    main.DestroyWindow();
}

// Blue, with rows 100-119 of the client area in the colour of the band.
class Banded : public Solid {
public:
    // Band and background start in the same blue, so the first paint shows no band at all.
    Banded() : Solid(kBlue) {}
    COLORREF band = kBlue;
    void OnPaint() {
        CPaintDC dc(this);
        ++paints;
        RECT all, stripe{0, 100, 800, 120};
        GetClientRect(&all);
        dc.FillSolidRect(&all, colour);
        // Drawn after the blue fill of the whole client area, so within one paint the band's rows
        // turn blue before they get their colour back. What counts for presenting is therefore the
        // result of the paint, not the single drawing calls.
        dc.FillSolidRect(&stripe, band);
    }
    DECLARE_MESSAGE_MAP()
};

// The class needs a paint entry of its own: it is found before the one in Solid's map and leads to
// the OnPaint that draws the band.
BEGIN_MESSAGE_MAP(Banded, Solid)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(ClipFixture, RepaintsPresentOnlyTheRowsWhosePixelsChanged) {
    Banded main;
    ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    // Uses up the first paint, which would otherwise be reported with the first case.
    ui::PresentHeadless();
    struct Case {
        const char* what;
        RECT invalid;  // client area painted again
        COLORREF band;
        std::vector<RECT> presented;
    };
    // The cases build on each other. The second turns rows 100 to 119 green; the third repaints
    // rows 105 to 109 in that same green, so nothing differs; the fourth repaints rows 90 to 129
    // of the left half in blue, where rows 100 to 119 alone change, over the 400 columns painted.
    const Case cases[] = {
        {"the whole window again, unchanged", {0, 0, 800, 480}, kBlue, {}},
        {"the band changed in a whole repaint", {0, 0, 800, 480}, kGreen, {{0, 100, 800, 120}}},
        {"a part of the changed band drawn as it is", {0, 105, 800, 110}, kGreen, {}},
        {"the band's old colour in a part", {0, 90, 400, 130}, kBlue, {{0, 100, 400, 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = main.paints;
        main.band = c.band;
        main.InvalidateRect(&c.invalid, FALSE);
        Settle();
        // Shows that an empty present comes from equal pixels and not from a paint that was left
        // out.
        EXPECT_EQ(main.paints, before + 1) << "the window was painted";
        const std::vector<RECT> shown = ui::PresentHeadless();
        ASSERT_EQ(shown.size(), c.presented.size());
        for (std::size_t k = 0; k < shown.size(); ++k)
            EXPECT_TRUE(Same(shown[k], c.presented[k]));
    }
    EXPECT_EQ(ScreenAt(10, 110), kBlue);
    EXPECT_EQ(ScreenAt(500, 110), kGreen) << "outside the last repaint the band kept its colour";
    main.DestroyWindow();
    Settle();
}

TEST_F(ClipFixture, HiddenWindowsHoldNoSurface) {
    // Measured first and subtracted below, so surfaces that exist before the test do not count.
    const std::size_t base = ui::WindowSurfaceBytes();
    Solid a(kRed), b(kBlue);
    ASSERT_TRUE(a.CreateEx(0, L"", L"A", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    ASSERT_TRUE(b.CreateEx(0, L"", L"B", WS_POPUP, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    // Four bytes a pixel, which makes 1,536,000 bytes for a window of the screen's size.
    constexpr std::size_t kFull = 800 * 480 * 4;
    EXPECT_EQ(ui::WindowSurfaceBytes() - base, kFull) << "one surface for the shown window, none for the hidden one";
    // The hidden window is shown before the other one goes, and both changes are settled together;
    // afterwards one surface must remain, not two.
    b.ShowWindow(SW_SHOW);
    a.ShowWindow(SW_HIDE);
    Settle();
    EXPECT_EQ(ui::WindowSurfaceBytes() - base, kFull);
    EXPECT_EQ(ScreenAt(400, 240), kBlue);
    a.DestroyWindow();
    b.DestroyWindow();
    // Read without settling first: the surfaces are given back as the windows are destroyed.
    EXPECT_EQ(ui::WindowSurfaceBytes(), base);
}

// A shown window that windows above cover wholly holds no surface; as they
// go it is drawn afresh, children and all, exactly as before.
TEST_F(ClipFixture, WhollyCoveredWindowsHoldNoSurface) {
    const std::size_t base = ui::WindowSurfaceBytes();
    // The child does not appear in these sums, as it draws on its parent's surface. The popup's
    // 200 x 100 pixels take 80,000 bytes.
    constexpr std::size_t kFull = 800 * 480 * 4, kSmall = 200 * 100 * 4;
    Solid main(kRed), child(kGreen), popup(kYellow), cover(kBlue);
    ASSERT_TRUE(main.CreateEx(0, L"", L"Main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    ASSERT_TRUE(child.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{100, 100, 200, 150}, &main, 5));
    Settle();
    ASSERT_TRUE(popup.CreateEx(0, L"", L"Popup", WS_POPUP | WS_VISIBLE, RECT{300, 300, 500, 400}, nullptr, 0));
    Settle();
    EXPECT_EQ(ui::WindowSurfaceBytes() - base, kFull + kSmall) << "a window partly in view keeps its surface";
    // Taken before the cover appears, so that the paints it causes by hiding and uncovering the
    // windows can be counted.
    const int mainPaints = main.paints, childPaints = child.paints;
    ASSERT_TRUE(cover.CreateEx(0, L"", L"Cover", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    EXPECT_EQ(ui::WindowSurfaceBytes() - base, kFull) << "only the window in front holds one";
    EXPECT_EQ(ScreenAt(400, 240), kBlue);
    cover.ShowWindow(SW_HIDE);
    Settle();
    // Exactly one more paint. The surface was given up under the cover, so the picture has to be
    // drawn again, unlike under a popup that covers the window in part, where the kept pixels are
    // enough.
    EXPECT_EQ(main.paints, mainPaints + 1);
    EXPECT_EQ(child.paints, childPaints + 1);
    EXPECT_EQ(ScreenAt(10, 10), kRed);
    EXPECT_EQ(ScreenAt(150, 120), kGreen) << "the child is drawn again";
    EXPECT_EQ(ScreenAt(400, 350), kYellow);
    EXPECT_EQ(ui::WindowSurfaceBytes() - base, kFull + kSmall);
    cover.DestroyWindow();
    popup.DestroyWindow();
    main.DestroyWindow();
    Settle();
    EXPECT_EQ(ui::WindowSurfaceBytes(), base);
}

// A display that lends its own pixels (a window surface, rows wider than the
// screen) gets what the screen shows and every later drawing, and the
// screen keeps its picture when it takes them back.
TEST_F(ClipFixture, LentPixelsHoldTheScreen) {
    Solid a(kRed), b(kBlue);
    ASSERT_TRUE(a.CreateEx(0, L"", L"A", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
    Settle();
    // Counted in pixels, not bytes. Each row is 8 pixels longer than the screen's 800, so pixel x,
    // y lies at index y * 808 + x.
    constexpr std::size_t kStride = 808;
    constexpr std::uint32_t kPadding = 0xA5A5A5A5;
    // While lent, this buffer is what the screen is drawn into and read from, so it must stay
    // alive and in place until the pixels are taken back.
    std::vector<std::uint32_t> lent(kStride * 480, kPadding);
    auto at = [&](int x, int y) { return lent[static_cast<std::size_t>(y) * kStride + x]; };
    ui::LendScreenPixels(lent.data(), kStride);
    // Read straight after lending, with no paint or present in between: the call itself fills in
    // the current picture.
    EXPECT_EQ(PixelToColor(at(799, 479)), kRed) << "the screen so far";
    EXPECT_EQ(at(800, 10), kPadding) << "beyond the screen's width the rows stay the display's";
    ui::PresentHeadless();
    ASSERT_TRUE(b.CreateEx(0, L"", L"B", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, nullptr, 0));
    Settle();
    EXPECT_EQ(PixelToColor(at(150, 150)), kBlue);
    EXPECT_EQ(PixelToColor(at(350, 150)), kRed);
    EXPECT_EQ(ScreenAt(150, 150), kBlue) << "the screen is read from the lent pixels";
    const std::vector<RECT> shown = ui::PresentHeadless();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Same(shown[0], RECT{100, 100, 300, 200}));
    // A null pointer ends the loan.
    ui::LendScreenPixels(nullptr, 0);
    // Wiping the buffer shows that the screen no longer reads from it, and gives a known value to
    // check for later drawing into it.
    std::fill(lent.begin(), lent.end(), 0u);
    EXPECT_EQ(ScreenAt(150, 150), kBlue) << "taken back with its picture";
    EXPECT_EQ(ScreenAt(10, 10), kRed);
    // Uncovering the red window changes the screen at 150,150; the wiped buffer must not follow.
    b.DestroyWindow();
    Settle();
    EXPECT_EQ(at(150, 150), 0u) << "nothing drawn into pixels taken back";
    EXPECT_EQ(ScreenAt(150, 150), kRed);
    a.DestroyWindow();
    Settle();
}

// Every drawing call keeps out of an excluded rectangle and inside an
// intersected one, on a memory DC.
TEST(DcClip, EveryDrawingCallHonoursTheClip) {
    CDC screen;
    screen.Attach(::GetDC(nullptr));
    CDC src;
    src.CreateCompatibleDC(&screen);
    CBitmap srcBmp;
    srcBmp.CreateCompatibleBitmap(&screen, 100, 100);
    // The earlier bitmap is kept to be selected back at the end, since a bitmap should not be
    // deleted while a DC still holds it.
    CBitmap* oldSrc = src.SelectObject(&srcBmp);
    src.FillSolidRect(0, 0, 100, 100, kGreen);

    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the drawing lambdas captures anything.
        // Each covers the logical square from 0,0 to 100,100, so that the clip decides which part
        // of it is kept.
        void (*draw)(CDC& dc, CDC& src);
    };
    // The source is wholly green, so TransparentBlt with red as its transparent colour copies
    // every pixel.
    const Case cases[] = {
        {"FillRect", [](CDC& dc, CDC&) { dc.FillSolidRect(0, 0, 100, 100, kGreen); }},
        {"BitBlt", [](CDC& dc, CDC& s) { dc.BitBlt(0, 0, 100, 100, &s, 0, 0, SRCCOPY); }},
        {"StretchBlt", [](CDC& dc, CDC& s) { dc.StretchBlt(0, 0, 100, 100, &s, 0, 0, 50, 50, SRCCOPY); }},
        {"TransparentBlt", [](CDC& dc, CDC& s) { dc.TransparentBlt(0, 0, 100, 100, &s, 0, 0, 100, 100, kRed); }},
        {"PatBlt", [](CDC& dc, CDC&) { dc.PatBlt(0, 0, 100, 100, BLACKNESS); }},
        {"lines",
         [](CDC& dc, CDC&) {
             CPen pen(PS_SOLID, 1, kGreen);
             CPen* old = dc.SelectObject(&pen);
             for (int y = 0; y < 100; ++y) {
                 dc.MoveTo(0, y);
                 // A line leaves out its end point, so going to 100 draws up to column 99.
                 dc.LineTo(100, y);
             }
             dc.SelectObject(old);
         }},
        {"SetPixel",
         [](CDC& dc, CDC&) {
             for (int y = 0; y < 100; ++y)
                 for (int x = 0; x < 100; ++x)
                     dc.SetPixel(x, y, kGreen);
         }},
        {"opaque text",
         [](CDC& dc, CDC&) {
             dc.SetBkColor(kGreen);
             RECT all{0, 0, 100, 100};
             // The string is empty: ETO_OPAQUE alone fills the rectangle with the background
             // colour. The rows of text after it draw their own opaque boxes.
             dc.ExtTextOut(0, 0, ETO_OPAQUE, &all, L"", 0, nullptr);
             dc.SetBkMode(OPAQUE);
             for (int y = 0; y < 100; y += 10)
                 dc.TextOut(0, y, L"WWWWWWWWWWWW", 12);
         }},
    };
    for (const auto& c : cases) {
        CDC dc;
        dc.CreateCompatibleDC(&screen);
        CBitmap bmp;
        bmp.CreateCompatibleBitmap(&screen, 100, 100);
        CBitmap* old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, 100, 100, kRed);
        // With the origin at -10 a logical x lands 10 pixels further right. The clip 0 to 80
        // becomes columns 10 to 89, and the hole 30 to 50 becomes columns 40 to 59, in rows 30 to
        // 49.
        dc.SetWindowOrg(-10, 0);  // clip rectangles are logical: they follow the origin
        EXPECT_EQ(dc.IntersectClipRect(0, 0, 80, 100), SIMPLEREGION);
        EXPECT_EQ(dc.ExcludeClipRect(30, 30, 50, 50), COMPLEXREGION);
        c.draw(dc, src);
        // GetPixel takes logical coordinates too, so the origin goes back to 0 for the probes to
        // name bitmap pixels.
        dc.SetWindowOrg(0, 0);
        // The clip has to go before reading, because GetPixel yields CLR_INVALID for a point
        // outside it.
        dc.SelectClipRgn(nullptr);
        EXPECT_EQ(dc.GetPixel(45, 40), kRed) << c.name << ": inside the excluded rectangle";
        EXPECT_EQ(dc.GetPixel(5, 40), kRed) << c.name << ": left of the intersected one";
        EXPECT_EQ(dc.GetPixel(95, 40), kRed) << c.name << ": right of it";
        // Tests for any colour but red, since the calls differ in what they leave: PatBlt draws
        // black and text may put a letter's pixel here.
        EXPECT_NE(dc.GetPixel(15, 12), kRed) << c.name << ": drawn where the clip allows";
        dc.SelectObject(old);
    }
    // The bitmap is declared after the DC and so destroyed before it; it must be out of the DC by
    // then.
    src.SelectObject(oldSrc);
}

TEST(DcClip, RegionsCombineAndSaveDcKeepsTheClip) {
    CRgn a, b, both;
    ASSERT_TRUE(a.CreateRectRgn(0, 0, 20, 20));
    ASSERT_TRUE(b.CreateRectRgn(10, 10, 30, 30));
    // CombineRgn writes into an existing region, so the result needs a handle first, even an empty
    // one.
    ASSERT_TRUE(both.CreateRectRgn(0, 0, 0, 0));
    struct Case {
        int mode;
        int kind;
        POINT in, out;
    };
    // The squares overlap from 10,10 to 20,20. So 15,15 is inside for RGN_AND but outside for
    // RGN_DIFF and RGN_XOR, and 25,5 is in neither square.
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {15, 15}, {5, 5}},
        {RGN_OR, COMPLEXREGION, {25, 25}, {25, 5}},
        {RGN_DIFF, COMPLEXREGION, {5, 5}, {15, 15}},
        {RGN_XOR, COMPLEXREGION, {25, 25}, {15, 15}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(both.CombineRgn(&a, &b, c.mode), c.kind) << c.mode;
        EXPECT_TRUE(both.PtInRegion(c.in)) << c.mode;
        EXPECT_FALSE(both.PtInRegion(c.out)) << c.mode;
    }

    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(40, 40, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    // Builds the union again, because the loop's last pass left the RGN_XOR result in the region.
    both.CombineRgn(&a, &b, RGN_OR);
    dc.SelectClipRgn(&both);
    const int saved = dc.SaveDC();
    // Drops the clip between saving and restoring, so the fill can be bounded only by what
    // RestoreDC brought back.
    dc.SelectClipRgn(nullptr);
    dc.RestoreDC(saved);
    dc.FillSolidRect(0, 0, 40, 40, kBlue);
    EXPECT_EQ(dc.GetPixel(5, 5), kBlue);
    EXPECT_EQ(dc.GetPixel(25, 25), kBlue);
    dc.SelectClipRgn(nullptr);
    EXPECT_EQ(dc.GetPixel(25, 5), 0u) << "outside the restored clip region";
    RECT box;
    // With no clip region set, the clip box is the whole 40 x 40 bitmap.
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    EXPECT_TRUE(Same(box, RECT{0, 0, 40, 40}));
    dc.SelectObject(old);
}

// A control that paints all of its client area (an opaque owner-drawn face),
// noting the colour under its top-left pixel as it starts to paint.
class WholeFace : public Solid {
public:
    using Solid::Solid;
    // Stays CLR_INVALID until the first paint, and each paint overwrites it.
    COLORREF under = CLR_INVALID;
    void OnPaint() {
        // Must come before Solid::OnPaint, which fills the client area and would hide what the
        // parent left there.
        under = ScreenPixelOfSurface();
        Solid::OnPaint();
    }
    // The pixel of this control's top-left corner on its window's surface.
    COLORREF ScreenPixelOfSurface() {
        // The DC's origin is the control's own top-left corner, so 0,0 is its first pixel wherever
        // it lies in the parent.
        CDC* dc = GetDC();
        const COLORREF c = dc->GetPixel(0, 0);
        ReleaseDC(dc);
        return c;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WholeFace, Solid)
ON_WM_PAINT()
END_MESSAGE_MAP()

// A parent that, while it paints, may take a child's paint request away.
class ValidatingParent : public Solid {
public:
    using Solid::Solid;
    // Null leaves the child's paint request alone.
    HWND validate = nullptr;
    void OnPaint() {
        Solid::OnPaint();
        // Runs once the parent's own drawing is finished. A null rectangle validates the child's
        // whole client area, so its pending paint is dropped.
        if (validate)
            ::ValidateRect(validate, nullptr);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ValidatingParent, Solid)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(ClipFixture, AParentLeavesOutChildrenThatPaintThemselvesWhole) {
    struct Case {
        const char* name;
        bool whole;             // the child says it paints all of its client area
        bool parentValidates;   // the parent takes the child's paint away while painting
        COLORREF underAtChild;  // the surface under the child as the child starts to paint
        COLORREF shownAtChild;  // the screen over the child at the end
    };
    // Green under the child is its own picture from the first paint, which shows the parent did
    // not fill there. In the last case the child's paint is gone, so the area left out must still
    // end up in the parent's red.
    const Case cases[] = {
        {"a plain child: the parent paints under it first", false, false, kRed, kGreen},
        {"a whole child: the parent leaves its area alone", true, false, kGreen, kGreen},
        {"a whole child that does not paint after all: the parent fills its area", true, true, kGreen, kRed},
    };
    for (const auto& c : cases) {
        ValidatingParent parent(kRed);
        WholeFace child(kGreen);
        ASSERT_TRUE(parent.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE, RECT{0, 0, 800, 480}, nullptr, 0));
        ASSERT_TRUE(child.CreateEx(0, L"", L"", WS_CHILD | WS_VISIBLE, RECT{100, 100, 200, 150}, &parent, 5));
        // Set after creation but before the first Settle, so it holds for the first paint as well.
        ui::SetPaintsWholeClient(child.m_hWnd, c.whole);
        Settle();
        ASSERT_EQ(ScreenAt(150, 120), kGreen) << c.name;
        parent.validate = c.parentValidates ? child.m_hWnd : nullptr;
        parent.Invalidate(FALSE);  // without WS_CLIPCHILDREN: the child too
        Settle();
        // A child whose paint was taken away does not note a new colour; the value would still be
        // that of its first paint.
        if (!c.parentValidates) {
            EXPECT_EQ(child.under, c.underAtChild) << c.name;
        }
        EXPECT_EQ(ScreenAt(150, 120), c.shownAtChild) << c.name;
        EXPECT_EQ(ScreenAt(100, 100), c.shownAtChild) << c.name << ": the child's first pixel";
        EXPECT_EQ(ScreenAt(99, 100), kRed) << c.name << ": the parent next to it";
        parent.DestroyWindow();
    }
}

// A window that copies a picture of one colour with one different row.
class Striped : public CWnd {
public:
    COLORREF colour = kBlue;
    // Counted from the top of the client area, not of the screen.
    int row = -1;  // the row drawn in yellow; none when negative
    void OnPaint() {
        CPaintDC dc(this);
        CDC mem;
        // The picture is put together off the screen and reaches the window in a single BitBlt, so
        // the test looks at how one copy is compared with the pixels already there.
        mem.CreateCompatibleDC(&dc);
        CBitmap bmp;
        bmp.CreateCompatibleBitmap(&dc, 200, 100);
        CBitmap* old = mem.SelectObject(&bmp);
        mem.FillSolidRect(0, 0, 200, 100, colour);
        if (row >= 0)
            mem.FillSolidRect(0, row, 200, 1, kYellow);
        dc.BitBlt(0, 0, 200, 100, &mem, 0, 0, SRCCOPY);
        // Takes the bitmap out of the memory DC before it is destroyed at the end of the function.
        mem.SelectObject(old);
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Striped, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST_F(ClipFixture, ACopyPresentsOnlyTheRowsItChanged) {
    Striped w;
    ASSERT_TRUE(w.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE, RECT{100, 50, 300, 150}, nullptr, 0));
    Settle();
    ui::PresentHeadless();
    struct Case {
        const char* name;
        int row;
        std::vector<RECT> presented;
    };
    // Each case is compared with the picture the one before it left. The window starts at screen
    // row 50, so its row 40 is screen row 90. Moving the stripe from 40 to 60 changes screen rows
    // 90 and 110, reported as one rectangle from 90 to 111.
    const Case cases[] = {
        {"the same pixels again: nothing", -1, {}},
        {"one row changes: that row", 40, {RECT{100, 90, 300, 91}}},
        {"the row moves: the old and the new one, and what lies between", 60, {RECT{100, 90, 300, 111}}},
        {"the same again: nothing", 60, {}},
    };
    for (const auto& c : cases) {
        w.row = c.row;
        w.Invalidate(FALSE);
        Settle();
        const std::vector<RECT> shown = ui::PresentHeadless();
        ASSERT_EQ(shown.size(), c.presented.size()) << c.name;
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(Same(shown[i], c.presented[i])) << c.name;
        // Without a yellow row, the probe falls on the window's first row, which must be blue.
        EXPECT_EQ(ScreenAt(150, 50 + std::max(c.row, 0)), c.row >= 0 ? kYellow : kBlue) << c.name;
    }
    w.DestroyWindow();
}

}  // namespace
