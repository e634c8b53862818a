// Whether every control an operator sees can be touched: for each visible,
// enabled child window of a top-level window, the window layer's hit test at
// the centre of the control finds that control (or one of its own children),
// and the control lies wholly on the 800 x 480 screen. A control covered by
// a sibling made after it, or placed past the screen's edge, is reported.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace reach {

inline std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c >= 0x20 && c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::string Describe(HWND w) {
    if (!w)
        return "nothing";
    RECT r{};
    ::GetWindowRect(w, &r);
    wchar_t text[64] = {};
    ::GetWindowText(w, text, 63);
    char line[256];
    std::snprintf(line, sizeof line, "%s id=%d (%ld,%ld %ldx%ld) \"%s\"", Narrow(GetClassNameOf(w)).c_str(),
                  ::GetDlgCtrlID(w), static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right - r.left), static_cast<long>(r.bottom - r.top), Narrow(text).c_str());
    return line;
}

inline bool IsSelfOrDescendant(HWND hit, HWND control) {
    for (HWND w = hit; w; w = ::GetParent(w))
        if (w == control)
            return true;
    return false;
}

// The controls of `top` (all depths) that a touch at their centre misses,
// each described with what the touch reaches instead. Empty: every control
// answers its touch.
inline std::vector<std::string> UnreachableControls(HWND top) {
    std::vector<std::string> missed;
    if (!top || !::IsWindowVisible(top))
        return {"the window is not shown"};
    std::vector<HWND> pending{top};
    while (!pending.empty()) {
        HWND parent = pending.back();
        pending.pop_back();
        for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(c) || !::IsWindowEnabled(c))
                continue;
            pending.push_back(c);
            RECT r{};
            ::GetWindowRect(c, &r);
            if (r.right <= r.left || r.bottom <= r.top)
                continue;
            if (r.left < 0 || r.top < 0 || r.right > 800 || r.bottom > 480) {
                missed.push_back(Describe(c) + ": off the screen");
                continue;
            }
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            HWND hit = ::WindowFromPoint(centre);
            if (!IsSelfOrDescendant(hit, c))
                missed.push_back(Describe(c) + ": its centre reaches " + Describe(hit));
        }
    }
    return missed;
}

inline std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

}  // namespace reach
