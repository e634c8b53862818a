#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include "platform/cp1252.h"
#include "platform/utf8.h"

namespace {

// Function-local and never destroyed: static objects of other files (the
// device tables) resolve paths while the program is still being initialised
// and while it ends.
struct RootState {
    std::mutex lock;
    std::string root;  // empty: not decided yet
};
RootState& Root() {
    static RootState* state = new RootState;
    return *state;
}

std::string MakeAbsolute(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (!p.empty() && p[0] == '/')
        return p;
    char cwd[4096];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (p.empty() || p == ".")
        return base;
    return base + "/" + p;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperWide(a[i]) != UpperWide(b[i]))
            return false;
    return true;
}

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The entry of dir that matches name without regard to case, or empty.
std::string FindNoCase(const std::string& dir, std::wstring_view name) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        if (EqualNoCase(Utf8ToWide(entry), name) && (best.empty() || entry < best))
            best = entry;
    }
    closedir(d);
    return best;
}

bool IsSep(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

std::string GetPanelRoot() {
    RootState& r = Root();
    std::lock_guard lock(r.lock);
    if (r.root.empty()) {
        const char* env = std::getenv("OSTREL_ROOT");
        r.root = MakeAbsolute(env && *env ? env : "panel");
    }
    return r.root;
}

void SetPanelRoot(const std::string& hostFolder) {
    RootState& r = Root();
    std::lock_guard lock(r.lock);
    r.root = hostFolder.empty() ? std::string() : MakeAbsolute(hostFolder);
}

bool ResolvePanelPath(LPCTSTR winPath, std::string& hostPath) {
    hostPath.clear();
    if (!winPath)
        return false;
    const std::string root = GetPanelRoot();
    std::vector<std::string> parts;
    std::vector<bool> exists;  // exists[i]: the folder up to and including parts[i] exists
    std::string current = root;
    auto rebuild = [&] {
        current = root;
        for (const auto& p : parts)
            current += "/" + p;
    };
    const wchar_t* p = winPath;
    while (*p) {
        while (IsSep(*p))
            ++p;
        const wchar_t* start = p;
        while (*p && !IsSep(*p))
            ++p;
        const std::wstring_view comp(start, static_cast<std::size_t>(p - start));
        if (comp.empty() || comp == L".")
            continue;
        if (comp == L"..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            exists.pop_back();
            rebuild();
            continue;
        }
        const bool parentExists = exists.empty() || exists.back();
        std::string name = WideToUtf8(comp);
        bool found = false;
        if (parentExists) {
            if (Exists(current + "/" + name)) {
                found = true;
            } else {
                std::string match = FindNoCase(current, comp);
                if (!match.empty()) {
                    name = std::move(match);
                    found = true;
                }
            }
        }
        parts.push_back(name);
        exists.push_back(found);
        current += "/" + name;
    }
    hostPath = current;
    return true;
}

std::string PanelPathToHost(LPCTSTR winPath) {
    std::string host;
    return ResolvePanelPath(winPath, host) ? host : std::string();
}

bool IsPanelFolderPresent(LPCTSTR winFolder) {
    std::string host;
    if (!ResolvePanelPath(winFolder, host))
        return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SplitPanelPath(LPCTSTR winPath, std::wstring& folder, std::wstring& name) {
    const std::wstring s = winPath ? winPath : L"";
    const auto cut = s.find_last_of(L"\\/");
    if (cut == std::wstring::npos) {
        folder.clear();
        name = s;
    } else {
        folder = s.substr(0, cut);
        name = s.substr(cut + 1);
    }
}

bool MatchPattern(LPCTSTR pattern, LPCTSTR name) {
    if (!pattern || !name)
        return false;
    if (std::wcscmp(pattern, L"*.*") == 0 || std::wcscmp(pattern, L"*") == 0)
        return true;
    // Iterative wildcard match with one back-tracking point.
    const wchar_t* p = pattern;
    const wchar_t* n = name;
    const wchar_t* star = nullptr;
    const wchar_t* mark = nullptr;
    while (*n) {
        if (*p == L'*') {
            star = p++;
            mark = n;
        } else if (*p == L'?' || (*p && UpperWide(*p) == UpperWide(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (*p == L'*')
        ++p;
    // "name." patterns: a trailing ".*" also matches a name without a dot.
    if (p[0] == L'.' && p[1] == L'*' && p[2] == 0)
        return true;
    return *p == 0;
}
