#include "app/tilefaces.h"

#include <algorithm>

#include "widgets/facepainter.h"

std::shared_ptr<const TileFaceCopy> CTileFaces::Hold(const TileFace& face) {
    auto it = std::find_if(m_Faces.begin(), m_Faces.end(), [&](const auto& c) { return c->face == face; });
    if (it == m_Faces.end())
        return nullptr;
    std::rotate(it, it + 1, m_Faces.end());
    return m_Faces.back();
}

std::shared_ptr<TileFaceCopy> CTileFaces::Add(const TileFace& face, HDC like, int width, int height) {
    auto c = std::make_shared<TileFaceCopy>();
    c->face = face;
    if (!c->Make(like, width, height))
        return nullptr;
    auto same = std::find_if(m_Faces.begin(), m_Faces.end(), [&](const auto& k) { return k->face == face; });
    if (same != m_Faces.end())
        m_Faces.erase(same);
    // Of the faces only this cache holds (no tile shows them), the one used
    // longest ago goes first, so that no more than kKept of them are kept.
    const auto unshown = [](const auto& k) { return k.use_count() == 1; };
    while (static_cast<std::size_t>(std::count_if(m_Faces.begin(), m_Faces.end(), unshown)) >= kKept)
        m_Faces.erase(std::find_if(m_Faces.begin(), m_Faces.end(), unshown));
    m_Faces.push_back(c);
    return c;
}

void CTileFaces::Store(const TileFace& face, HDC src, int width, int height) {
    if (!src || Find(face))
        return;
    if (auto c = Add(face, src, width, height))
        CFacePainter::Copy(c->dc, 0, 0, width, height, src, 0, 0);
}
