#include "app/tilefaces.h"

#include <algorithm>

namespace {

void Release(TileFaceCopy& c) {
    if (c.dc && c.old)
        ::SelectObject(c.dc, c.old);
    if (c.bitmap)
        ::DeleteObject(c.bitmap);
    if (c.dc)
        ::DeleteDC(c.dc);
    c = TileFaceCopy{};
}

}  // namespace

const TileFaceCopy* CTileFaces::Find(const TileFace& face) {
    auto it = std::find_if(m_Faces.begin(), m_Faces.end(), [&](const TileFaceCopy& c) { return c.face == face; });
    if (it == m_Faces.end())
        return nullptr;
    std::rotate(it, it + 1, m_Faces.end());
    return &m_Faces.back();
}

void CTileFaces::Store(const TileFace& face, HDC src, int width, int height) {
    if (!src || Find(face))
        return;
    TileFaceCopy c;
    c.face = face;
    c.dc = ::CreateCompatibleDC(src);
    c.bitmap = ::CreateCompatibleBitmap(src, width, height);
    if (!c.dc || !c.bitmap) {
        Release(c);
        return;
    }
    c.old = ::SelectObject(c.dc, c.bitmap);
    ::BitBlt(c.dc, 0, 0, width, height, src, 0, 0, SRCCOPY);
    if (m_Faces.size() >= kKept) {
        Release(m_Faces.front());
        m_Faces.erase(m_Faces.begin());
    }
    m_Faces.push_back(c);
}

void CTileFaces::Clear() {
    for (TileFaceCopy& c : m_Faces)
        Release(c);
    m_Faces.clear();
}
