// Copies that a surface still holds are left out of BitBlt: the pixels and
// the noted (shown) rectangles must be exactly those of comparing every copy.
#include "platform/ui/gdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Memo setting for one scope. The destructor switches the memo on whatever it was before, so two
// of these must not be nested: the end of the inner one would switch the memo on for the rest of
// the outer scope.
struct MemoOff {
    MemoOff() { SetCopyMemo(false); }
    ~MemoOff() { SetCopyMemo(true); }
};

// A memory DC with its own colour bitmap.
struct Bitmap {
    // Members are initialised in the order they are declared, and the initialiser of old uses both
    // dc and bmp, so these three lines must keep this order.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp;
    HGDIOBJ old;
    Bitmap(int w, int h) : bmp(CreateCompatibleBitmap(nullptr, w, h)), old(SelectObject(dc, bmp)) {}
    ~Bitmap() {
        // The bitmap has to leave the DC first: DeleteObject refuses a bitmap that is still
        // selected.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // The bitmap's own surface, not a copy, so a test can write pixels without going through a DC
    // and its drawing calls.
    Surface& S() { return bmp->surface; }
};

void Fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Pixels that differ from their neighbours, so that a copy from a wrong
// place or of stale pixels shows.
void Pattern(Surface& s, unsigned seed) {
    // The multiplier is odd and the result is taken modulo 2^24, so no two pixels of a surface of
    // these sizes (a few thousand pixels) are equal. A copy shifted by even one pixel therefore
    // differs everywhere.
    std::uint32_t* p = s.WriteAll();
    for (std::size_t i = 0; i < s.Pixels().size(); ++i)
        p[i] = static_cast<std::uint32_t>((i * 2654435761u + seed * 40503u) & 0xFFFFFF);
}

// What a window DC noted since it was last asked.
std::vector<RECT> TakeWritten(HDC dc) {
    // The rectangles are copied out before the list is cleared, so each call gives just what was
    // noted since the call before.
    std::vector<RECT> r(dc->written.Rects().begin(), dc->written.Rects().end());
    dc->written.Clear();
    return r;
}

// Strict on purpose: the same area split into other rectangles, or listed in another order, counts
// as different.
bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!EqualRect(&a[i], &b[i]))
            return false;
    return true;
}

// Whether the visible part of area of to holds the pixels of from at area
// shifted by (dx, dy).
bool HoldsPixels(const Surface& to, const RectList& visible, const RECT& area, const Surface& from, int dx, int dy) {
    // There is no bounds check: area must lie inside to, and the shifted area inside from.
    // Contains is asked first, so pixels hidden from the DC, which a copy cannot have written, are
    // not compared.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (visible.Contains(x, y) && to.Row(y)[x] != from.Row(y + dy)[x + dx])
                return false;
    return true;
}

// A window surface and a DC on it with a visible area of three pieces.
struct Screen {
    Surface surface{96, 64};
    HDC dc;
    Screen() {
        // The piece cut out covers columns 40 to 55 and rows 20 to 35. The area {10, 8, 42, 32}
        // copied in a test below runs into it at columns 40 and 41, so those copies are partly
        // hidden.
        RectList vis(RECT{0, 0, 96, 64});
        vis.Subtract(RECT{40, 20, 56, 36});
        // The DC draws into this object's own surface, so a Screen must stay where it was built.
        // With the origin at (0, 0), DC and surface coordinates are the same.
        dc = CreateSurfaceDC(&surface, POINT{0, 0}, vis, this);
    }
    ~Screen() { DeleteDC(dc); }
};

// One run of random drawing on a window surface and bitmaps: the pixels of
// every surface and the rectangles noted after each step.
struct Drawing {
    std::vector<std::vector<std::uint32_t>> pixels;
    std::vector<std::vector<RECT>> noted;
};

