#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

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

bool IsAscii(std::wstring_view name) {
    for (const wchar_t c : name)
        if (static_cast<std::uint32_t>(c) >= 0x80)
            return false;
    return true;
}

// The upper case of an ASCII character, as UpperWide gives it.
unsigned UpperAscii(unsigned c) {
    return c - 'a' < 26u ? c - 0x20 : c;
}

// EqualNoCase(Utf8ToWide(entry), name) for a name of ASCII characters alone,
// read straight off the entry's bytes: a byte above 0x7F decodes to a
// character above 0x7F, whose upper case is above 0x7F too, so an entry that
// matches is ASCII of the same length.
bool EqualAsciiNoCase(const char* entry, std::wstring_view name) {
    for (const wchar_t c : name) {
        const auto b = static_cast<unsigned char>(*entry++);
        if (b == 0 || b >= 0x80 || UpperAscii(b) != UpperAscii(static_cast<unsigned>(c)))
            return false;
    }
    return *entry == 0;
}

// The entry of dir that matches name without regard to case, or empty; of
// several, the first in byte order.
std::string FindNoCase(const std::string& dir, std::wstring_view name) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return {};
    const bool ascii = IsAscii(name);
    std::string best;
    while (dirent* e = readdir(d)) {
        const char* entry = e->d_name;
        if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0)))
            continue;
        const bool match = ascii ? EqualAsciiNoCase(entry, name) : EqualNoCase(Utf8ToWide(entry), name);
        if (match && (best.empty() || std::strcmp(entry, best.c_str()) < 0))
            best = entry;
    }
    closedir(d);
    return best;
}

bool IsSep(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Appends the root to out (decided on the first call), with room for
// `more` bytes after it.
void AppendPanelRoot(std::string& out, std::size_t more) {
    RootState& r = Root();
    std::lock_guard lock(r.lock);
    if (r.root.empty()) {
        const char* env = std::getenv("OSTREL_ROOT");
        r.root = MakeAbsolute(env && *env ? env : "panel");
    }
    out.reserve(out.size() + r.root.size() + more);
    out += r.root;
}

}  // namespace

std::string GetPanelRoot() {
    std::string root;
    AppendPanelRoot(root, 0);
    return root;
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
    // Built in place in hostPath: the root, then "/" and a name per component.
    // The components that exist are the leading ones (below a missing folder
    // nothing exists), so their count tells whether a component's folder does.
    // A wide character takes at most 4 bytes of UTF-8.
    AppendPanelRoot(hostPath, std::wcslen(winPath) * 4 + 1);
    std::size_t depth = 0;     // components below the root
    std::size_t existing = 0;  // of them, the leading ones that exist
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
            if (depth == 0) {
                hostPath.clear();
                return false;
            }
            hostPath.resize(hostPath.rfind('/'));  // no name holds a '/'
            --depth;
            existing = existing < depth ? existing : depth;
            continue;
        }
        const bool parentExists = existing == depth;
        const std::string name = WideToUtf8(comp);
        const std::size_t parentEnd = hostPath.size();
        hostPath += '/';
        hostPath += name;
        if (parentExists) {
            bool found = Exists(hostPath);
            if (!found) {
                hostPath.resize(parentEnd);
                std::string match = FindNoCase(hostPath, comp);
                found = !match.empty();
                hostPath += '/';
                hostPath += found ? match : name;
            }
            if (found)
                ++existing;
        }
        ++depth;
    }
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
