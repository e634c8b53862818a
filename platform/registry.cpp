/*
 * Answers registry reads from a text file: a lookup normalises the key path, scans the whole file
 * for lines of that key and searches the values found. RegOpenKeyEx keeps that result on the heap
 * behind a handle, which RegQueryValueEx reads until RegCloseKey frees it. RegReadString and
 * RegReadDword need no handle and scan the file again on each call. The set of open handles is
 * shared between threads under g_keysLock, and a handle that is not in it is refused before it is
 * dereferenced.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"

namespace {

struct Value {
    std::wstring name;  // upper case
    DWORD type;
    std::wstring text;
    DWORD number;
};

// A snapshot taken at open: later edits of the file show only in a key opened afterwards.
struct Key {
    std::vector<Value> values;
};

std::mutex g_keysLock;
std::set<Key*> g_keys;

std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        c = UpperWide(c);
    return s;
}

// Gives a path one spelling so that keys compare with ==: "/Soft/App/" and "soft\app" both become
// "SOFT\APP". A null key becomes empty.
std::wstring NormalKey(LPCTSTR key) {
    std::wstring k = Upper(key ? key : L"");
    for (auto& c : k)
        if (c == L'/')
            c = L'\\';
    while (!k.empty() && k.front() == L'\\')
        k.erase(k.begin());
    while (!k.empty() && k.back() == L'\\')
        k.pop_back();
    return k;
}

// Takes the whole string or nothing, and sets out only on success: "0x1F" gives 31, while "12a",
// "0x" and "4294967296" fail.
bool ParseNumber(const std::wstring& s, DWORD& out) {
    if (s.empty())
        return false;
    wchar_t* end = nullptr;
    const bool hex = s.size() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X');
    errno = 0;
    const unsigned long long v = std::wcstoull(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno || !end || *end || v > 0xFFFFFFFFull || s[hex ? 2 : 0] == L'-' || s[hex ? 2 : 0] == L'+')
        return false;
    out = static_cast<DWORD>(v);
    return true;
}

// The values of one key from the file: ERROR_FILE_NOT_FOUND when the key has
// none or there is no file, the read's error when the file is there but cannot
// be read (not a regular file, too large).
LONG LoadKey(const std::wstring& wanted, Key& key) {
    CString text;
    if (!ReadTextFileCp1252(L"\\Registry\\HKLM.txt", text, 1u << 20)) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND
                                                                          : static_cast<LONG>(err);
    }
    bool found = false;
    const std::wstring& all = text.str();
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find_first_of(L"\r\n", pos);
        if (end == std::wstring::npos)
            end = all.size();
        const std::wstring line = all.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == L'#' || line[0] == L';')
            continue;
        const auto colon = line.find(L':');
        if (colon == std::wstring::npos)
            continue;
        const auto eq = line.find(L'=', colon);
        if (eq == std::wstring::npos)
            continue;
        if (NormalKey(line.substr(0, colon).c_str()) != wanted)
            continue;
        // Set before the number is parsed: a key whose only line holds a bad dword opens, yet has
        // no value.
        found = true;
        // The first ':' ends the key and the first '=' after it ends the name, so A\B:N=x=y gives
        // name N and text x=y. Spaces are kept.
        Value v{Upper(line.substr(colon + 1, eq - colon - 1)), REG_SZ, line.substr(eq + 1), 0};
        if (v.text.rfind(L"dword:", 0) == 0) {
            if (!ParseNumber(v.text.substr(6), v.number))
                continue;
            v.type = REG_DWORD;
        }
        // Reached only by a line that parsed, so a bad dword leaves an earlier value of that name
        // in place.
        std::erase_if(key.values, [&](const Value& o) { return o.name == v.name; });
        key.values.push_back(std::move(v));
    }
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

const Value* FindValue(const Key& key, LPCTSTR name) {
    const std::wstring wanted = Upper(name ? name : L"");
    for (const Value& v : key.values)
        if (v.name == wanted)
            return &v;
    return nullptr;
}

Key* Live(HKEY h) {
    auto* k = reinterpret_cast<Key*>(h);
    std::lock_guard lock(g_keysLock);
    return g_keys.count(k) ? k : nullptr;
}

}  // namespace

LONG RegOpenKeyEx(HKEY root, LPCTSTR subKey, DWORD, DWORD, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (root != HKEY_LOCAL_MACHINE)
        return ERROR_FILE_NOT_FOUND;
    auto key = std::make_unique<Key>();
    if (const LONG err = LoadKey(NormalKey(subKey), *key); err != ERROR_SUCCESS)
        return err;
    std::lock_guard lock(g_keysLock);
    g_keys.insert(key.get());
    *result = reinterpret_cast<HKEY>(key.release());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY h) {
    auto* k = reinterpret_cast<Key*>(h);
    {
        std::lock_guard lock(g_keysLock);
        // Erasing under the lock lets one caller win: a second close of the handle finds nothing
        // and does not delete again.
        if (!g_keys.erase(k))
            return ERROR_INVALID_HANDLE;
    }
    delete k;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY h, LPCTSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    Key* key = Live(h);
    if (!key)
        return ERROR_INVALID_HANDLE;
    const Value* v = FindValue(*key, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    // Counted in bytes with the terminator: with the 4-byte wchar_t of Linux, "abc" needs 16.
    const DWORD need = v->type == REG_DWORD ? 4 : static_cast<DWORD>((v->text.size() + 1) * sizeof(wchar_t));
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The caller's room is saved before *size is overwritten, so a call with null data or too
    // small a buffer still learns the size needed.
    const DWORD room = *size;
    *size = need;
    if (!data)
        return ERROR_SUCCESS;
    if (room < need)
        return ERROR_MORE_DATA;
    if (v->type == REG_DWORD)
        std::memcpy(data, &v->number, 4);
    else
        std::memcpy(data, v->text.c_str(), need);
    return ERROR_SUCCESS;
}

bool RegReadString(LPCTSTR key, LPCTSTR name, CString& out) {
    Key k;
    const Value* v = LoadKey(NormalKey(key), k) == ERROR_SUCCESS ? FindValue(k, name) : nullptr;
    if (!v)
        return false;
    out = v->type == REG_DWORD ? CString(std::to_wstring(v->number)) : CString(v->text);
    return true;
}

bool RegReadDword(LPCTSTR key, LPCTSTR name, DWORD& out) {
    Key k;
    const Value* v = LoadKey(NormalKey(key), k) == ERROR_SUCCESS ? FindValue(k, name) : nullptr;
    if (!v)
        return false;
    // A plain text value such as "12" also reads as a number; out stays unchanged when it does not
    // parse.
    if (v->type != REG_DWORD)
        return ParseNumber(v->text, out);
    out = v->number;
    return true;
}
