// Event texts in the sim tests: the delivered default text catalogue, copied
// into the test's panel root and loaded in place of whatever the first
// catalogue holder (a static device object) found at start.
#pragma once

#include <filesystem>
#include <string>

#include "core/catalog.h"
#include "platform/testroot.h"

namespace simtest {

inline void UseDeliveredTexts(const TempPanelRoot& root) {
    std::filesystem::create_directories(std::filesystem::path(root.Host()) / "Flash");
    std::filesystem::copy_file(std::string(OSTREL_DELIVERED_TEXT_DIR) + "/OstrelTID.dll",
                               root.HostPath("Flash/OstrelTID.dll"), std::filesystem::copy_options::overwrite_existing);
    const int n = CCatalogLibs::InstanceCount();
    for (int i = 0; i < n; ++i)
        CCatalogLibs::Release();
    for (int i = 0; i < n; ++i)
        CCatalogLibs::Acquire();
}

}  // namespace simtest
