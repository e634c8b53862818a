/*
 * Keeps the pointer's show count and wait state under g_mutex. Each change calls g_wake, if set,
 * so that the display's loop wakes and reads them back through CursorCount and IsWaitCursor.
 */
#include "platform/ui/window.h"

#include <cstdint>
#include <mutex>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace {

int g_cursorCount = 0;
bool g_waitCursor = false;
int g_waitCount = 0;  // wait cursors shown by CWaitCursor and BeginWaitCursor

}  // namespace

using namespace ui::detail;

// ---------------------------------------------------------------- cursor

int ShowCursor(BOOL show) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Not clamped: after two hides it takes two shows to get back to 0, from where the display
    // shows the pointer.
    g_cursorCount += show ? 1 : -1;
    if (g_wake)
        g_wake();
    return g_cursorCount;
}

HCURSOR LoadCursor(void*, LPCTSTR name) {
    // The name's pointer value itself becomes the handle, which SetCursor compares with IDC_WAIT.
    return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Only wait or not is kept, so any other cursor set before comes back as IDC_ARROW.
    HCURSOR old = reinterpret_cast<HCURSOR>(g_waitCursor ? reinterpret_cast<std::uintptr_t>(IDC_WAIT)
                                                         : reinterpret_cast<std::uintptr_t>(IDC_ARROW));
    g_waitCursor = reinterpret_cast<std::uintptr_t>(cursor) == reinterpret_cast<std::uintptr_t>(IDC_WAIT);
    if (g_wake)
        g_wake();
    return old;
}

bool IsWaitCursor() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_waitCursor || g_waitCount > 0;
}

int BeginWaitCursorCount() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    ++g_waitCount;
    if (g_wake)
        g_wake();
    return g_waitCount;
}

int EndWaitCursorCount() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // An unmatched end stays at 0: from -1 the next begin would reach only 0 and show no wait
    // cursor.
    if (g_waitCount > 0)
        --g_waitCount;
    if (g_wake)
        g_wake();
    return g_waitCount;
}

int CursorCount() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_cursorCount;
}
