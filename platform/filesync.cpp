// The file layer's own thread: the writes, syncs and other file work handed
// over by callers that must not wait for the storage, one at a time, in the
// order asked, so that the thread that asked goes on however long the medium
// takes. The bytes the waiting work holds are bounded: work past the bound
// is refused, and its caller decides what it could not keep.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/process.h"

using namespace files_internal;

namespace {

struct WorkQueue {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
    struct Entry {
        std::function<void()> run;           // the work; none for a sync
        std::shared_ptr<FileObject> syncOf;  // a sync: keeps the file open until it is synced
        std::size_t bytes = 0;
        uint64_t number = 0;
    };
    std::deque<Entry> waiting;
    std::size_t queuedBytes = 0;  // of the entries waiting or running
    std::size_t peakBytes = 0;
    uint64_t asked = 0;     // the number of the last work asked for
    uint64_t finished = 0;  // every work up to this number has returned
    bool started = false;
    std::thread::id thread;
    // In a child forked from the process, which has no file thread: the
    // caller does the work itself.
    bool inChild = false;

    void Run() {
        SetThreadName("filesync");
        std::unique_lock guard(lock);
        thread = std::this_thread::get_id();
        for (;;) {
            work.wait(guard, [this] { return !waiting.empty(); });
            Entry e = std::move(waiting.front());
            waiting.pop_front();
            guard.unlock();
            if (e.run)
                e.run();
            else
                SyncOpenFile(*e.syncOf);
            const std::size_t bytes = e.bytes;
            e = Entry{};  // a file closed meanwhile is closed here, the work's bytes freed
            guard.lock();
            queuedBytes -= std::min(queuedBytes, bytes);
            // Work taken first may finish before work asked earlier: what has
            // finished is everything before the oldest still waiting (one
            // runs at a time).
            uint64_t oldest = asked + 1;
            for (const Entry& w : waiting)
                oldest = std::min(oldest, w.number);
            finished = oldest - 1;
            done.notify_all();
        }
    }

    // Under the lock; first: before the work that waits (not before the one
    // running).
    void Push(Entry e, bool first = false) {
        e.number = ++asked;
        queuedBytes += e.bytes;
        peakBytes = std::max(peakBytes, queuedBytes);
        if (first)
            waiting.push_front(std::move(e));
        else
            waiting.push_back(std::move(e));
        if (!started) {
            started = true;
            std::thread([this] { Run(); }).detach();
        }
        work.notify_one();
    }
};

WorkQueue& Queue();

// A fork takes the queue's lock with it, so that the child finds it free
// and consistent; the child does its own file work itself.
void BeforeFork() {
    Queue().lock.lock();
}
void AfterForkInParent() {
    Queue().lock.unlock();
}
void AfterForkInChild() {
    WorkQueue& q = Queue();
    q.inChild = true;
    q.waiting.clear();
    q.queuedBytes = 0;
    q.finished = q.asked;
    q.lock.unlock();
}

// Never destroyed, its thread never ended: the device logs are closed by
// static objects while the program ends, and their work still runs.
WorkQueue& Queue() {
    static WorkQueue* const queue = [] {
        auto* q = new WorkQueue;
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
    WorkQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild) {
        guard.unlock();
        SyncOpenFile(*f);
        return;
    }
    for (const WorkQueue::Entry& e : q.waiting)
        if (e.syncOf == f)
            return;  // its sync has not started: it takes this write too
    WorkQueue::Entry e;
    e.syncOf = std::move(f);
    q.Push(std::move(e));
}

bool RunFileWorkLater(std::function<void()> work, std::size_t bytes) {
    if (!work)
        return true;
    WorkQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild) {
        guard.unlock();
        work();
        return true;
    }
    if (bytes > 0 && q.queuedBytes + bytes > FILE_WORK_BOUND_BYTES)
        return false;
    WorkQueue::Entry e;
    e.run = std::move(work);
    e.bytes = bytes;
    q.Push(std::move(e));
    return true;
}

void RunFileWorkFirst(std::function<void()> work) {
    if (!work)
        return;
    WorkQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild) {
        guard.unlock();
        work();
        return;
    }
    WorkQueue::Entry e;
    e.run = std::move(work);
    q.Push(std::move(e), true);
}

std::size_t FileWorkQueuedBytes() {
    WorkQueue& q = Queue();
    std::lock_guard guard(q.lock);
    return q.queuedBytes;
}

std::size_t TakeFileWorkPeakBytes() {
    WorkQueue& q = Queue();
    std::lock_guard guard(q.lock);
    const std::size_t peak = q.peakBytes;
    q.peakBytes = q.queuedBytes;
    return peak;
}

void WaitForFileSyncs() {
    WaitForFileSyncsUntil(std::chrono::steady_clock::time_point::max());
}

bool WaitForFileSyncsUntil(std::chrono::steady_clock::time_point deadline) {
    WorkQueue& q = Queue();
    std::unique_lock guard(q.lock);
    if (q.inChild || (q.started && q.thread == std::this_thread::get_id()))
        return true;
    const uint64_t target = q.asked;
    const auto reached = [&] { return q.finished >= target; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        q.done.wait(guard, reached);
        return true;
    }
    return q.done.wait_until(guard, deadline, reached);
}
