// The Action log and Data log pages: the ten lines of a log's ring, newest
// first, and the Maintenance sub-pages' row texts.
#include "core/catalog.h"
#include "core/logs.h"
#include "core/settings.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "devicescreen/pagecontent.h"
#include "widgets/paint_nesting.h"
#include "core/productid.h"
#include "core/textids.h"

// Fills the log pages and the Maintenance sub-pages with text. DrawLogRows walks a log's ring of
// recent lines backwards from its current index and draws each slot through DrawLogLine.
// DrawMaintenanceRows picks the row texts by sub-page, device class, product and user level, and
// draws them through RowText. Neither acts on a touch; DoMaintenanceAction tests its own
// conditions, so the two must be kept in step.
void DrawLogRows(HDC dc, const CLogBase* log) {
    if (!dc || !log)
        return;
    PaintNestingScope nesting;
    // The loop steps back before it reads, so the slot at the index itself comes last: index 3
    // gives slots 2, 1, 0, 9 and so on down to 3. An index outside the ring is taken as 0, which
    // starts at slot 9.
    int i = log->GetRecentIndex();
    if (i < 0 || i >= PAGE_LOG_LINES)
        i = 0;
    for (int line = 0; line < PAGE_LOG_LINES; ++line) {
        i = i - 1 < 0 ? PAGE_LOG_LINES - 1 : i - 1;
        const std::optional<std::wstring> text = log->GetRecentLine(i);
        // A slot without a line is drawn as an empty text, so its separator still appears and the
        // page keeps its ten rows.
        DrawLogLine(dc, line, PAGE_TEXT_HEIGHT, text ? CString(*text) : CString(), PAGE_WHITE);
    }
}

namespace {

constexpr int MAINT_TEXT_RIGHT = 330;  // the action keys start at 335
constexpr int MAINT_STATE_X = 400;
// Warning n is bit n - 1 of the mask, so warning 6 has the value 32 and warning 7 the value 64.
constexpr uint32_t WARNING_CALIBRATE_BAR = 1u << 5;        // warning 6
constexpr uint32_t WARNING_CALIBRATION_RUNNING = 1u << 6;  // warning 7

// PAGE_NAME_X lies below 100, so DrawParamCell also draws the row's separator lines with this
// text.
void RowText(HDC dc, int row, const CString& text) {
    DrawParamCell(dc, PAGE_NAME_X, row, PAGE_TEXT_HEIGHT, text, MAINT_TEXT_RIGHT);
}

}  // namespace

void DrawMaintenanceRows(HDC dc, CZTDevice& dev, const UserSession& session, int subPage, uint8_t calibProgress) {
    if (!dc)
        return;
    PaintNestingScope nesting;
    const DeviceSnapshot shown = dev.Snapshot();
    const int kind = shown.deviceClass;
    const unsigned pid = shown.pid;
    const bool panel = IsPanelDevice(dev);
    const bool bar = IsBarOrExBar(pid);
    const int level = session.CurrentUserLevel.load();
    const int32_t state = shown.devState;
    switch (subPage) {
    case 1:
        RowText(dc, 0, TIDStringLang(TID_DISCONNECT_DEVICE));
        RowText(dc, 1, TIDStringLang(TID_CLEAR_ACTION_LOG));
        RowText(dc, 2, TIDStringLang(TID_CLEAR_DATA_LOG));
        RowText(dc, 3, TIDStringLang(TID_WEB_VOLTAGE_PEAK_RESET));
        RowText(dc, 4, TIDStringLang(TID_RESTORE_FACTORY_SETTINGS));
        if (panel) {
            // The level is compared as a number, so the text appears from level 3 up. A lost or
            // restarted bar does not get it.
            RowText(dc, 5, TIDStringLang(TID_SCAN_EXT_BOXES));
        } else if (bar && state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED && level > 2) {
            RowText(dc, 5, TIDStringLang(TID_CALIBRATE_BAR));
            const uint32_t warnings = shown.warningMask;
            CString calibration;
            // A running calibration hides the request for one: with a mask of 96 both bits are set
            // and the progress is shown. A progress of 40 is written as (40%) after the text.
            if (warnings & WARNING_CALIBRATION_RUNNING)
                calibration.Format(L"%s (%u%%)...", TIDStringLang(TID_CALIBRATION_IN_PROGRESS).GetString(),
                                   static_cast<unsigned>(calibProgress));
            else if (warnings & WARNING_CALIBRATE_BAR)
                calibration = TIDStringLangUpper(TID_CALIBRATION_REQUIRED);
            if (!calibration.IsEmpty())
                DrawParamCell(dc, MAINT_STATE_X, 5, PAGE_TEXT_HEIGHT, calibration, PAGE_LOG_RIGHT);
        }
        break;
    case 2:
        RowText(dc, 0, TIDStringLang(TID_REBOOT_DEVICE));
        RowText(dc, 1, TIDStringLang(TID_UPDATE_FIRMWARE));
        // These rows start at level 6 and the version row below at level 5. A row that is left out
        // keeps its place empty; the rows after it do not move up.
        if ((kind == DEVCLASS_SENSOR || bar) && level > 5)
            RowText(dc, 2, TIDStringDefaultUpper(TID_ENG));
        if (level > 5)
            RowText(dc, 3, TIDStringDefaultUpper(TID_RESET_SYSID));
        if (panel && level > 4)
            RowText(dc, 4, L"Reread Version");
        break;
    case 3:
        // For a device other than the panel this sub-page stays empty.
        if (panel) {
            RowText(dc, 0, L"Save HMI settings");
            RowText(dc, 1, L"Restore HMI settings");
        }
        break;
    default:
        break;
    }
}
