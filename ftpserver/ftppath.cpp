/*
 * Resolves paths purely as text, without asking the file system. Rel2AbsDir uses up every ".."
 * through JoinPath; AbsolutePath only concatenates, so its input must already be resolved.
 */
#include "ftpserver/ftppath.h"

namespace ftp {

void SlashToBackslash(std::wstring& path) {
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
}

void JoinPath(std::wstring& folder, std::wstring_view rel, size_t floor) {
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t end = rel.find_first_of(L"/\\", pos);
        if (end == std::wstring_view::npos)
            end = rel.size();
        std::wstring_view elem = rel.substr(pos, end - pos);
        pos = end + 1;
        if (elem.empty() || elem == L".")
            continue;
        if (elem == L"..") {
            size_t cut = folder.find_last_of(L'\\');
            // With folder "\StorageCard" and floor 12, ".." finds cut 0 and changes nothing; from
            // "\StorageCard\A" cut is 12, which leaves "\StorageCard".
            if (cut != std::wstring::npos && cut >= floor)
                folder.erase(cut);
            continue;
        }
        folder += L'\\';
        folder += elem;
    }
}

bool Rel2AbsDir(std::wstring_view curDir, std::wstring& dst, size_t maxChars, std::wstring_view src) {
    std::wstring result;
    bool fromTop = !src.empty() && (src[0] == L'/' || src[0] == L'\\');
    // The top is held as an empty string here, since JoinPath puts a separator before each
    // element: starting from "\" would give "\\A".
    if (!fromTop && curDir != L"\\")
        result.assign(curDir);
    JoinPath(result, src);
    if (result.empty())
        result = L"\\";
    if (result.size() > maxChars)
        return false;
    // Assigned only now, so curDir and src may be views into dst.
    dst = std::move(result);
    return true;
}

std::wstring AbsolutePath(std::wstring_view top, std::wstring_view result) {
    if (result == L"\\" || result.empty())
        return top.empty() ? std::wstring(L"\\") : std::wstring(top);
    std::wstring abs(top);
    abs += result;
    return abs;
}

std::wstring ParentOf(std::wstring_view result) {
    size_t cut = result.find_last_of(L'\\');
    // A cut at 0 means a single element, as in "\A", whose parent is the top and not an empty
    // string.
    if (cut == std::wstring_view::npos || cut == 0)
        return L"\\";
    return std::wstring(result.substr(0, cut));
}

}  // namespace ftp
