// The FTP server's log file "\StorageCard\LogFiles\FtpSrv.log": records are a
// line break, ": " and the text. When the file passes kFtpLogLimit bytes it is
// renamed to "FtpSrv.old" (replacing an older one) and a new file begins.
#pragma once

#include <cstddef>

namespace ftp {

constexpr size_t kFtpLogLimit = 1024 * 1024;

void FtpLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool CreateLogFolder();

}  // namespace ftp
