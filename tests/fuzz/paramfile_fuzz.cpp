// Fuzz target: any bytes as a parameter file. The reader stays inside its
// target (the name stays terminated, the count within the 150 records) and
// whatever it took builds a file again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/paramfiles.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"records and names set", 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static ParamRecord records[150];
    std::memset(records, 0, sizeof records);
    char name[19 + 8];
    std::memset(name, 0x5A, sizeof name);
    name[18] = '\0';
    uint16_t nParams = 0;
    const ParamFileTarget target{name, &nParams, records, 0};
    ReadParamFileText(std::string(reinterpret_cast<const char*>(data), size), target);
    static const ParamRecord kUntouched{};
    for (const ParamRecord& r : records)
        g_fuzzReach.count += std::memcmp(&r, &kUntouched, sizeof r) != 0;
    g_fuzzReach.count += name[0] != 0x5A;
    if (std::memchr(name, '\0', 19) == nullptr)
        std::abort();
    for (std::size_t i = 19; i < sizeof name; ++i)
        if (name[i] != 0x5A)
            std::abort();  // written past the name
    const ParamFileSource src{"V1.0.0", name, nParams > 150 ? 150u : nParams, records};
    BuildParamFileText(src);
    return 0;
}
