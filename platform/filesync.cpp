// The file layer's sync thread: syncs handed over by FlushFileBuffersLater,
// one at a time, in the order asked, so that the thread that asked goes on
// however long the medium takes.
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/process.h"

using namespace files_internal;

namespace {

struct SyncQueue {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
    struct Entry {
        std::shared_ptr<FileObject> file;  // keeps the file open until it is synced
        uint64_t number;
    };
    std::deque<Entry> waiting;
    uint64_t asked = 0;     // the number of the last sync asked for
    uint64_t finished = 0;  // every sync up to this number has returned
    bool started = false;
    // In a child forked from the process, which has no sync thread: the
    // caller syncs.
    bool inChild = false;

    void Run() {
        SetThreadName("filesync");
        std::unique_lock guard(lock);
        for (;;) {
            work.wait(guard, [this] { return !waiting.empty(); });
            Entry e = std::move(waiting.front());
            waiting.pop_front();
            guard.unlock();
            SyncOpenFile(*e.file);
            e.file.reset();  // a file closed meanwhile is closed here
            guard.lock();
            finished = e.number;
            done.notify_all();
        }
    }
};

SyncQueue& Queue();

// A fork takes the queue's lock with it, so that the child finds it free
// and consistent; the child syncs its own files itself.
void BeforeFork() {
    Queue().lock.lock();
}
void AfterForkInParent() {
    Queue().lock.unlock();
}
void AfterForkInChild() {
    SyncQueue& q = Queue();
    q.inChild = true;
    q.waiting.clear();
    q.finished = q.asked;
    q.lock.unlock();
}

// Never destroyed, its thread never ended: the device logs are closed by
// static objects while the program ends, and their syncs still run.
SyncQueue& Queue() {
    static SyncQueue* const queue = [] {
        auto* q = new SyncQueue;
        pthread_atfork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
        return q;
    }();
    return *queue;
}

}  // namespace

void FlushFileBuffersLater(HANDLE h) {
    std::shared_ptr<FileObject> f = FileOf(h);
    if (!f)
        return;
    SyncQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild) {
        guard.unlock();
        SyncOpenFile(*f);
        return;
    }
    for (const SyncQueue::Entry& e : q.waiting)
        if (e.file == f)
            return;  // its sync has not started: it takes this write too
    q.waiting.push_back({std::move(f), ++q.asked});
    if (!q.started) {
        q.started = true;
        std::thread([&q] { q.Run(); }).detach();
    }
    q.work.notify_one();
}

void WaitForFileSyncs() {
    SyncQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild)
        return;
    const uint64_t target = q.asked;
    q.done.wait(guard, [&] { return q.finished >= target; });
}