// Each choice comes from the one generator, and none depends on pixels or on the memo, so two runs
// with the same seed make the same calls. A new step must keep to that, or the two runs can no
// longer be compared.
Drawing RandomDrawing(unsigned seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must be at least 1, as the remainder by zero is undefined; the callers
    // keep to this with constants, sizes and differences that stay positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Screen screen;
    std::vector<std::unique_ptr<Bitmap>> bitmaps;
    for (int i = 0; i < 3; ++i) {
        bitmaps.push_back(std::make_unique<Bitmap>(48 + 8 * i, 40));
        Pattern(bitmaps.back()->S(), seed + static_cast<unsigned>(i));
    }
    const COLORREF colours[] = {0x000000, 0xFFFFFF, 0x3366CC, 0x00FF00};
    // A copy that can be repeated later: from is the index of the source bitmap, and to is the
    // index of the target bitmap, or -1 when toScreen is set.
    struct Blit {
        int x, y, w, h, from, sx, sy;
        bool toScreen;
        int to;
    };
    std::vector<Blit> recent;
    auto rect = [&](int w, int h) {
        // The rectangle is inside w by h and not empty. With w = 96 and x = 95, the right edge is
        // 95 + 1 + pick(1) = 96.
        const int x = pick(w), y = pick(h);
        return RECT{x, y, x + 1 + pick(w - x), y + 1 + pick(h - y)};
    };
    Drawing run;
    for (int step = 0; step < 400; ++step) {
        HDC target = screen.dc;
        Surface* targetSurface = &screen.surface;
        int to = -1;
        // About one step in four picks a bitmap as its target instead of the window. Steps that
        // name their own surfaces below ignore this choice.
        if (pick(4) == 0) {
            to = pick(3);
            target = bitmaps[static_cast<std::size_t>(to)]->dc;
            targetSurface = &bitmaps[static_cast<std::size_t>(to)]->S();
        }
        switch (pick(14)) {
        case 0:
        case 1:
        case 2: {  // a new copy
            // The numbers may run over the edges: x up to 79 with a width up to 48 passes the
            // window's 96 columns, so clipped copies are recorded as well.
            Blit b{pick(80), pick(56), 1 + pick(48), 1 + pick(40), pick(3), pick(24), pick(24), to < 0, to};
            recent.push_back(b);
            // A short list makes it likely that a copy is repeated while its area is still partly
            // or wholly held, which is the case under test.
            if (recent.size() > 6)
                recent.erase(recent.begin());
            [[fallthrough]];
        }
        case 3:
        case 4:
        case 5: {  // a recent copy again, or a piece of it
            if (recent.empty())
                break;
            // Taken by value, so cutting it below leaves the recorded copy whole. After a new copy
            // has just been recorded, this may still pick an older one.
            Blit b = recent[static_cast<std::size_t>(pick(static_cast<int>(recent.size())))];
            if (pick(2)) {
                // Moving x and sx by the same cut keeps the shift between source and target. From
                // x = 10, sx = 2, w = 32, a cut of 5 gives 15, 7 and 27: a piece of the same copy.
                // As cut is below w, at least one column stays.
                const int cut = pick(b.w);
                b.x += cut;
                b.sx += cut;
                b.w -= cut;
            }
            HDC d = b.toScreen ? screen.dc : bitmaps[static_cast<std::size_t>(b.to)]->dc;
            if (!b.toScreen && b.to == b.from)
                break;
            BitBlt(d, b.x, b.y, b.w, b.h, bitmaps[static_cast<std::size_t>(b.from)]->dc, b.sx, b.sy, SRCCOPY);
            break;
        }
        case 6:  // a fill, often of a colour already there
            Fill(target, rect(targetSurface->width, targetSurface->height), colours[pick(4)]);
            break;
        case 7: {  // text, a pixel, a line, a focus frame
            // The positions suit the window, so on a bitmap, which has 40 rows, a pixel or line
            // end at row 59 falls outside and has to be clipped.
            const int x = pick(60), y = pick(40);
            SetBkMode(target, pick(2) ? TRANSPARENT : OPAQUE);
            TextOut(target, x, y, L"Ab1", 3);
            SetPixel(target, pick(90), pick(60), colours[pick(4)]);
            MoveToEx(target, x, y, nullptr);
            LineTo(target, pick(90), pick(60));
            const RECT f = rect(targetSurface->width, targetSurface->height);
            DrawFocusRect(target, &f);
            break;
        }
        case 8: {  // a bitmap written straight through its surface
            Surface& s = bitmaps[static_cast<std::size_t>(pick(3))]->S();
            const int kind = pick(3);
            if (kind == 0) {
                // An exclusive or with a value that is not zero changes the pixel for certain, so
                // this write cannot happen to leave the surface as it was.
                s.WriteRow(pick(s.height))[pick(s.width)] ^= 0x010101;
            } else if (kind == 1) {
                const RECT r = rect(s.width, s.height);
                // The writer is given r and the pixel written lies in r: a write through it has to
                // stay inside the rectangle it was made for.
                Surface::Writer w(s, r);
                w.Row(r.top)[r.left] ^= 0x808080;
            } else {
                Pattern(s, static_cast<unsigned>(rng()));
            }
            break;
        }
        case 9: {  // the window surface written straight, or replaced
            const int kind = pick(3);
            if (kind == 0) {
                const RECT r = rect(screen.surface.width, screen.surface.height);
                Surface::Writer w(screen.surface, r);
                w.Row(r.bottom - 1)[r.right - 1] = 0x123456;
            } else if (kind == 1) {
                Pattern(screen.surface, static_cast<unsigned>(rng()));
            } else {
                Surface other(screen.surface.width, screen.surface.height);
                Pattern(other, static_cast<unsigned>(rng()));
                // Assigned in place: the surface keeps its address, which the window DC goes on
                // using, while all its pixels change.
                screen.surface = other;
            }
            break;
        }
        case 10: {  // a bitmap made again: destroyed and another one made, or its surface replaced
            const std::size_t i = static_cast<std::size_t>(pick(3));
            if (pick(2)) {
                const int w = bitmaps[i]->S().width;
                // The old bitmap is destroyed before the new one is made, so the new one may be
                // given the same address. A memo that knew its sources by address alone would take
                // it for the old one.
                bitmaps[i].reset();
                bitmaps[i] = std::make_unique<Bitmap>(w, 40);
                Pattern(bitmaps[i]->S(), static_cast<unsigned>(rng()));
            } else {
                // The new width is one less, the same or one more than the old, so both equal and
                // unequal sizes replace a surface.
                Surface other(bitmaps[i]->S().width + pick(3) - 1, 40);
                Pattern(other, static_cast<unsigned>(rng()));
                bitmaps[i]->S() = pick(2) ? other : Surface(other);
            }
            break;
        }
        case 11: {  // the window surface copied into a bitmap and back
            Bitmap& b = *bitmaps[static_cast<std::size_t>(pick(3))];
            // Here the window is the source. The copy back then writes to the window, so what the
            // bitmap was copied from changes straight after.
            BitBlt(b.dc, 0, 0, 40, 30, screen.dc, pick(50), pick(30), SRCCOPY);
            BitBlt(screen.dc, pick(50), pick(30), 40, 30, b.dc, 0, 0, SRCCOPY);
            break;
        }
        case 12: {  // the window DC's own clip changed
            // Saved here and restored after the copy, so the narrower clip lasts for this step
            // alone.
            SaveDC(screen.dc);
            const RECT r = rect(96, 64);
            if (pick(2))
                ExcludeClipRect(screen.dc, r.left, r.top, r.right, r.bottom);
            else
                IntersectClipRect(screen.dc, r.left, r.top, r.right, r.bottom);
            if (!recent.empty()) {
                // The latest copy is made on the window even if it was recorded for a bitmap.
                // Under the changed clip just a part of it may be drawn, and that part must not
                // pass for the whole.
                const Blit& b = recent.back();
                BitBlt(screen.dc, b.x, b.y, b.w, b.h, bitmaps[static_cast<std::size_t>(b.from)]->dc, b.sx, b.sy,
                       SRCCOPY);
            }
            RestoreDC(screen.dc, -1);
            break;
        }
        default: {  // other raster operations and scaled copies
            Bitmap& b = *bitmaps[static_cast<std::size_t>(pick(3))];
            const RECT r = rect(60, 40);
            // An inversion depends on what the target holds, so doing it twice is not the same as
            // doing it once. The stretched copy is twice as wide as its source, so no single shift
            // describes it.
            if (pick(2))
                BitBlt(screen.dc, r.left, r.top, r.right - r.left, r.bottom - r.top, b.dc, pick(8), pick(8),
                       pick(2) ? SRCINVERT : DSTINVERT);
            else
                StretchBlt(screen.dc, r.left, r.top, 2 * (r.right - r.left), r.bottom - r.top, b.dc, 0, 0,
                           r.right - r.left, r.bottom - r.top, SRCCOPY);
            break;
        }
        }
        // Reached by steps that drew nothing too, since each break leaves just the switch. The
        // index in noted is thus the step number.
        run.noted.push_back(TakeWritten(screen.dc));
    }
    // The window's pixels come first and the three bitmaps follow, so surface 0 in a failure
    // message is the window.
    run.pixels.push_back(screen.surface.Pixels());
    for (auto& b : bitmaps)
        run.pixels.push_back(b->S().Pixels());
    return run;
}

