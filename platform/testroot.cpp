#include "platform/testroot.h"

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

TempPanelRoot::TempPanelRoot(std::initializer_list<const wchar_t*> folders) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-panel-XXXXXX";
    if (!mkdtemp(templ.data()))
        std::abort();  // never fall back to a real panel folder
    host_ = templ;
    SetPanelRoot(host_);
    for (const wchar_t* f : folders)
        CreateDirectory(f, nullptr);
}

TempPanelRoot::~TempPanelRoot() {
    SetPanelRoot("");
    std::error_code ec;
    if (!host_.empty())
        std::filesystem::remove_all(host_, ec);
}
