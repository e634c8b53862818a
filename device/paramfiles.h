// Parameter files: a device's writable parameters in a small text file per
// product id and unit ("%02X_%02u.par"), in "\StorageCard\DevData" or in the
// USB stick's "\HardDisk\BackupHMI".
//
// The text form is built and read here without a device object, so the
// device's SaveDeviceParams / LoadDeviceParams / CheckForDeviceParamsFile are
// thin wrappers around these functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/paramrecord.h"
#include "platform/cstring.h"

// The storage-card folder of the parameter files.
extern const wchar_t* const DevDataPath;
// The USB stick's backup folder (created by the System screen's backup only).
inline constexpr wchar_t PARAM_BACKUP_PATH[] = L"\\HardDisk\\BackupHMI";
// Files in DevDataPath older than this many whole days go at the hourly clean-up.
inline constexpr int PARAM_FILE_MAX_AGE_DAYS = 15;

// "<folder>\PP_UU.par" for a pid and unit; toBackup picks the backup folder.
CString ParamFilePath(uint8_t pid, unsigned unit, bool toBackup);

// What a parameter file holds of a device.
struct ParamFileSource {
    const char* version;         // "%c%u.%u.%u", at most 20 characters
    const char* deviceName;      // at most 18 characters
    unsigned nParams;            // records the device reported (cut to 150)
    const ParamRecord* records;  // 150 records
};

// The file's text: the three header lines and one block per writable record
// among the first nParams. Names and text values have control characters
// replaced, so that every value stays on its own line.
std::string BuildParamFileText(const ParamFileSource& src);

// Writes the text to path through a temporary file renamed over the old one.
// Creates "\StorageCard\DevData" first. False when the file could not be
// written whole.
bool WriteParamFile(const CString& path, const ParamFileSource& src);

// Where a read puts what it takes.
struct ParamFileTarget {
    char* deviceName;      // char[19]
    uint16_t* nParams;     // set only by an NR_OF_PARAMS line inside a block
    ParamRecord* records;  // 150 records
    uint16_t traceInstance;
};

// Reads the text into the target, field by field in place; a field a block
// does not name keeps its value. Returns false when any line was rejected
// (each traced); usable lines are used all the same.
bool ReadParamFileText(const std::string& text, const ParamFileTarget& target);

// Reads the file at path. Returns 1 when there is no such file (traced) or
// every line was usable, 0 when a line was rejected.
int ReadParamFile(const CString& path, const ParamFileTarget& target);

// The file's SOFTWARE_VERSION lines against version: 1 when a line equals it.
// *sawOther is set when a line carries another version.
int ParamFileHasVersion(const CString& path, const char* version, bool* sawOther, uint16_t traceInstance);
// The same for the text of a file that was read (found: there was one).
int ParamTextHasVersion(bool found, const std::string& text, const CString& path, const char* version, bool* sawOther,
                        uint16_t traceInstance);

// A parameter file read on the file layer's thread, after the card's work
// asked before it: the poll thread hands the read over and looks for the
// answer at the device's later turns, never waiting for the card.
class ParamFileRead {
public:
    static std::shared_ptr<ParamFileRead> Start(const CString& path);
    const CString& Path() const { return m_Path; }
    // Whether the read has returned; Found and Text only then.
    bool Done() const { return m_bDone.load(std::memory_order_acquire); }
    bool Found() const { return m_bFound; }
    const std::string& Text() const { return m_Text; }

    explicit ParamFileRead(const CString& path) : m_Path(path) {}

private:
    const CString m_Path;
    std::atomic<bool> m_bDone{false};
    bool m_bFound = false;
    std::string m_Text;
};

// Deletes the files in DevDataPath created more than 15 days before now.
void DeleteOldParFiles();