TEST(CopyMemo, RandomDrawingIsTheSameWithAndWithoutIt) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Drawing with = RandomDrawing(seed);
        Drawing without;
        {
            // Covers the second run alone. The first run of the next seed needs the memo on again,
            // and the end of this block sees to that.
            MemoOff off;
            without = RandomDrawing(seed);
        }
        // The sizes are compared first because the loops index both lists by the size of one.
        ASSERT_EQ(with.noted.size(), without.noted.size());
        for (std::size_t i = 0; i < with.noted.size(); ++i)
            ASSERT_TRUE(SameRects(with.noted[i], without.noted[i])) << "seed " << seed << " step " << i;
        ASSERT_EQ(with.pixels.size(), without.pixels.size());
        for (std::size_t i = 0; i < with.pixels.size(); ++i)
            ASSERT_EQ(with.pixels[i], without.pixels[i]) << "seed " << seed << " surface " << i;
    }
}

// A copy made, something done, the same copy (or a piece of it) made again:
// the area then holds the source's pixels, and what changed is noted.
TEST(CopyMemo, EachWriteMakesTheCopyBeDoneAgain) {
    constexpr RECT kArea{10, 8, 42, 32};  // on the screen; the source is read from (2, 3)
    // Added to a window position these give the source position: (10, 8) becomes (2, 3). The whole
    // area reads source columns 2 to 33 and rows 3 to 26.
    constexpr int kDx = 2 - 10, kDy = 3 - 8;
    struct Case {
        const char* what;
        // The source is passed as its owning pointer, so that a case can destroy the bitmap and
        // put another in its place.
        std::function<void(Screen&, std::unique_ptr<Bitmap>&)> change;
        RECT again;  // the second copy
        // Whether the second copy must note something in the window DC. False means that the area
        // asked for still holds the right pixels.
        bool changes;
    };
    // A write meant to be seen must fall in the part copied: for the source, columns 2 to 33 and
    // rows 3 to 26. On the window it must also be visible, which is why column 38 is used in row
    // 31: columns 40 and 41 are hidden there.
    const Case cases[] = {
        {"nothing", [](Screen&, std::unique_ptr<Bitmap>&) {}, kArea, false},
        {"nothing, a piece", [](Screen&, std::unique_ptr<Bitmap>&) {}, RECT{20, 10, 30, 20}, false},
        {"source filled",
         [](Screen&, std::unique_ptr<Bitmap>& b) {
             Fill(b->dc, RECT{5, 5, 9, 7}, 0x00FF00);
         },
         kArea, true},
        {"source pixel set", [](Screen&, std::unique_ptr<Bitmap>& b) { SetPixel(b->dc, 20, 20, 0x0000FF); }, kArea,
         true},
        {"source row written", [](Screen&, std::unique_ptr<Bitmap>& b) { b->S().WriteRow(12)[15] ^= 1; }, kArea, true},
        {"source written in a rectangle",
         [](Screen&, std::unique_ptr<Bitmap>& b) {
             Surface::Writer w(b->S(), RECT{30, 20, 31, 21});
             w.Row(20)[30] ^= 1;
         },
         kArea, true},
        {"source written whole", [](Screen&, std::unique_ptr<Bitmap>& b) { Pattern(b->S(), 99); }, kArea, true},
        {"source text", [](Screen&, std::unique_ptr<Bitmap>& b) { TextOut(b->dc, 4, 4, L"W", 1); }, kArea, true},
        {"source replaced by a surface of the same size",
         [](Screen&, std::unique_ptr<Bitmap>& b) {
             Surface other(b->S().width, b->S().height);
             Pattern(other, 7);
             b->S() = other;
         },
         kArea, true},
        {"source destroyed and another made",
         [](Screen&, std::unique_ptr<Bitmap>& b) {
             b.reset();
             b = std::make_unique<Bitmap>(64, 48);
             Pattern(b->S(), 5);
         },
         kArea, true},
        {"screen filled inside",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             Fill(s.dc, RECT{12, 10, 40, 30}, 0xFFFFFF);
         },
         kArea, true},
        {"screen filled partly inside",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             // Overlaps the copied area in columns 10 and 11 and rows 8 and 9 alone, yet the whole
             // area asked for again must come out right.
             Fill(s.dc, RECT{0, 0, 12, 10}, 0xFFFFFF);
         },
         kArea, true},
        {"screen filled partly inside, the piece copied again is outside",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             // The same fill, but the piece asked for starts at column 20 and row 12, clear of it,
             // so what is left of the first copy still serves.
             Fill(s.dc, RECT{0, 0, 12, 10}, 0xFFFFFF);
         },
         RECT{20, 12, 42, 32}, false},
        {"screen pixel set", [](Screen& s, std::unique_ptr<Bitmap>&) { SetPixel(s.dc, 38, 31, 0); }, kArea, true},
        {"screen text", [](Screen& s, std::unique_ptr<Bitmap>&) { TextOut(s.dc, 30, 20, L"i", 1); }, kArea, true},
        {"screen line",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             MoveToEx(s.dc, 0, 0, nullptr);
             LineTo(s.dc, 30, 30);
         },
         kArea, true},
        {"screen row written", [](Screen& s, std::unique_ptr<Bitmap>&) { s.surface.WriteRow(31)[38] ^= 1; }, kArea,
         true},
        {"screen written whole", [](Screen& s, std::unique_ptr<Bitmap>&) { Pattern(s.surface, 3); }, kArea, true},
        {"screen inverted", [](Screen& s, std::unique_ptr<Bitmap>&) { PatBlt(s.dc, 11, 9, 2, 2, DSTINVERT); }, kArea,
         true},
        {"screen copied onto from itself",
         [](Screen& s, std::unique_ptr<Bitmap>&) { BitBlt(s.dc, 10, 8, 4, 4, s.dc, 60, 40, SRCCOPY); }, kArea, true},
        {"another source copied over it",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             // This source is gone when the lambda returns. Its copy covers columns 30 to 45 and
             // rows 20 to 35 and so a corner of the area.
             Bitmap other(16, 16);
             Pattern(other.S(), 11);
             BitBlt(s.dc, 30, 20, 16, 16, other.dc, 0, 0, SRCCOPY);
         },
         kArea, true},
        {"the screen surface made again",
         [](Screen& s, std::unique_ptr<Bitmap>&) {
             s.surface = Surface(96, 64);
             s.dc->effectiveValid = false;
         },
         kArea, true},
    };
    for (const Case& c : cases) {
        // Each case has its own window and source, so nothing remembered from one case reaches the
        // next.
        Screen screen;
        auto source = std::make_unique<Bitmap>(64, 48);
        Pattern(source->S(), 1);
        BitBlt(screen.dc, kArea.left, kArea.top, kArea.right - kArea.left, kArea.bottom - kArea.top, source->dc, 2, 3,
               SRCCOPY);
        ASSERT_TRUE(HoldsPixels(screen.surface, screen.dc->visible, kArea, source->S(), kDx, kDy)) << c.what;
        c.change(screen, source);
        // Drops what the first copy and the change noted; otherwise the check below would also
        // count those.
        TakeWritten(screen.dc);
        const RECT& a = c.again;
        BitBlt(screen.dc, a.left, a.top, a.right - a.left, a.bottom - a.top, source->dc, a.left + kDx, a.top + kDy,
               SRCCOPY);
        EXPECT_TRUE(HoldsPixels(screen.surface, screen.dc->visible, a, source->S(), kDx, kDy)) << c.what;
        EXPECT_EQ(!TakeWritten(screen.dc).empty(), c.changes) << c.what;
    }
}

