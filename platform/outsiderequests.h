// Requests from outside the process, which arrive as signals: the end of the
// program (SIGTERM, SIGINT, SIGHUP) and, for programs that take them, two
// requests of the program's own meaning (SIGUSR1, SIGUSR2). One thread of the
// platform receives them all and hands each to the handler that the program
// registered; no other thread of the program ever sees them.
#pragma once

enum class OutsideRequest { End, User1, User2 };

// `signal` is the signal's number, for a trace line. The handler runs on the
// receiving thread and may wait there.
using OutsideRequestHandler = void (*)(OutsideRequest request, int signal);

// Call first in main, before any other thread exists (every later thread
// inherits the blocked signals); once per process. Without `userRequests`
// SIGUSR1 and SIGUSR2 keep their default action.
void HandleOutsideRequests(OutsideRequestHandler handler, bool userRequests = false);
// Whether the program takes the end signals itself (HandleOutsideRequests
// was called): a SIGTERM it sends itself then takes the program's own road.
bool TakesOutsideRequests();

// A write to a peer that has gone fails with an error instead of ending the
// program (network servers).
void IgnoreBrokenPipes();
