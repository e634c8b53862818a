/*
 * Makes a uniquely named host folder, points the panel root at it before creating the requested
 * folders, and on destruction resets the root before deleting the tree.
 */
#include "platform/testroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

std::string SystemTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string MakeTempFolder(const char* prefix) {
    std::string templ = SystemTempFolder() + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X in place, so templ then holds the real folder name.
    if (!mkdtemp(templ.data())) {
        std::fprintf(stderr, "no temporary folder %s: %s\n", templ.c_str(), std::strerror(errno));
        std::abort();  // never fall back to a real panel folder
    }
    return templ;
}

TempPanelRoot::TempPanelRoot(std::initializer_list<const wchar_t*> folders) {
    host_ = MakeTempFolder("ostrel-panel-");
    SetPanelRoot(host_);
    for (const wchar_t* f : folders)
        CreateDirectory(f, nullptr);
}

TempPanelRoot::~TempPanelRoot() {
    SetPanelRoot("");
    // Takes the removal error, which would otherwise be thrown out of the destructor.
    std::error_code ec;
    if (!host_.empty())
        std::filesystem::remove_all(host_, ec);
}
