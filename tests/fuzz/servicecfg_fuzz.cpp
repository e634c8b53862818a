// Fuzz target: any bytes as service.cfg. Whatever the reader keeps is a hash
// or nothing, so the file it writes reads back to the same codes without a
// value left to hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/service_codes.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"values kept", 0};

namespace {

// The lines of a written file that hold a value.
std::size_t ValuesKept(const std::string& written) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < written.size();) {
        std::size_t end = written.find('\n', at);
        if (end == std::string::npos)
            end = written.size();
        const std::size_t eq = written.find('=', at);
        kept += eq < end && written.find_first_not_of("\r", eq + 1) < end;
        at = end + 1;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ReadServiceCfgText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = BuildServiceCfgText();
    g_fuzzReach.count += ValuesKept(written);
    if (ReadServiceCfgText(written))
        std::abort();  // a plain value survived the read
    if (BuildServiceCfgText() != written)
        std::abort();
    return 0;
}
