// The FTP server program's application object: it runs the window only while
// the storage card is present.
#pragma once

#include "platform/ui/wndobjects.h"

namespace ftp {

class CDalFtpSvrApp : public CWinApp {
public:
    // Runs the program and returns FALSE, so that it ends when the dialog has
    // closed (at once without a storage card).
    BOOL InitInstance() override;
};

// The listening port and address: FTP_PORT and the host's first IPv4 address,
// unless OSTREL_FTP_PORT and OSTREL_FTP_ADDR say otherwise (tests). A port of
// 0 has the system choose a free one; the program says on its standard
// output which ("DalFtpSvr listening on port N", after "DalFtpSvr started.").
uint16_t ListenPortFromEnvironment();
void ConfigureEngineFromEnvironment();

}  // namespace ftp