// The mark of the copy an area holds, taken after a copy: after something
// is done (and maybe the copy made again), the area holds that mark only
// while its pixels are still those it had when the mark was taken.
TEST(CopyMemo, AnAreaHoldsTheMarkOfItsCopyWhileItsPixelsStay) {
    // Static, because a member function of the local struct Pair uses it, and a local struct
    // cannot refer to the automatic variables of the function around it.
    static constexpr RECT kArea{10, 8, 42, 32};  // on the bitmap; the source is read from (2, 3)
    struct Pair {
        Bitmap to{64, 48};
        std::unique_ptr<Bitmap> from = std::make_unique<Bitmap>(64, 48);
        void Copy(int sx = 2, int sy = 3) {
            BitBlt(to.dc, kArea.left, kArea.top, kArea.right - kArea.left, kArea.bottom - kArea.top, from->dc, sx, sy,
                   SRCCOPY);
        }
    };
    struct Case {
        const char* what;
        std::function<void(Pair&)> change;
        bool holds;
    };
    const Case cases[] = {
        {"copied again", [](Pair& p) { p.Copy(); }, true},
        {"the source written, not copied again", [](Pair& p) { SetPixel(p.from->dc, 20, 20, 0x0000FF); }, true},
        {"the source written, copied again",
         [](Pair& p) {
             SetPixel(p.from->dc, 20, 20, 0x0000FF);
             p.Copy();
         },
         false},
        {"the source written away from the copy, copied again",
         [](Pair& p) {
             // This pixel is outside the part read, so the copied pixels stay the same and yet the
             // mark must change. A lost mark therefore does not prove that the pixels differ.
             SetPixel(p.from->dc, 60, 44, 0x0000FF);
             p.Copy();
         },
         false},
        {"the area overdrawn",
         [](Pair& p) {
             Fill(p.to.dc, RECT{0, 0, 64, 48}, 0xFFFFFF);
         },
         false},
        {"one pixel of the area overdrawn", [](Pair& p) { SetPixel(p.to.dc, 41, 31, 0); }, false},
        {"the area overdrawn, copied again",
         [](Pair& p) {
             // The source was not written and the shift is the same, so the copy brings back the
             // first mark: it does not depend on when the copy was made.
             Fill(p.to.dc, RECT{0, 0, 64, 48}, 0xFFFFFF);
             p.Copy();
         },
         true},
        {"another source with as many writes, at the same shift",
         [](Pair& p) {
             // Both sources have had one Pattern, so a count of writes alone would not tell them
             // apart.
             p.from = std::make_unique<Bitmap>(64, 48);
             Pattern(p.from->S(), 2);
             p.Copy();
         },
         false},
        {"the source at another shift", [](Pair& p) { p.Copy(3, 3); }, false},
        {"the source at another shift, then at the first again",
         [](Pair& p) {
             p.Copy(2, 4);
             p.Copy();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        Pattern(p.from->S(), 1);
        p.Copy();
        const Surface::CopyMark mark = p.to.S().HeldCopy(kArea);
        // A source of 0 stands for no mark, so the checks below would mean nothing if the first
        // copy had left none.
        ASSERT_NE(mark.source, 0u);
        EXPECT_TRUE(p.to.S().HoldsMark(RECT{12, 10, 40, 30}, mark)) << "a part of the area";
        // One column wider on the left than the copy: an area that is not wholly covered has no
        // mark.
        EXPECT_EQ(p.to.S().HeldCopy(RECT{9, 8, 42, 32}).source, 0u) << "more than the copy";
        const Surface before = p.to.S();
        c.change(p);
        EXPECT_EQ(p.to.S().HoldsMark(kArea, mark), c.holds);
        // Checked one way: where the mark holds, the pixels must be those of the snapshot. Where
        // it does not, they may be equal or not.
        EXPECT_TRUE(HoldsPixels(p.to.S(), RectList(kArea), kArea, before, 0, 0) || !c.holds);
    }
    Pair overdrawn;
    overdrawn.Copy();
    SetPixel(overdrawn.to.dc, 20, 20, 0x0000FF);
    EXPECT_EQ(overdrawn.to.S().HeldCopy(kArea).source, 0u) << "a pixel of the area overdrawn";
    // Declared before the pair, so it is in force for the copy and ends after the pair is
    // destroyed.
    MemoOff off;
    Pair p;
    p.Copy();
    EXPECT_EQ(p.to.S().HeldCopy(kArea).source, 0u) << "no memo, no marks";
}

}  // namespace
