// Fuzz target: any bytes as the kept clock offset file. A text taken gives
// an offset whose own text reads back to the same offset; any other text is
// refused without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/clock.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"offsets taken", 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::int64_t offset = 0;
    if (!ParseClockOffsetText(std::string_view(reinterpret_cast<const char*>(data), size), offset))
        return 0;
    ++g_fuzzReach.count;
    std::int64_t back = 0;
    if (!ParseClockOffsetText(ClockOffsetText(offset), back) || back != offset)
        std::abort();
    return 0;
}
