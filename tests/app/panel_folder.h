// A throw-away panel folder with the build's text and picture libraries
// linked into its Flash folder, and the text catalogues loaded again from it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/catalog.h"
#include "platform/testroot.h"

inline void LinkBuiltLibraries(const TempPanelRoot& root,
                               std::initializer_list<const char*> libs = {"OstrelTID.dll", "OstrelPID.dll",
                                                                          "OstrelBmps0.dll", "OstrelBmps1.dll",
                                                                          "OstrelBmps2.dll", "OstrelBmps3.dll"}) {
    for (const char* lib : libs)
        if (std::filesystem::exists(std::string(OSTREL_BINARY_DIR) + "/Flash/" + lib))
            std::filesystem::create_symlink(std::string(OSTREL_BINARY_DIR) + "/Flash/" + lib,
                                            root.HostPath(std::string("Flash/") + lib));
    // Every holder of the catalogues loads them again, from the new folder.
    const int holders = CCatalogLibs::InstanceCount();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Release();
    for (int i = 0; i < holders; ++i)
        CCatalogLibs::Acquire();
}
