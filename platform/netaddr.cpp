/*
 * Walks the kernel's interface list once, stopping at the first non-loopback IPv4 address and
 * keeping the first loopback one as a fallback.
 */
#include "platform/netaddr.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool FirstInterfaceIPv4(std::string& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    std::string loopback;
    std::string found;
    for (const ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface can be listed with a null ifa_addr, so that test comes before the family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        if (a->ifa_flags & IFF_LOOPBACK) {
            if (loopback.empty())
                loopback = text;
        } else {
            found = text;
        }
    }
    freeifaddrs(list);
    if (found.empty())
        found = loopback;
    if (found.empty())
        return false;
    // Written only on success; on false the caller's string is unchanged.
    out = found;
    return true;
}
