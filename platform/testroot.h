// A throw-away panel root for tests: a fresh folder under the system's
// temporary folder that becomes the panel root, with the given Windows
// folders created, removed again (with everything in it) at the end.
#pragma once

#include <initializer_list>
#include <string>

// The system's temporary folder: TMPDIR when set, else /tmp.
std::string SystemTempFolder();
// A fresh folder in it, named `prefix` and six characters more; the caller
// removes it. Ends the process when none can be made.
std::string MakeTempFolder(const char* prefix);

class TempPanelRoot {
public:
    explicit TempPanelRoot(std::initializer_list<const wchar_t*> folders = {L"\\Flash", L"\\StorageCard",
                                                                            L"\\HardDisk"});
    ~TempPanelRoot();
    TempPanelRoot(const TempPanelRoot&) = delete;
    TempPanelRoot& operator=(const TempPanelRoot&) = delete;

    const std::string& Host() const { return host_; }
    // Host path of a file under the root ("Flash/Config/main.cfg").
    std::string HostPath(const std::string& relative) const { return host_ + "/" + relative; }

private:
    std::string host_;
};
