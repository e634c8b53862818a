// Test access to a built parameter description library in <build>/Flash.
#pragma once

#include <cstdint>
#include <string>

#include "catalogues/params/param_exports.h"
#include "platform/library.h"

// Opens one built parameter description library and calls its exports through typed members.
// FlashFile gives the path for the loader, the constructor looks up the entry points by name, and
// the destructor frees the library. A test has to check Loaded() before any query, because the
// query methods call the stored pointers without a check of their own.
inline std::string FlashFile(const std::string& name) {
    return std::string(OSTREL_BINARY_DIR) + "/Flash/" + name;
}

class ParamLibrary {
public:
    explicit ParamLibrary(const std::string& name) : handle_(LoadLibraryHost(FlashFile(name + ".dll").c_str())) {
        if (handle_ != nullptr) {
            calib_ = Find<paraminfo::GetQIDIntFn>(paraminfo::kGetQIDCheckIsCalibParam);
            edit_ = Find<paraminfo::GetQIDIntFn>(paraminfo::kGetQIDSecurityLevelEdit);
            view_ = Find<paraminfo::GetQIDIntFn>(paraminfo::kGetQIDSecurityLevelView);
            strings_ = Find<paraminfo::GetQIDStringsFn>(paraminfo::kGetQIDStrings);
            tids_ = Find<paraminfo::GetQIDStringsTIDFn>(paraminfo::kGetQIDStringsTID);
        }
    }
    ~ParamLibrary() {
        if (handle_ != nullptr) {
            FreeLibrary(handle_);
        }
    }
    // The destructor frees the handle, so a copy would free it a second time.
    ParamLibrary(const ParamLibrary&) = delete;
    ParamLibrary& operator=(const ParamLibrary&) = delete;

    // False for a file that did not open and also for a single export that was not found; Handle()
    // tells the two apart.
    bool Loaded() const { return handle_ != nullptr && calib_ && edit_ && view_ && strings_ && tids_; }
    HMODULE Handle() const { return handle_; }

    int Calib(int qid, int* flag) const { return calib_(qid, flag); }
    int Edit(int qid, int* level) const { return edit_(qid, level); }
    int View(int qid, int* level) const { return view_(qid, level); }
    int Strings(int qid, CString* name, CString* unit) const { return strings_(qid, name, unit); }
    int Tids(int qid, std::uint16_t* name, std::uint16_t* unit) const { return tids_(qid, name, unit); }

private:
    template <typename Fn> Fn Find(const char* name) const { return GetProc<Fn>(handle_, name); }

    HMODULE handle_;
    // Null from the start, so that Loaded() has defined values to test when the library did not
    // open.
    paraminfo::GetQIDIntFn calib_ = nullptr;
    paraminfo::GetQIDIntFn edit_ = nullptr;
    paraminfo::GetQIDIntFn view_ = nullptr;
    paraminfo::GetQIDStringsFn strings_ = nullptr;
    paraminfo::GetQIDStringsTIDFn tids_ = nullptr;
};
