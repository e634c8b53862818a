#include "core/catalog.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "core/catalogexports.h"
#include "core/settings.h"
#include "core/trace.h"
#include "platform/files.h"
#include "core/productid.h"
#include "core/languages.h"

namespace {

const wchar_t* const kLoadTable[CATALOG_LIB_COUNT] = {
    L"\\Flash\\OstrelTID.dll",   L"\\Flash\\OstrelPIDCmn.dll", L"\\Flash\\OstrelPIDHMI.dll",
    L"\\Flash\\OstrelPID71.dll", L"\\Flash\\OstrelPID73.dll",  L"\\Flash\\OstrelPID75.dll",
    L"\\Flash\\OstrelPID76.dll", L"\\Flash\\OstrelPID77.dll",  L"\\Flash\\OstrelPID78.dll",
    L"\\Flash\\OstrelPID81.dll", L"\\Flash\\OstrelPID82.dll",  L"\\Flash\\OstrelPID83.dll",
    L"\\Flash\\OstrelPID84.dll", L"\\Flash\\OstrelPID85.dll",  L"\\Flash\\OstrelPID87.dll",
    L"\\Flash\\OstrelPID89.dll", L"\\Flash\\OstrelPID9C.dll",
};

// The libraries of product ids 0x71, 0x83, 0x84 and 0x87 are named in the load
// table but never delivered: their absence is normal and not traced.
constexpr bool kDelivered[CATALOG_LIB_COUNT] = {
    true, true, true, false, true, true, true, true, true, true, true, false, false, true, false, true, true,
};

void TraceNotLoaded(int slot) {
    if (kDelivered[slot])
        Trace("[CCatalogLibs][NOT_LOADED][%S]", kLoadTable[slot]);
}

constexpr uint8_t kPidOfSlot[CATALOG_LIB_COUNT] = {
    0,
    0,
    0,
    PID_PANEL,
    PID_BACKPLANE,
    PID_SENSOR,
    PID_BAR,
    PID_EXBAR,
    PID_DREVAN,
    PID_CHARGER_81,
    PID_CHARGER_82,
    PID_GARVEL,
    PID_TELVORIN,
    PID_NOZZLE,
    PID_VORNIX,
    PID_TALMOR,
    PID_ANALOG_DEVICE,
};

// The names of the exports whose absence is traced, one bit each.
constexpr const char* kExportNames[] = {
    GET_TID_STRING_EXPORT,
    GET_QID_CHECK_IS_CALIB_PARAM_EXPORT,
    GET_QID_SECURITY_LEVEL_EDIT_EXPORT,
    GET_QID_SECURITY_LEVEL_VIEW_EXPORT,
    GET_QID_STRINGS_EXPORT,
    GET_QID_STRINGS_TID_EXPORT,
};

struct Libs {
    std::mutex countLock;  // instance count and the 17 handles
    int count = 0;
    std::array<std::atomic<HMODULE>, CATALOG_LIB_COUNT> handles{};
    std::shared_mutex languageLock;  // the language handle and lookups through it
    HMODULE language = nullptr;
    std::array<std::atomic<uint32_t>, CATALOG_LIB_COUNT + 1> missingTraced{};
    // The text ids the default catalogue lacks that were traced, one bit each.
    std::array<std::atomic<uint32_t>, 0x10000 / 32> noTextTraced{};
};

// Never destroyed: the last holder may go late in the static destruction.
Libs& L() {
    static Libs* libs = new Libs;
    return *libs;
}

// Called with the language lock held exclusively.
void LoadLanguageLibLocked(Libs& libs, int lang) {
    if (libs.language != nullptr) {
        FreeLibrary(libs.language);
        libs.language = nullptr;
    }
    libs.missingTraced[CATALOG_LANGUAGE].store(0, std::memory_order_relaxed);
    const Language* row = FindLanguage(lang);
    if (row == nullptr)
        return;
    CString path;
    path.Format(L"\\Flash\\%s_%s.dll", L"OstrelTID", row->catalogue);
    libs.language = LoadLibrary(path);
    // An absent catalogue is a language the panel does not carry; a
    // file that is there but refused (cut short, damaged) is said.
    if (libs.language == nullptr && GetLastError() == ERROR_BAD_EXE_FORMAT)
        Trace("[CCatalogLibs][NOT_LOADED][%S]", path.GetString());
}

// The first CSettings loads the configured language once the file was read.
[[maybe_unused]] const bool kHookRegistered = [] {
    SetLoadLanguageLibHook([](const PanelSettings& settings) { LoadLanguageLib(settings); });
    return true;
}();

// The text of tid from one catalogue through its GetTIDString export;
// looked: the catalogue has the lookup (false: it was not asked).
BOOL CallGetTIDString(int slot, HMODULE module, WORD tid, CString& text, bool* looked = nullptr) {
    auto fn = reinterpret_cast<GetTIDStringFn>(CCatalogLibs::Export(slot, module, GET_TID_STRING_EXPORT));
    if (looked)
        *looked = fn != nullptr;
    if (fn == nullptr)
        return FALSE;
    return fn(static_cast<int>(tid), &text);
}

// A text the default catalogue lacks is shown empty (a blank tab or title):
// said once per id.
void TraceNoText(Libs& libs, WORD tid) {
    if (!TraceReachesFile())
        return;
    const uint32_t bit = 1u << (tid % 32);
    if ((libs.noTextTraced[tid / 32].fetch_or(bit, std::memory_order_relaxed) & bit) == 0)
        Trace("[CCatalogLibs][NO_TEXT][%S][%u][empty text]", kLoadTable[CATALOG_TID], static_cast<unsigned>(tid));
}

}  // namespace

