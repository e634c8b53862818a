// Fuzz target: any bytes as main.cfg. The reader takes what it can; the
// settings it leaves are written out as a file that reads back to the same
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "tests/fuzz/fuzz_reach.h"

FuzzReach g_fuzzReach{"lines taken", 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ResetSettingsForTest();
    g_fuzzReach.count +=
        ApplyMainCfgText(TheSettings(), std::string_view(reinterpret_cast<const char*>(data), size)).taken;
    const std::string written = BuildMainCfgText(TheSettings());
    ResetSettingsForTest();
    ApplyMainCfgText(TheSettings(), written);
    if (BuildMainCfgText(TheSettings()) != written)
        std::abort();
    return 0;
}
