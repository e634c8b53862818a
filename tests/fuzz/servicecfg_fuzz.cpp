// Fuzz target: any bytes as service.cfg. Whatever the reader keeps is a hash
// or nothing, so the file it writes reads back to the same codes without a
// value left to hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/service_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ReadServiceCfgText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = BuildServiceCfgText();
    if (ReadServiceCfgText(written))
        std::abort();  // a plain value survived the read
    if (BuildServiceCfgText() != written)
        std::abort();
    return 0;
}
