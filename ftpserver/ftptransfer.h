// The data side of the FTP server: PORT arguments, listing lines and the pace
// of a transfer. The transfers themselves are Session's (ftptransfer.cpp).
#pragma once

#include <netinet/in.h>

#include <string>
#include <string_view>

#include "ftpserver/ftplimits.h"

namespace ftp {

struct FtpEntry;

// Splits at `sep`: copies the text up to the separator (or the end) into
// `field` and returns the position behind the separator (the end at the end).
size_t Take(std::string_view src, size_t pos, std::string& field, char sep);

// Parses a PORT argument "h1,h2,h3,h4,p1,p2" (fields that are no number read 0).
sockaddr_in ParsePortArgument(std::string_view arg);

// One line of a long listing (without CR LF), and the same without the name.
std::wstring LongListLine(const FtpEntry& entry, int currentYear);
std::string LongListHead(const FtpEntry& entry, int currentYear);

// The pause of a transfer: one pause per chunk, kept on a running schedule
// (chunk n ends no earlier than start + n pauses), so that neither the work
// of a chunk nor a sleep's own overshoot adds to the pauses: a schedule that
// fell behind catches up with shorter pauses. One that fell more than
// kMaxPausesBehind pauses behind (a stalled client) starts afresh.
class TransferPacer {
public:
    static constexpr int kMaxPausesBehind = 20;

    TransferPacer(int pauseMs, const FtpClock& clock);
    void AfterChunk();

private:
    const FtpClock& clock_;
    const std::chrono::milliseconds pause_;
    FtpClock::TimePoint next_;
};

}  // namespace ftp
