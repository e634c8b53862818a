// The main screen's tile pictures composed as the main screen composes them,
// for every tile state and device kind, as one PNG to look at.
#pragma once

#include <string>

namespace art {
bool WriteTileSheet(const std::string& path);
}
