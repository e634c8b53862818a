// The panel's folders on the host. The root is OSTREL_ROOT (default "panel"
// under the current folder); "\Flash", "\StorageCard" and "\HardDisk" are
// folders under it. Windows paths resolve component by component: either
// separator, names matched without regard to case, "." skipped, ".." inside
// the path allowed, and nothing ever resolves outside the root. A relative
// path counts from the root too. Host names are UTF-8.
#pragma once

#include <string>

#include "platform/types.h"

// The absolute host folder of the panel root, without a trailing slash.
std::string GetPanelRoot();
// Replaces the root (tests); an empty folder goes back to OSTREL_ROOT or the default.
void SetPanelRoot(const std::string& hostFolder);

// The host path of a Windows path. False when the path would leave the root
// or holds a zero character. Components that do not exist yet keep their
// spelling (so a new file gets the name as given).
bool ResolvePanelPath(LPCTSTR winPath, std::string& hostPath);
// The same, returning an empty string on failure.
std::string PanelPathToHost(LPCTSTR winPath);

// A volume (storage card, USB stick) is present when its folder exists.
bool IsPanelFolderPresent(LPCTSTR winFolder);

// Splits at the last separator: "\a\b\*.csv" -> "\a\b" and "*.csv".
void SplitPanelPath(LPCTSTR winPath, std::wstring& folder, std::wstring& name);

// Case-insensitive match of a Windows wildcard pattern ('*' any run, '?' one
// character; "*.*" matches every name, also one without a dot).
bool MatchPattern(LPCTSTR pattern, LPCTSTR name);
