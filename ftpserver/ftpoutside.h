// Requests from outside the process drive the server's window as its buttons
// would, for a panel without a screen: SIGUSR1 presses Stop, SIGUSR2 Start,
// and the end signals (SIGTERM, SIGINT, SIGHUP) close the window, whatever
// menu or message box is open over it.
#pragma once

namespace ftp {

// Call first in main, before any other thread exists; once per process.
void ListenForOutsideRequests();

}  // namespace ftp
