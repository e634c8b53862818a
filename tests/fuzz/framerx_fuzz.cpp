// Fuzz target: random byte streams through the receive assembly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/framerx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CFrameAssembler rx;
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const auto r = rx.Feed(data[i], text);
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
