// The popups, pickers and editors of the panel as the gallery draws them:
// one table, read by the gallery (a picture of each) and by the test that
// touches every control of each.
#pragma once

#include <functional>
#include <vector>

class CDialog;
class DeviceTables;

namespace gallery {

// Shows the popup an entry has set up (modally, on a thread of its own) and
// tells whether that went as the caller wanted; the popup lives only for the
// call.
using ShowPopup = std::function<bool(CDialog&)>;

struct GalleryPopup {
    const char* name;  // the picture's name, without its language
    std::function<bool(const ShowPopup&)> open;
};

// The popups of the popup thread first, then the pickers, the editors, the
// login and the device popups, in the order the gallery draws them. The
// device popups read the port devices of the tables, which the caller has wired.
std::vector<GalleryPopup> GalleryPopups(const DeviceTables& tables);

}  // namespace gallery
