#include "platform/ui/screentexts.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ui/gdi_internal.h"
#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

namespace {

struct Mark {
    bool picture = false;
    std::wstring text;
    RECT box{};
    RECT ink{};  // drawn pixels: a picture's box, a text's glyphs
    RECT area{};
    COLORREF color = 0;
    int height = 0;
};

std::atomic<bool> g_keep{false};
std::mutex g_lock;
// Marks of each surface by its id, in the order they were drawn.
std::unordered_map<std::uint64_t, std::vector<Mark>> g_marks;
// Ids of the bitmaps that hold a picture.
std::unordered_set<std::uint64_t> g_pictures;

bool Meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Holds(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Meet(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

RECT Shifted(RECT r, POINT d) {
    r.left += d.x;
    r.right += d.x;
    r.top += d.y;
    r.bottom += d.y;
    return r;
}

long long AreaOf(const RECT& r) {
    return static_cast<long long>(std::max<LONG>(0, r.right - r.left)) * std::max<LONG>(0, r.bottom - r.top);
}

// The largest part of area beside cover that still holds the centre of box:
// what is left to a text when a neighbour is painted over part of it.
RECT Beside(const RECT& area, const RECT& cover, const RECT& box) {
    const LONG cx = (box.left + box.right) / 2;
    const LONG cy = (box.top + box.bottom) / 2;
    const RECT parts[4] = {{area.left, area.top, std::min(area.right, cover.left), area.bottom},
                           {std::max(area.left, cover.right), area.top, area.right, area.bottom},
                           {area.left, area.top, area.right, std::min(area.bottom, cover.top)},
                           {area.left, std::max(area.top, cover.bottom), area.right, area.bottom}};
    RECT best = area;
    long long bestArea = -1;
    for (const RECT& p : parts) {
        if (cx < p.left || cx >= p.right || cy < p.top || cy >= p.bottom)
            continue;
        if (AreaOf(p) > bestArea) {
            best = p;
            bestArea = AreaOf(p);
        }
    }
    return best;
}

bool SameMark(const Mark& a, const Mark& b) {
    return a.picture == b.picture && a.text == b.text && EqualRect(&a.box, &b.box);
}

// Paints r over: what lay there goes, what lay partly there is cut, except
// the marks that the new pixels show again as they were (kept).
void CoverLocked(std::vector<Mark>& marks, const RECT& r, const std::vector<Mark>& kept = {}) {
    std::erase_if(marks, [&](Mark& m) {
        if (!Meets(m.ink, r))
            return false;
        if (std::any_of(kept.begin(), kept.end(), [&](const Mark& k) { return SameMark(k, m); }))
            return false;
        if (m.picture)
            return Holds(r, m.ink);
        if (Contains(r, Centre(m.ink)))
            return true;
        m.area = Beside(m.area, r, m.ink);
        return false;
    });
}

}  // namespace

bool KeepingScreenTexts() {
    return g_keep.load(std::memory_order_relaxed);
}

void NoteSurfaceText(const Surface& s, const std::wstring& text, const RECT& box, const RECT& ink, const RECT& area,
                     COLORREF color, int height) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Mark>& marks = g_marks[s.Id()];
    // The same text drawn again in its place, and its shadow drawn one or
    // two pixels below and right of it in another colour, are the one text.
    std::erase_if(marks, [&](const Mark& m) {
        const LONG dx = m.box.left - box.left;
        const LONG dy = m.box.top - box.top;
        return !m.picture && m.text == text && m.height == height &&
               ((dx == 0 && dy == 0) || (dx == dy && dx >= 1 && dx <= 2 && m.color != color));
    });
    marks.push_back(Mark{false, text, box, ink, area, color, height});
}

void NotePictureSurface(const Surface& s) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_pictures.insert(s.Id());
}

bool IsPictureSurface(const Surface& s) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_pictures.count(s.Id()) > 0;
}

void NoteSurfacePicture(const Surface& s, const RECT& box) {
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Mark>& marks = g_marks[s.Id()];
    // A picture drawn over most of an earlier one takes its place.
    std::erase_if(marks, [&](const Mark& m) { return m.picture && AreaOf(Meet(box, m.box)) * 2 >= AreaOf(m.box); });
    // A picture of a quarter of the screen or more is a background, not a
    // control's picture.
    if (AreaOf(box) * 4 < static_cast<long long>(SCREEN_WIDTH) * SCREEN_HEIGHT)
        marks.push_back(Mark{true, {}, box, box, box, 0, 0});
}

