// The panel's address for its Information row: a non-blocking interface
// query, kept for 100 ms so that a repaint reads the cache.
#include <chrono>
#include <mutex>
#include <string>

#include "devicescreen/pagecontent.h"
#include "platform/netaddr.h"

namespace {

// The only instance lives in Cache(). Query takes no lock itself, so both public functions hold
// this one around the query and the reads.
struct AddressCache {
    std::mutex lock;
    bool known = false;
    bool queried = false;
    std::string text;
    std::chrono::steady_clock::time_point when{};
};

AddressCache& Cache() {
    static AddressCache cache;
    return cache;
}

constexpr auto kRefresh = std::chrono::milliseconds(100);

void Query(AddressCache& c, std::chrono::steady_clock::time_point now) {
    std::string text;
    c.known = FirstInterfaceIPv4(text);
    c.text = c.known ? text : std::string();
    // Set even when no address was found, so a failed query is kept for 100 ms as well.
    c.queried = true;
    c.when = now;
}

}  // namespace

void RefreshPanelAddress() {
    AddressCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    Query(c, std::chrono::steady_clock::now());
}

bool CachedPanelAddress(CString& out) {
    AddressCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    const auto now = std::chrono::steady_clock::now();
    // Before the first query the time stamp means nothing. An answer 99 ms old is reused, one of
    // exactly 100 ms is queried again.
    if (!c.queried || now - c.when >= kRefresh)
        Query(c, now);
    if (!c.known)
        return false;
    out = CString(c.text.c_str());
    return true;
}
