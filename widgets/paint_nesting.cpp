/*
 * Defines the one counter that the scopes of all threads share.
 */
#include "widgets/paint_nesting.h"

std::atomic<std::int32_t> PaintNesting{0};
