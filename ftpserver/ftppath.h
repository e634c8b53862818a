// Path rules of the FTP server. A session sees its top folder as "\"; its
// current folder is kept relative to that top ("\" or "\A\B", no separator at
// the end). '/' and '\' are both separators.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ftpserver/ftplimits.h"

namespace ftp {

// Replaces every '/' by '\'.
void SlashToBackslash(std::wstring& path);

// Appends the elements of `rel` to `folder` one by one: empty elements and "."
// are skipped, ".." removes the last element (never above `folder`'s start
// when `floor` is its length). Separators in `rel` may be '/' or '\'.
void JoinPath(std::wstring& folder, std::wstring_view rel, size_t floor = 0);

// Resolves `src` against the current folder `curDir` into `dst`: an argument
// that begins with a separator starts from the top. The result is "\" for the
// top, otherwise "\elem\elem". False (dst untouched) when the result would be
// longer than `maxChars` characters.
bool Rel2AbsDir(std::wstring_view curDir, std::wstring& dst, size_t maxChars, std::wstring_view src);

// The absolute path of a resolved result below a session's top folder:
// the top itself for "\", or "\" when the top is the file system's root.
std::wstring AbsolutePath(std::wstring_view top, std::wstring_view result);

// The parent of a resolved result ("\" for "\A" and for "\").
std::wstring ParentOf(std::wstring_view result);

}  // namespace ftp
