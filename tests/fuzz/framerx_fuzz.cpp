// Fuzz target: random byte streams through the receive assembly, byte by
// byte and, beside it, in runs cut where the stream's own bytes say: both
// must take every byte alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/framerx.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"frames ended (taken or refused)", 5000};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CFrameAssembler rx;
    CFrameAssembler runs;
    std::string text;
    uint8_t marks[256];
    // marks[k] belongs to byte runFrom + k. Both start at 0, so the first byte opens a run.
    std::size_t runFrom = 0, runTaken = 0;  // the run in marks: its first byte, its length
    CFrameAssembler::Result runEnded;
    for (std::size_t i = 0; i < size; ++i) {
        // rx gives the reference answer for this one byte, while runs may already stand several
        // bytes further on.
        const auto r = rx.Feed(data[i], text);
        if (i == runFrom + runTaken) {
            runFrom = i;
            // The run's first byte sets its length: 0x16 asks for 23 bytes, 0xFF for 256, which
            // just fills marks. Near the end, the bytes left limit it.
            const std::size_t cut = std::min<std::size_t>(size - i, 1 + data[i] % sizeof marks);
            runTaken = runs.FeedRun(std::span<const uint8_t>(data + i, cut), marks, runEnded);
            // FeedRun may stop before the cut but has to take something: after a run of 0, i would
            // never meet runFrom + runTaken again and would walk past the end of marks.
            if (runTaken == 0 || runTaken > cut)
                std::abort();
        }
        const uint8_t mark = marks[i - runFrom];
        const bool last = i + 1 == runFrom + runTaken;
        if ((mark != 0) != r.shown || ((mark & CFrameAssembler::RX_MARK_DASH) != 0) != r.dash ||
            ((mark & CFrameAssembler::RX_MARK_HIDDEN) != 0) != r.hidden)
            std::abort();
        // A run has to stop at the byte that ends a frame, so any byte before its last must give
        // RX_NONE.
        if (last ? (runEnded.event != r.event || runEnded.code != r.code) : r.event != CFrameAssembler::RX_NONE)
            std::abort();
        // The two assemblers have taken the same bytes only at the end of a run, so their state is
        // compared there.
        if (last && (runs.Position() != rx.Position() || runs.QlxFrameBuffer() != rx.QlxFrameBuffer() ||
                     runs.BelIoFrameBuffer() != rx.BelIoFrameBuffer()))
            std::abort();
        g_fuzzReach.count += r.event != CFrameAssembler::RX_NONE;
        switch (r.event) {
        case CFrameAssembler::RX_QLX_GOOD:
            if (CheckQlxFrame(rx.QlxFrameBuffer()) != FRAME_OK)
                std::abort();
            break;
        case CFrameAssembler::RX_BELIO_GOOD:
            if (CheckBelIoFrame(rx.BelIoFrameBuffer()) != FRAME_OK)
                std::abort();
            break;
        case CFrameAssembler::RX_QLX_BAD:
            if (r.code < FRAME_ERR_HEADER || r.code > FRAME_ERR_CRC)
                std::abort();
            break;
        case CFrameAssembler::RX_BELIO_BAD:
            if (r.code != FRAME_ERR_CRC && (r.code < FRAME_ERR_BEL_SEP || r.code > FRAME_ERR_BEL_END))
                std::abort();
            break;
        case CFrameAssembler::RX_NONE:
            break;
        }
        // At most "-[XX]" per byte.
        if (text.size() > 5 * (i + 1))
            std::abort();
    }
    return 0;
}
