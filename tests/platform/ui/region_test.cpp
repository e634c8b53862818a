// Rectangle lists: their storage (kept in place while short, on the heap
// when long) and the areas their edits give.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/region.h"

namespace {

// The tag fixes left and right while the index fixes top and bottom, so rectangle 3 of Make(5, 2)
// is {2, 3, 3, 4}. Two non-empty stores made with different tags can't compare equal, which shows
// up a target that kept its old contents.
RectStore Make(std::size_t n, int tag) {
    RectStore s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(RECT{tag, static_cast<LONG>(i), tag + 1, static_cast<LONG>(i) + 1});
    return s;
}

// Takes a snapshot through the iterators, which later edits of the store can't change.
std::vector<RECT> Plain(const RectStore& s) {
    return {s.begin(), s.end()};
}

// The four-iterator form of std::equal also compares the lengths, so a list is not equal to a
// longer one that begins with it.
bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RECT& x, const RECT& y) { return EqualRect(&x, &y) != FALSE; });
}

TEST(RectStore, CopiesMovesSwapsAndTakesAsAVectorWouldAcrossInlineAndHeapStorage) {
    // Sizes on both sides of the in-place capacity.
    const std::size_t sizes[] = {0, 1, RectStore::kInline, RectStore::kInline + 1, 3 * RectStore::kInline};
    const RECT extra{50, 50, 60, 60};
    // Five sizes for the target against five for the source take the operations through each
    // pairing of in-place and heap storage, empty lists included.
    for (std::size_t na : sizes)
        for (std::size_t nb : sizes) {
            SCOPED_TRACE("sizes " + std::to_string(na) + " and " + std::to_string(nb));
            const std::vector<RECT> va = Plain(Make(na, 1)), vb = Plain(Make(nb, 2));
            enum class Left { Same, Swapped, Any };  // what b holds afterwards
            struct Case {
                const char* what;
                void (*op)(RectStore& a, RectStore& b);
                Left b;
            };
            // The two "made" cases end a's life and build a new object in the same memory, so that
            // the constructors go through the same checks as the assignments. Afterwards a is a
            // live object again and is destroyed normally at the end of the loop body.
            const Case cases[] = {
                {"copy-assigned", [](RectStore& a, RectStore& b) { a = b; }, Left::Same},
                {"copy-made", [](RectStore& a, RectStore& b) { a.~RectStore(), new (&a) RectStore(b); }, Left::Same},
                {"move-assigned", [](RectStore& a, RectStore& b) { a = std::move(b); }, Left::Any},
                {"move-made", [](RectStore& a, RectStore& b) { a.~RectStore(), new (&a) RectStore(std::move(b)); },
                 Left::Any},
                {"swapped", [](RectStore& a, RectStore& b) { a.swap(b); }, Left::Swapped},
                {"taken", [](RectStore& a, RectStore& b) { a.Take(b); }, Left::Any},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                // Each case needs a fresh pair, since the one before has changed both lists.
                RectStore a = Make(na, 1), b = Make(nb, 2);
                c.op(a, b);
                EXPECT_TRUE(Same(Plain(a), vb));
                if (c.b != Left::Any) {
                    EXPECT_TRUE(Same(Plain(b), c.b == Left::Same ? vb : va));
                }
                // Both stay usable lists of their own.
                b.clear();
                // Twice the in-place capacity puts b on the heap. If a still shared storage with
                // b, these writes would show in the comparison of a below.
                for (std::size_t i = 0; i < 2 * RectStore::kInline; ++i)
                    b.push_back(extra);
                std::vector<RECT> want = vb;
                want.push_back(extra);
                // When nb is kInline, this is the push that takes a past its in-place capacity.
                a.push_back(extra);
                EXPECT_TRUE(Same(Plain(a), want));
                EXPECT_EQ(b.size(), 2 * RectStore::kInline);
            }
        }
}

// The area as a set of cells of a small grid.
using Cells = std::vector<bool>;
constexpr int kGrid = 24;

// Right and bottom edges are exclusive, and the cell at x 3, y 2 has index 2 * 24 + 3 = 51. Parts
// outside the grid are skipped.
Cells CellsOf(const RectList& l) {
    Cells c(kGrid * kGrid);
    for (const RECT& r : l.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (x >= 0 && y >= 0 && x < kGrid && y < kGrid) {
                    // A cell met twice means that two pieces of the list overlap. The check is an
                    // EXPECT because gtest's ASSERT macros can't be used in a function that
                    // returns a value.
                    EXPECT_FALSE(c[y * kGrid + x]) << "pieces overlap at " << x << "," << y;
                    c[y * kGrid + x] = true;
                }
    return c;
}

Cells CellsOf(const RECT& r) {
    RectList l;
    l.Add(r);
    return CellsOf(l);
}

TEST(RectList, EditsOfShortAndLongListsGiveTheAreaTheyDescribe) {
    // mt19937 gives the same numbers for a seed on every standard library, so the seed and step in
    // a failure message lead back to the same edits.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto any = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        auto rect = [&] {
            // Left and top lie in 0 to 22, and the sides are at least 1 long and end at 24 at the
            // latest: with l = 22 the right edge is 23 or 24.
            const int l = any(kGrid - 1), t = any(kGrid - 1);
            return RECT{l, t, l + 1 + any(kGrid - l), t + 1 + any(kGrid - t)};
        };
        RectList lists[3];
        Cells model[3] = {Cells(kGrid * kGrid), Cells(kGrid * kGrid), Cells(kGrid * kGrid)};
        for (int step = 0; step < 300; ++step) {
            const int i = any(3), j = any(3);
            RectList& l = lists[i];
            Cells& m = model[i];
            const RECT r = rect();
            const Cells cr = CellsOf(r);
            // Each cell of m becomes f(m's cell, o's cell).
            auto combine = [&m](const Cells& o, bool (*f)(bool, bool)) {
                for (std::size_t k = 0; k < m.size(); ++k)
                    m[k] = f(m[k], o[k]);
            };
            auto both = [](bool a, bool b) { return a && b; };
            auto notB = [](bool a, bool b) { return a && !b; };
            // Of the nine values, adding and subtracting a rectangle get two each; the default is
            // reached by 8 alone.
            switch (any(9)) {
            case 0:
            case 1:
                l.Add(r);
                combine(cr, [](bool a, bool b) { return a || b; });
                break;
            case 2:
            case 3:
                l.Subtract(r);
                combine(cr, notB);
                break;
            case 4:
                l.Intersect(r);
                combine(cr, both);
                break;
            case 5:
                // When both indexes name the same list, the step changes neither the list nor its
                // model.
                if (i != j) {
                    l.Intersect(lists[j]);
                    combine(model[j], both);
                }
                break;
            case 6:
                if (i != j) {
                    l.Subtract(lists[j]);
                    combine(model[j], notB);
                }
                break;
            case 7:
                // Equal indexes are let through here, so self-assignment is exercised too and must
                // keep the area.
                l = lists[j];
                m = model[j];
                break;
            default:
                if (i != j) {
                    // The source gets a new value at once, because its model says nothing about a
                    // moved-from list. m has to copy model[j] before cr overwrites it.
                    l = std::move(lists[j]);
                    m = model[j];
                    lists[j] = RectList(r);
                    model[j] = cr;
                }
                break;
            }
            // Only the list just edited is compared. A change to the operand lists[j] would show
            // when a later step compares that list.
            ASSERT_EQ(CellsOf(l), m) << "step " << step;
        }
    }
}

}  // namespace