void CCatalogLibs::Acquire() {
    Libs& libs = L();
    std::lock_guard guard(libs.countLock);
    if (++libs.count != 1)
        return;
    SetLoadLanguageLibHook([](const PanelSettings& settings) { LoadLanguageLib(settings); });
    // Texts the catalogue loaded now lacks are said again.
    for (auto& word : libs.noTextTraced)
        word.store(0, std::memory_order_relaxed);
    for (int slot = 0; slot < CATALOG_LIB_COUNT; ++slot) {
        libs.missingTraced[slot].store(0, std::memory_order_relaxed);
        HMODULE h = LoadLibrary(kLoadTable[slot]);
        if (h == nullptr)
            TraceNotLoaded(slot);
        libs.handles[slot].store(h, std::memory_order_release);
    }
    LoadLanguageLib();
}

void CCatalogLibs::Release() {
    Libs& libs = L();
    std::lock_guard guard(libs.countLock);
    if (libs.count <= 0 || --libs.count != 0)
        return;
    // A lookup still running finishes before its libraries go.
    std::unique_lock lang(libs.languageLock);
    for (int slot = CATALOG_LIB_COUNT - 1; slot >= 0; --slot) {
        HMODULE h = libs.handles[slot].exchange(nullptr, std::memory_order_acq_rel);
        if (h != nullptr)
            FreeLibrary(h);
    }
    if (libs.language != nullptr) {
        FreeLibrary(libs.language);
        libs.language = nullptr;
    }
}

int CCatalogLibs::InstanceCount() {
    Libs& libs = L();
    std::lock_guard guard(libs.countLock);
    return libs.count;
}

const wchar_t* CCatalogLibs::FilePath(int slot) {
    return slot >= 0 && slot < CATALOG_LIB_COUNT ? kLoadTable[slot] : L"";
}

HMODULE CCatalogLibs::Handle(int slot) {
    if (slot < 0 || slot >= CATALOG_LIB_COUNT)
        return nullptr;
    return L().handles[slot].load(std::memory_order_acquire);
}

HMODULE CCatalogLibs::LanguageHandle() {
    Libs& libs = L();
    std::shared_lock guard(libs.languageLock);
    return libs.language;
}

int CCatalogLibs::PidSlot(uint8_t pid) {
    for (int slot = CATALOG_PID_71; slot < CATALOG_LIB_COUNT; ++slot) {
        if (kPidOfSlot[slot] == pid)
            return slot;
    }
    return -1;
}

FARPROC CCatalogLibs::Export(int slot, HMODULE module, const char* name) {
    if (module == nullptr)
        return nullptr;
    FARPROC fn = GetProcAddress(module, name);
    if (fn != nullptr || slot < 0 || slot > CATALOG_LIB_COUNT)
        return fn;
    uint32_t bit = 0;
    for (size_t i = 0; i < std::size(kExportNames); ++i) {
        if (std::strcmp(kExportNames[i], name) == 0)
            bit = 1u << i;
    }
    if (bit != 0 && (L().missingTraced[slot].fetch_or(bit, std::memory_order_relaxed) & bit) == 0) {
        Trace("[CCatalogLibs][NO_EXPORT][%S][%s]", slot == CATALOG_LANGUAGE ? L"language library" : kLoadTable[slot],
              name);
    }
    return nullptr;
}

void CCatalogLibs::TraceMissing() {
    for (int slot = 0; slot < CATALOG_LIB_COUNT; ++slot) {
        if (Handle(slot) == nullptr)
            TraceNotLoaded(slot);
    }
}

void LoadLanguageLib(const PanelSettings& settings) {
    Libs& libs = L();
    std::unique_lock guard(libs.languageLock);
    LoadLanguageLibLocked(libs, settings.Language.load());
}

void LoadLanguageLib() {
    LoadLanguageLib(TheSettings());
}

void ChangeLanguage(PanelSettings& settings, uint8_t lang) {
    settings.Language.store(lang);
    LoadLanguageLib(settings);
}

CString LoadTIDString(WORD tid, int upper, int forceDefault) {
    Libs& libs = L();
    CString text;
    BOOL found = FALSE;
    bool lacking = false;  // the default catalogue was asked and lacks the text
    {
        std::shared_lock guard(libs.languageLock);
        // The process's session: every layer looks its texts up here.
        if (libs.language != nullptr && forceDefault == 0 && TheUserSession().CurrentUserLevel.load() < 5)
            found = CallGetTIDString(CATALOG_LANGUAGE, libs.language, tid, text);
        if (!found) {
            HMODULE def = libs.handles[CATALOG_TID].load(std::memory_order_acquire);
            bool looked = false;
            if (def != nullptr)
                found = CallGetTIDString(CATALOG_TID, def, tid, text, &looked);
            lacking = looked && !found;
        }
    }
    if (lacking)
        TraceNoText(libs, tid);
    if (found && upper == 1)
        text.MakeUpper();
    return text;
}
