// The panel's own network address: the first IPv4 address of an interface
// that is up, from the kernel's interface list (no name resolution, never
// blocks on the network).
#pragma once

#include <string>

// The address in dotted form; loopback only when no other interface has one.
// False when no interface has an IPv4 address.
bool FirstInterfaceIPv4(std::string& out);
