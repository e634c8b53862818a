// The catalogue libraries of the main program (the default and the language
// text catalogue and the parameter description libraries) and the text lookup.
//
// The libraries are loaded when the first holder (a CParam, or the device
// layer's hold that lasts the program) is constructed and freed when the last
// one goes. The language library is replaced by LoadLanguageLib; a lock keeps
// it loaded while a lookup runs through it.
#pragma once

#include <cstdint>

#include "platform/cstring.h"
#include "platform/library.h"
#include "platform/types.h"

struct PanelSettings;

// Slots of the load table, in load order.
enum CatalogLibSlot : int {
    CATALOG_TID = 0,
    CATALOG_PID_CMN,
    CATALOG_PID_HMI,
    CATALOG_PID_71,
    CATALOG_PID_73,
    CATALOG_PID_75,
    CATALOG_PID_76,
    CATALOG_PID_77,
    CATALOG_PID_78,
    CATALOG_PID_81,
    CATALOG_PID_82,
    CATALOG_PID_83,
    CATALOG_PID_84,
    CATALOG_PID_85,
    CATALOG_PID_87,
    CATALOG_PID_89,
    CATALOG_PID_9C,
    CATALOG_LIB_COUNT,
    CATALOG_LANGUAGE = CATALOG_LIB_COUNT,  // for traces of the language library
};

class CCatalogLibs {
public:
    // A holder comes (the first loads every library and the language library)
    // or goes (the last frees them all).
    static void Acquire();
    static void Release();
    static int InstanceCount();

    static const wchar_t* FilePath(int slot);  // panel path of a load-table file
    static HMODULE Handle(int slot);           // null: not loaded
    static HMODULE LanguageHandle();
    // The slot of a product id's library, or -1 when the program names none.
    static int PidSlot(uint8_t pid);

    // An export of a loaded library; a missing export is traced once per
    // library and export name.
    static FARPROC Export(int slot, HMODULE module, const char* name);

    // Traces every library of the load table that is not loaded (the loads
    // happen before the trace file can be open).
    static void TraceMissing();
};

// Loads the language catalogue of the settings' Language (none when the
// setting has no row or its file is absent), freeing the previous one first.
// The catalogue is one per process: every layer looks its texts up in it.
void LoadLanguageLib(const PanelSettings& settings);
// The same for the process's settings (the first catalogue holder, built
// before main, loads it so).
void LoadLanguageLib();
// The settings' Language := lang, then the catalogue of that language (the
// System screen's language change, shown without a restart).
void ChangeLanguage(PanelSettings& settings, uint8_t lang);

// The text of a TID: the language catalogue first (unless forceDefault is 1 or
// CurrentUserLevel is 5 or more), then the default catalogue, else empty.
CString LoadTIDString(WORD tid, int upper, int forceDefault);

inline CString TIDString(WORD tid, int forceDefault) {
    return LoadTIDString(tid, 0, forceDefault);
}
inline CString TIDStringUpper(WORD tid, int forceDefault) {
    return LoadTIDString(tid, 1, forceDefault);
}
inline CString TIDStringLang(WORD tid) {
    return LoadTIDString(tid, 0, 0);
}
inline CString TIDStringLangUpper(WORD tid) {
    return LoadTIDString(tid, 1, 0);
}
inline CString TIDStringDefault(WORD tid) {
    return LoadTIDString(tid, 0, 1);
}
inline CString TIDStringDefaultUpper(WORD tid) {
    return LoadTIDString(tid, 1, 1);
}
