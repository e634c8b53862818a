/*
 * Appends formatted records to a log file on the storage card, with one older file kept beside it.
 * FtpLog does not make the folder, so records are dropped until CreateLogFolder has.
 */
#include "ftpserver/ftplog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "ftpserver/ftpfiles.h"

namespace ftp {
namespace {

std::mutex g_logLock;  // one record at a time, whole

}  // namespace

bool CreateLogFolder() {
    std::string host;
    if (!HostPath(L"\\StorageCard\\LogFiles", host, true))
        return false;
    return hostfs::MakeFolder(host);
}

void FtpLog(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logLock);
    std::string host;
    if (!HostPath(L"\\StorageCard\\LogFiles\\FtpSrv.log", host, true))
        return;  // no card: dropped
    const hostfs::Info info = hostfs::InspectTarget(host);
    if (info.kind != hostfs::Kind::Missing && info.size >= kFtpLogLimit) {
        // Swaps the four characters of the extension, so FtpSrv.log becomes FtpSrv.old and
        // replaces an earlier one; the fopen below then starts a new log.
        std::string old = host.substr(0, host.size() - 4) + ".old";
        std::rename(host.c_str(), old.c_str());
    }
    FILE* f = std::fopen(host.c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "\r\n: %s", text);
    std::fclose(f);
}

}  // namespace ftp