void NoteSurfaceCover(const Surface& s, const RECT& r) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_marks.find(s.Id());
    if (it != g_marks.end())
        CoverLocked(it->second, r);
}

int NoteSurfaceCopy(const Surface& from, const RECT& r, const Surface& to, POINT shift, const RECT& reach,
                    bool opaque) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<Mark> carried;
    std::vector<Mark> again;  // what the copy puts back as it was, where it lay already
    int texts = 0;
    if (auto it = g_marks.find(from.Id()); it != g_marks.end())
        for (const Mark& m : it->second) {
            if (Meets(m.ink, r)) {
                Mark a = m;
                a.box = Shifted(m.box, shift);
                again.push_back(std::move(a));
            }
            // A text whose middle is not copied is left behind (a bitmap
            // used again holds the texts of its last use around the part
            // drawn afresh); one that is, is carried, cut if it must be.
            if (m.picture ? Meets(m.ink, r) : Contains(r, Centre(m.ink))) {
                Mark c = m;
                c.box = Shifted(m.box, shift);
                c.ink = Shifted(m.ink, shift);
                // A copy of all of the text's pixels does not cut it; a copy of a part does.
                c.area = Meet(Shifted(Holds(r, m.ink) ? m.area : Meet(m.area, r), shift), reach);
                if (c.picture)
                    c.box = c.ink = c.area = Meet(Shifted(Meet(m.box, r), shift), reach);
                else
                    ++texts;
                carried.push_back(std::move(c));
            }
        }
    if (!opaque && texts == 0)
        return 0;
    std::vector<Mark>& marks = g_marks[to.Id()];
    if (opaque)
        CoverLocked(marks, Meet(Shifted(r, shift), reach), again);
    for (Mark& c : carried)
        // Copied again where it lay already (all or part of it): still the one mark, as it was.
        if (std::none_of(marks.begin(), marks.end(), [&](const Mark& m) { return SameMark(m, c); }))
            marks.push_back(std::move(c));
    return texts;
}

}  // namespace ui::detail

using namespace ui::detail;

namespace ui {

void KeepScreenTexts(bool keep) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_keep.store(keep, std::memory_order_relaxed);
    g_marks.clear();
    if (!keep)
        g_pictures.clear();
}

void NoteControlPicture(HDC dc, const RECT& box) {
    if (!KeepingScreenTexts() || !dc)
        return;
    Surface* s = dc->kind == DcKind::Window ? dc->target : dc->st.bitmap ? &dc->st.bitmap->surface : nullptr;
    if (!s)
        return;
    const POINT from = DcToDevice(dc, box.left, box.top);
    const POINT to = DcToDevice(dc, box.right, box.bottom);
    NoteSurfacePicture(*s, Meet(RECT{from.x, from.y, to.x, to.y}, RECT{0, 0, s->width, s->height}));
}

void NoteAreaPainted(HDC dc, const RECT& area) {
    if (!KeepingScreenTexts() || !dc)
        return;
    Surface* s = dc->kind == DcKind::Window ? dc->target : dc->st.bitmap ? &dc->st.bitmap->surface : nullptr;
    if (!s)
        return;
    const POINT from = DcToDevice(dc, area.left, area.top);
    const POINT to = DcToDevice(dc, area.right, area.bottom);
    // As an opaque copy does: all of the area within the bounds of the DC's clip.
    NoteSurfaceCover(*s, Meet(RECT{from.x, from.y, to.x, to.y}, ui::gdi::ClipOf(dc, s)));
}

std::vector<ScreenMark> ScreenMarks() {
    std::vector<ScreenMark> out;
    std::lock_guard<std::recursive_mutex> windows(g_mutex);
    std::lock_guard<std::mutex> lock(g_lock);
    const RECT screen{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    for (Window* top : g_tops) {
        if (!(top->style & WS_VISIBLE) || top->destroying || !top->top)
            continue;
        auto it = g_marks.find(top->top->back.Id());
        if (it == g_marks.end())
            continue;
        const RectList uncovered = UncoveredLocked(top);
        const POINT at{top->rect.left, top->rect.top};
        const RECT shown = Meet(ScreenRectOf(top), screen);
        for (const Mark& m : it->second) {
            const RECT box = Shifted(m.box, at);
            // Behind another window: not shown, so not the text's own fault.
            if (!uncovered.Covers(Meet(Shifted(m.ink, at), shown)))
                continue;
            out.push_back(ScreenMark{m.picture, m.text, box, Meet(Shifted(m.area, at), shown), m.color, m.height});
        }
    }
    return out;
}

}  // namespace ui
