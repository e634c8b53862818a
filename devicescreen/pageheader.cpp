// The device screen's status header: Home colour, status tile, device-type
// icon, run-state face, alarm or warning icon, device name, page counter.
#include "core/settings.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "devicescreen/pagecontent.h"
#include "widgets/membmp.h"
#include "widgets/paint_nesting.h"
#include "widgets/textdraw.h"

namespace {

// Draws the status header from one snapshot of the device plus the alarm flags and page numbers
// handed in. Pictures go down in layers: the Home colour, the status tile, the type icon on the
// tile, the run-state face, then the alarm or warning icon, with the name and page counter as
// text. The Home colour follows the flags in PageHeaderState, while the tile and the icon beside
// the name follow the shown device's own state.
constexpr int NAME_RIGHT = 390;  // the alarm icon starts at 395

void Keyed(HDC dc, CMemBmp* picture, int x, int y) {
    if (picture)
        picture->DrawTransp2(dc, x, y);
}

// Uses ShownDeviceClass, not the class in the snapshot, so the icon is chosen separately from the
// tile and the positions. A class without a case gets null, and Keyed then draws nothing.
CMemBmp* TypeIcon(CZTDevice& dev, const PageHeaderPictures& p) {
    switch (ShownDeviceClass(dev)) {
    case DEVCLASS_PANEL:
        return p.iconEnvironment;
    case DEVCLASS_CHARGER:
        return p.iconCharger;
    case DEVCLASS_NEUTRALISER:
        return p.iconNeutraliser;
    case DEVCLASS_SENSOR:
        return p.iconSensor;
    case DEVCLASS_DETECTOR:
        return p.iconPerfDetect;
    default:
        return nullptr;
    }
}

}  // namespace

void DrawPageHeader(HDC dc, CZTDevice& dev, const PageHeaderState& s, const PageHeaderPictures& p) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const DeviceSnapshot shown = dev.Snapshot();
    const int kind = shown.deviceClass;
    const int32_t state = shown.devState;
    const uint8_t status = shown.status;
    const bool swapped = s.swapStandbyRunColors;
    const bool standby = (status & CONTROL_MODE_STANDBY) != 0;
    const bool run = (status & CONTROL_MODE_RUN) != 0;

    if (s.mainAlarm || s.otherAlarm)
        Keyed(dc, p.homeRed, 742, 14);
    else if (s.mainWarning || s.otherWarning)
        Keyed(dc, p.homeYellow, 742, 14);

    if (!IsPanelClass(kind)) {
        // Alerts come before the run state, so a device in standby with a red alert gets the red
        // tile. If nothing holds, tile stays -1 and must not be used as an index.
        int tile = -1;  // the first row that holds
        const StateAlert alert = StateAlertOf(state, status);
        if (alert == StateAlert::Red)
            tile = TILE_RED;
        else if (alert == StateAlert::Yellow)
            tile = TILE_YELLOW;
        else if (standby)
            tile = swapped ? TILE_BLUE : TILE_GREEN;
        else if (run)
            tile = swapped ? TILE_GREEN : TILE_BLUE;
        if (tile >= 0) {
            CMemBmp* picture = kind == DEVCLASS_BACKPLANE ? p.tile49[tile] : p.tile94[tile];
            if (picture)
                picture->Draw2(dc, 20, 82);
        }
    }

    // Must come after the tile, which starts at the same corner and would otherwise be drawn over
    // the icon.
    Keyed(dc, TypeIcon(dev, p), 20, 82);

    if (!IsPanelClass(kind)) {
        const int x = kind == DEVCLASS_BACKPLANE ? 20 : 65;
        // Standby is tested first and wins if both mode bits are set; with neither set the
        // disconnected face is shown.
        CMemBmp* face = standby ? (swapped ? p.standbyBlue : p.standbyGreen)
                        : run   ? (swapped ? p.runGreen : p.runBlue)
                                : p.disconnected;
        Keyed(dc, face, x, 82);
    }

    if (status & STATUS_ALARM)
        Keyed(dc, p.iconError, 395, 82);
    else if (status & STATUS_WARNING)
        Keyed(dc, p.iconWarning, 395, 82);

    CString name;
    dev.GetDeviceName(name, 0);
    // The name starts to the right of the pictures and is cut before the alarm icon: at 126 it has
    // 264 pixels, at 71 it has 319.
    const int nameX = IsPanelClass(kind) || kind == DEVCLASS_NONE ? 71 : kind == DEVCLASS_BACKPLANE ? 76 : 126;
    DrawTextWhite(dc, nameX, 95, PAGE_TEXT_HEIGHT, FitText(dc, name, PAGE_TEXT_HEIGHT, NAME_RIGHT - nameX));

    // The counter belongs to tabs 0 and 4, and appears just when there is more than one page.
    const bool counted = s.tab == 0 || s.tab == 4;
    const bool alive = standby || run || state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED;
    if (counted && alive && s.pageCount > 1) {
        CString counter;
        if (s.page < 100)
            counter.Format(L"%u/%u", static_cast<unsigned>(s.page), static_cast<unsigned>(s.pageCount));
        else
            counter.Format(L"%u", static_cast<unsigned>(s.page));
        // Longer counters start further left: 3/5 is drawn at 682, 3/12 at 678 and 10/12 at 672.
        // From page 100 on the total is dropped to save width.
        const int x = s.pageCount > 9 ? (s.page < 10 ? 678 : 672) : 682;
        DrawTextWhite(dc, x, 90, PAGE_TEXT_HEIGHT, counter);
    }
}
