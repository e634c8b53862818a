// The process-wide count of drawing in progress: every screen, popup and
// button raises it around its drawing; the poll thread's idle work waits
// while it is non-zero. Changed from the user-interface and popup threads.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<std::int32_t> PaintNesting;

// Raises PaintNesting for the lifetime of the object.
class PaintNestingScope {
public:
    PaintNestingScope() { PaintNesting.fetch_add(1, std::memory_order_relaxed); }
    ~PaintNestingScope() { PaintNesting.fetch_sub(1, std::memory_order_relaxed); }
    PaintNestingScope(const PaintNestingScope&) = delete;
    PaintNestingScope& operator=(const PaintNestingScope&) = delete;
};
