#include "app/tilefaces.h"

#include <algorithm>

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
    // The face used longest ago goes first, so that no more than kKept are
    // ever held at once.
    if (m_Faces.size() >= kKept) {
        m_Faces.front().Release();
        m_Faces.erase(m_Faces.begin());
    }
    TileFaceCopy c;
    c.face = face;
    if (!c.Make(src, width, height))
        return;
    ::BitBlt(c.dc, 0, 0, width, height, src, 0, 0, SRCCOPY);
    m_Faces.push_back(c);
}

void CTileFaces::Clear() {
    for (TileFaceCopy& c : m_Faces)
        c.Release();
    m_Faces.clear();
}
