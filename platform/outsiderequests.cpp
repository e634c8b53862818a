/*
 * Blocks the chosen signals in the calling thread, then starts one detached thread that takes them
 * with sigwait and runs the handler for each in turn.
 */
#include "platform/outsiderequests.h"

#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/process.h"

namespace {

std::atomic<bool> g_taken{false};

void Receive(sigset_t signals, OutsideRequestHandler handler) {
    SetThreadName("signals");
    for (;;) {
        int s = 0;
        if (sigwait(&signals, &s) != 0)
            continue;
        const OutsideRequest request = s == SIGUSR1   ? OutsideRequest::User1
                                       : s == SIGUSR2 ? OutsideRequest::User2
                                                      : OutsideRequest::End;
        // While the handler runs, further signals stay pending, and repeats of the same one merge.
        handler(request, s);
    }
}

}  // namespace

void HandleOutsideRequests(OutsideRequestHandler handler, bool userRequests) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, s);
    if (userRequests)
        for (int s : {SIGUSR1, SIGUSR2})
            sigaddset(&signals, s);
    // Must precede the thread's start, which inherits this mask: an unblocked signal would take
    // its default action instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(Receive, signals, handler).detach();
    g_taken.store(true);
}

bool TakesOutsideRequests() {
    return g_taken.load();
}

void IgnoreBrokenPipes() {
    // The failed write then reports EPIPE.
    signal(SIGPIPE, SIG_IGN);
}
