#include "app/runpicture.h"

#include <algorithm>

#include "app/memorydc.h"

namespace {

// Runs are kept when they take at most half the pixels' bytes, for pictures
// of at least kRunsFrom pixels: a small picture saves little as runs, and
// pixels draw faster than runs (the tab faces are drawn at every repaint).
constexpr std::size_t kGainFactor = 2;
constexpr int kRunsFrom = 10000;

// The drawing thread's scratch bitmap, grown to the largest picture drawn.
struct Scratch {
    MemoryDC memory;
    int width = 0;
    int height = 0;
    ~Scratch() { memory.Release(); }
    Surface* Fit(int w, int h) {
        if (!memory.dc || w > width || h > height) {
            memory.Release();
            width = std::max(width, w);
            height = std::max(height, h);
            if (!memory.Make(nullptr, width, height))
                return nullptr;
        }
        return &memory.bitmap->surface;
    }
};
thread_local Scratch t_scratch;

}  // namespace

bool CRunPicture::Load(CDC* dc, int id, int width, int height) {
    m_Runs.clear();
    m_nWidth = width;
    m_nHeight = height;
    m_Pixels.CreateMemBitmap(dc, id, 0, 0, width, height);
    HBITMAP bitmap = m_Pixels.GetBitmap();
    if (!bitmap)
        return false;
    const Surface& s = bitmap->surface;
    if (s.mono || s.width != width || s.height != height || width * height < kRunsFrom)
        return true;
    std::vector<Run> runs;
    const std::size_t most =
        static_cast<std::size_t>(width) * height * sizeof(std::uint32_t) / kGainFactor / sizeof(Run);
    for (int y = 0; y < height && runs.size() <= most; ++y) {
        const std::uint32_t* row = s.Row(y);
        for (int x = 0; x < width;) {
            int n = 1;
            while (x + n < width && row[x + n] == row[x] && n < 0xFFFF)
                ++n;
            runs.push_back(Run{row[x], static_cast<std::uint16_t>(n)});
            x += n;
        }
    }
    if (runs.size() > most)
        return true;  // kept as pixels
    m_Runs = std::move(runs);
    m_Runs.shrink_to_fit();
    m_Pixels.DeleteMemBitmap();
    return true;
}

namespace {

// The surface of a memory DC that draws on its bitmap as it is (no clip and
// no moved origin, colour): runs are laid straight into it. Null otherwise.
Surface* PlainSurface(HDC dc) {
    if (!dc || dc->kind != DcKind::Memory || !dc->st.bitmap || dc->st.bitmap->surface.mono || dc->st.hasClip)
        return nullptr;
    const GdiDCState& st = dc->st;
    if (st.windowOrg.x || st.windowOrg.y || st.viewportOrg.x || st.viewportOrg.y)
        return nullptr;
    return &dc->st.bitmap->surface;
}

}  // namespace

// Lays the runs at x, y into s, cut to its bounds; with keyed, the runs of
// the key colour are left out.
void CRunPicture::Lay(Surface& s, int x, int y, bool keyed) const {
    const std::uint32_t key = m_Runs.empty() ? 0 : m_Runs.front().pixel;
    std::size_t run = 0;
    Surface::Writer writer(s, RECT{x, y, x + m_nWidth, y + m_nHeight});
    for (int row = 0; row < m_nHeight && run < m_Runs.size(); ++row) {
        const int ty = y + row;
        const bool inside = ty >= 0 && ty < s.height;
        std::uint32_t* out = inside ? writer.Row(ty) : nullptr;
        for (int cx = 0; cx < m_nWidth && run < m_Runs.size(); ++run) {
            const Run& r = m_Runs[run];
            const int from = std::max(0, x + cx), to = std::min(s.width, x + cx + r.length);
            if (out && from < to && !(keyed && r.pixel == key))
                std::fill(out + from, out + to, r.pixel);
            cx += r.length;
        }
    }
}

HDC CRunPicture::Expand() const {
    Surface* s = t_scratch.Fit(m_nWidth, m_nHeight);
    if (!s)
        return nullptr;
    std::size_t run = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        std::uint32_t* out = s->WriteRow(y);
        for (int x = 0; x < m_nWidth && run < m_Runs.size(); ++run) {
            std::fill_n(out + x, m_Runs[run].length, m_Runs[run].pixel);
            x += m_Runs[run].length;
        }
    }
    return t_scratch.memory.dc;
}

void CRunPicture::Draw2(HDC dst, int x, int y) {
    if (!AsRuns()) {
        m_Pixels.Draw2(dst, x, y);
        return;
    }
    if (Surface* plain = PlainSurface(dst))
        Lay(*plain, x, y, false);
    else if (HDC src = Expand())
        ::BitBlt(dst, x, y, m_nWidth, m_nHeight, src, 0, 0, SRCCOPY);
}

void CRunPicture::DrawTransp2(HDC dst, int x, int y) {
    if (!AsRuns()) {
        m_Pixels.DrawTransp2(dst, x, y);
        return;
    }
    if (Surface* plain = PlainSurface(dst)) {
        Lay(*plain, x, y, true);
    } else if (HDC src = Expand()) {
        const COLORREF key = ::GetPixel(src, 0, 0);
        ::TransparentBlt(dst, x, y, m_nWidth, m_nHeight, src, 0, 0, m_nWidth, m_nHeight, key);
    }
}
