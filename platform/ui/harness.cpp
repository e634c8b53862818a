/*
 * Drives the window layer from outside and reports its state: taps are injected as pointer events,
 * the window tree is dumped as text, and drawn text is logged. A tap posts its events to the
 * thread that owns the target window, so WaitIdle follows it, sending a numbered token through
 * every other owning thread's queue and pumping the calling thread's own. The tree and the tokens
 * are guarded by the shared recursive g_mutex, while the text log has its own mutex.
 */
#include "platform/ui/window.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ui/internal.h"
#include "platform/ui/windowstate.h"

namespace ui::detail {

namespace {

std::mutex g_logMutex;
std::vector<TextDrawRecord> g_textLog;

}  // namespace

// At 20000 records the oldest 10000 go in one step, so the log then holds 10001 with the new one.
// Dropping half at once keeps the costly shift of the vector rare.
void RecordText(const TextDrawRecord& r) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_textLog.size() >= 20000)
        g_textLog.erase(g_textLog.begin(), g_textLog.begin() + 10000);
    g_textLog.push_back(r);
}

}  // namespace ui::detail

using namespace ui::detail;

namespace ui {

void Tap(int x, int y) {
    InjectPointer(Pointer::Down, x, y);
    InjectPointer(Pointer::Up, x, y);
    WaitIdle();
}

std::string DumpWindowTree() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::string out;
    // Runs under g_mutex for the whole walk, so the tree can't change between a parent and its
    // children. Each level indents by two spaces: depth 2 pads the empty string to four.
    std::function<void(Window*, int)> dump = [&](Window* w, int depth) {
        POINT o = OuterOrigin(w);
        std::string text;
        for (wchar_t c : w->text)
            text += c < 0x80 ? static_cast<char>(c) : '?';
        std::string cls;
        for (wchar_t c : w->cls)
            cls += static_cast<char>(c);
        char line[512];
        std::snprintf(line, sizeof line, "%*s%#lx %s id=%d rect=(%ld,%ld %ldx%ld) text=\"%s\" %s %s\n", depth * 2, "",
                      static_cast<unsigned long>(Key(w->handle)), cls.empty() ? "window" : cls.c_str(), w->id,
                      static_cast<long>(o.x), static_cast<long>(o.y), static_cast<long>(w->rect.right - w->rect.left),
                      static_cast<long>(w->rect.bottom - w->rect.top), text.c_str(),
                      (w->style & WS_VISIBLE) ? "visible" : "hidden",
                      (w->style & WS_DISABLED) ? "disabled" : "enabled");
        out += line;
        for (Window* c : w->children)
            dump(c, depth + 1);
    };
    for (Window* t : g_tops)
        if (!t->destroying)
            dump(t, 0);
    return out;
}

void PumpPending() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would hide it from the thread's real message loop, so
            // it is posted again with the same exit code.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

bool WaitIdle(int timeoutMs) {
    std::vector<DWORD> threads;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // The set names a thread once however many windows and timers it owns. The list is copied
        // out because the waits below must not hold g_mutex, which the other threads need to
        // handle their messages.
        std::set<DWORD> owners;
        for (auto& [k, w] : g_windows)
            if (!w->destroyed)
                owners.insert(w->thread);
        for (auto& [k, t] : g_timers)
            owners.insert(t.thread);
        threads.assign(owners.begin(), owners.end());
    }
    const DWORD me = GetCurrentThreadId();
    bool ok = true;
    for (DWORD t : threads) {
        if (t == me) {
            PumpPending();
            continue;
        }
        // Shared ownership keeps the token alive for whichever side finishes last, even when this
        // wait times out first.
        auto token = std::make_shared<SyncToken>();
        std::uintptr_t id;
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            id = g_nextSync++;
            g_syncs[id] = token;
        }
        if (!PostThreadMessage(t, WM_OSTREL_SYNC, 0, static_cast<LPARAM>(id)))
            continue;
        // Done when the thread has handled the token, or when it no longer owns
        // any window or timer (its loop ended before reaching the token).
        auto owns = [t] {
            std::lock_guard<std::recursive_mutex> g(g_mutex);
            for (auto& [k, w] : g_windows)
                if (!w->destroyed && w->thread == t)
                    return true;
            for (auto& [k, tm] : g_timers)
                if (tm.thread == t)
                    return true;
            return false;
        };
        bool done = false;
        // The budget is counted in 5 ms slices and starts afresh for each thread: a timeoutMs of
        // 20 allows four slices per thread.
        for (int waited = 0; !done && waited < timeoutMs; waited += 5) {
            std::unique_lock<std::mutex> lock(token->m);
            done = token->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return token->done; });
            // Released before owns() takes g_mutex, so the two locks are never held together here.
            lock.unlock();
            if (!done && !owns())
                done = true;
            // Messages sent to this thread meanwhile (another thread's modal
            // popup disabling our window) are answered while we wait.
            MSG peek;
            if (!done)
                PeekMessage(&peek, nullptr, WM_NULL, WM_NULL, PM_NOREMOVE);
        }
        if (!done)
            ok = false;
        // The loop also sets done for a thread that no longer owns anything, so the token itself
        // tells whether it was handled. An unhandled one is taken out of g_syncs here.
        bool handled;
        {
            std::lock_guard<std::mutex> lock(token->m);
            handled = token->done;
        }
        if (!handled) {
            std::lock_guard<std::recursive_mutex> g(g_mutex);
            g_syncs.erase(id);
        }
    }
    // Work may have moved between threads (a post from one to another): once more.
    if (ok && threads.size() > 1) {
        for (DWORD t : threads)
            if (t == me)
                PumpPending();
    }
    return ok;
}

// The sync token is a thread message, so a message with the same number addressed to a window
// doesn't count.
bool IsSyncMessage(const MSG* m) {
    return m && !m->hwnd && m->message == WM_OSTREL_SYNC;
}

void KeepTextLog(bool keep) {
    SetTextLogSink(keep ? RecordText : nullptr);
    if (!keep)
        ClearTextLog();
}

std::vector<TextDrawRecord> TextLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_textLog;
}

void ClearTextLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_textLog.clear();
}

}  // namespace ui
