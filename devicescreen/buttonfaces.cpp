// The key faces of the device screen, painted into the button layer by tab,
// user level, device kind and run state, and the small text tables of the
// page drawing.
#include <algorithm>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/textids.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "widgets/facepainter.h"
#include "widgets/paint_nesting.h"
#include "core/productid.h"
#include "core/languages.h"

// Paints key faces into the bitmaps of the key layer and turns stored codes into display text.
// DrawButtons lays the skin back on each place of the layer and has DrawKeyFaces paint that place.
// DrawKeyFaces weighs a device snapshot against the session's user level, the panel settings, the
// program's run state and the screen's tab and page. It then draws either through Face at given
// coordinates or through DrawLayoutBitmap by layout row, and asks MaintenanceFace about each
// maintenance row.
const EnumTextEntry OnOffTextTable[ONOFF_TEXT_ROWS] = {{0, TID_OFF}, {1, TID_ON}};
const EnumTextEntry YesNoTextTable[YESNO_TEXT_ROWS] = {{0, TID_NO}, {1, TID_YES}};
const EnumTextEntry DateFormatTextTable[DATEFORMAT_TEXT_ROWS] = {
    {0, TID_DD_MM_YYYY}, {1, TID_YYYY_MM_DD}, {2, TID_DD_MM_YYYY_DOTS}};
const EnumTextEntry CountryTextTable[COUNTRY_TEXT_ROWS] = {{0, TID_NETHERLANDS}, {1, TID_USA}, {2, TID_NETHERLANDS_V2}};

// The result is set to UNKNOWN before the search, so a null table or a value without a row leaves
// that text. With DateFormatTextTable, 2 gives the text of TID_DD_MM_YYYY_DOTS and 3 gives
// UNKNOWN. The count is the loop's only bound and must not exceed the table's rows.
void CInfoSettingsDlg::LookupEnumText(int value, const EnumTextEntry* table, int count, CString* out) {
    if (!out)
        return;
    *out = L"UNKNOWN";
    if (!table)
        return;
    for (int i = 0; i < count; ++i) {
        if (table[i].value != value)
            continue;
        // A matching row with text id 0 keeps UNKNOWN and still ends the search, so a later row
        // with the same value is not reached.
        if (table[i].tid != 0)
            *out = LoadTIDString(static_cast<WORD>(table[i].tid), 0, 0);
        return;
    }
}

// Either output may be null when the caller wants one name only; a code FindLanguage doesn't know
// gives UNKNOWN in both.
void CInfoSettingsDlg::LookupLanguageText(int value, CString* english, CString* native) {
    const Language* language = FindLanguage(value);
    if (english)
        *english = language ? language->english : L"UNKNOWN";
    if (native)
        *native = language ? language->native : L"UNKNOWN";
}

namespace {

constexpr uint8_t STATUS_STANDBY = 0x01;
// OnStandbyRun tests this same bit to choose the mode it switches to, so the face drawn and the
// key's action depend on the same value.
constexpr uint8_t STATUS_RUN = 0x02;

// The coordinates are those of the whole page, the same for whichever place's DC is passed.
void Face(const DeviceScreenPictures& pictures, HDC dc, DevPicture picture, int x, int y) {
    CFacePainter::Keyed(dc, pictures.DevPictures[picture], x, y);
}

// Which maintenance row r (0..5) of a sub-page shows its key face.
bool MaintenanceFace(const CZTDevice& d, int level, int page, int r, bool stickPresent) {
    // One snapshot per call keeps kind, state and product id consistent within a row's decision.
    // The level passed in is the raw user level, without the raising of 0 to 2 that the run keys
    // use.
    const DeviceSnapshot shown = d.Snapshot();
    const int kind = shown.deviceClass;
    const int state = shown.devState;
    const uint8_t pid = shown.pid;
    const bool panel = IsPanelClass(kind);
    const bool bar = IsBarOrExBar(pid);
    if (page == MAINTENANCE_PAGE_DEVICE) {
        switch (r) {
        case 0:
            return !panel && kind != DEVCLASS_ANALOG_DEVICE && state == DEVSTATE_LOST;
        case 1:
            return !panel;
        case 2:
        case 3:
            return !panel && kind != DEVCLASS_BACKPLANE && kind != DEVCLASS_ANALOG_DEVICE;
        case 4:
            return (shown.options & DEVICE_OPTION_FACTORY_RESTORE) != 0;
        case 5:
            // A panel shows this row at any level; a bar needs level 3 or higher and a state that
            // is neither lost nor restarted.
            return panel || (bar && state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED && level > 2);
        default:
            return false;
        }
    }
    // Rows 1 and 5 have no case here and stay without a face. A panel at level 5 shows row 4
    // alone; row 3 joins it from level 6.
    if (page == MAINTENANCE_PAGE_SERVICE) {
        switch (r) {
        case 0:
            return !panel;
        case 2:
            return (kind == DEVCLASS_SENSOR || bar) && level > 5;
        case 3:
            return level > 5;
        case 4:
            return panel && level > 4;
        default:
            return false;
        }
    }
    if (page == MAINTENANCE_PAGE_BACKUP)
        return panel && stickPresent && (r == 0 || r == 1);
    return false;
}

}  // namespace

// Without the layer, the skin or a device it returns before drawing, and the layer keeps its
// former faces.
void CInfoSettingsDlg::DrawButtons() {
    const CKeyLayer* keys = m_Pictures.DevKeyLayer;
    if (!keys || !m_Pictures.DevSkin || !m_pDevice)
        return;
    PaintNestingScope nesting;
    // Each place of the layer gets its skin back, then the faces (the ones
    // of other places fall outside its bitmap).
    for (int i = 0; i < keys->Count(); ++i) {
        const HDC dc = keys->DC(i);
        // The skin must go first: it wipes the faces of the previous state, which the keyed faces
        // drawn next would not cover fully.
        m_Pictures.DevSkin->Draw(dc, keys->Place(i));
        DrawKeyFaces(dc);
    }
    CMemBmp::DeleteTempMap();
}

void CInfoSettingsDlg::DrawKeyFaces(HDC dc) {
    if (!m_pDevice)
        return;
    const CZTDevice& d = *m_pDevice;
    const DeviceSnapshot shown = d.Snapshot();
    const int kind = shown.deviceClass;
    const bool panel = IsPanelClass(kind);
    const int userLevel = m_UserSession.CurrentUserLevel.load();
    // Level 0 counts as 2 for the grey test only. With StdbyRunUsrLvl at 3, levels 0 to 2 get grey
    // run keys; with it at 2, level 0 gets live ones.
    const int level = userLevel == 0 ? 2 : userLevel;
    const uint8_t status = shown.status;
    const int state = shown.devState;
    const bool inMode = (status & (STATUS_STANDBY | STATUS_RUN)) != 0;
    const bool fieldbus = FieldbusHasControl(&d);
    const bool grey = level < m_PanelSettings.StdbyRunUsrLvl.load();

    // The faces of the tabs, the selected one apart.
    CMemBmp* const* pictures = m_Pictures.DevPictures;
    // The tabs are drawn only when all four pictures are there, so a partly loaded set gives no
    // tab faces.
    if (pictures[DEVPIC_TAB_SELECTED_125] && pictures[DEVPIC_TAB_UNSELECTED_125] && pictures[DEVPIC_TAB_SELECTED_100] &&
        pictures[DEVPIC_TAB_UNSELECTED_100]) {
        for (int t = 0; t < DEVICE_SCREEN_TABS; ++t) {
            const bool selected = t == m_nTab;
            const DevPicture face = t == TAB_GRAPHICS
                                        ? (selected ? DEVPIC_TAB_SELECTED_100 : DEVPIC_TAB_UNSELECTED_100)
                                        : (selected ? DEVPIC_TAB_SELECTED_125 : DEVPIC_TAB_UNSELECTED_125);
            // The tab number is added to ROW_TAB_INFO, so the layout's tab rows must stay in the
            // order of the tab numbers.
            Face(m_Pictures, dc, face, DeviceLayout[ROW_TAB_INFO + t].x, 12);
        }
    }

    // The user level's picture.
    const DevPicture levelIcon = userLevel <= 2   ? DEVPIC_ICON_BASIC_USER
                                 : userLevel == 3 ? DEVPIC_ICON_ADVANCED_USER
                                 : userLevel == 4 ? DEVPIC_ICON_EXPERT_USER
                                                  : DEVPIC_ICON_SERVICE_USER;
    Face(m_Pictures, dc, levelIcon, panel ? 400 : 450, 82);

    // Run and Standby: on the System screen by the global run state, on a
    // device screen by the device's mode (a main unit's from the service
    // levels on); grey below the level StdbyRunUsrLvl asks, none while the
    // fieldbus has control.
    if (panel) {
        // The level test comes before the fieldbus test, so a user below the level sees both grey
        // faces even under fieldbus control.
        if (grey) {
            Face(m_Pictures, dc, DEVPIC_BUTTON_STANDBY_GRAY, 457, 82);
            Face(m_Pictures, dc, DEVPIC_BUTTON_RUN_GRAY, 512, 82);
        } else if (!fieldbus) {
            // The state already in force is the grey one: after RunCommand(1) Run is grey and
            // Standby live. OnStandbyRun sets the individual state, which offers both.
            switch (m_Program.Run.GlobalRunState.load()) {
            case GLOBAL_RUN_ALL_STANDBY:
                Face(m_Pictures, dc, DEVPIC_BUTTON_STANDBY_GRAY, 457, 82);
                DrawLayoutBitmap(dc, ROW_RUN, TRUE);
                break;
            case GLOBAL_RUN_INDIVIDUAL:
                DrawLayoutBitmap(dc, ROW_STANDBY, TRUE);
                DrawLayoutBitmap(dc, ROW_RUN, TRUE);
                break;
            case GLOBAL_RUN_ALL_RUN:
                DrawLayoutBitmap(dc, ROW_STANDBY, TRUE);
                Face(m_Pictures, dc, DEVPIC_BUTTON_RUN_GRAY, 512, 82);
                break;
            default:
                break;
            }
        }
    } else if (inMode && (kind != DEVCLASS_BACKPLANE || userLevel > 4)) {
        // The face names the mode the key leads to, so a running device shows Standby. If both
        // status bits are set, the device counts as running.
        const bool running = (status & STATUS_RUN) != 0;
        if (grey)
            Face(m_Pictures, dc, running ? DEVPIC_BUTTON_STANDBY_GRAY : DEVPIC_BUTTON_RUN_GRAY, 512, 82);
        else if (!fieldbus)
            Face(m_Pictures, dc, running ? DEVPIC_BUTTON_STANDBY : DEVPIC_BUTTON_RUN, 512, 82);
    }

    // Settings, and in settings mode the edit key of every row the user may
    // write.
    if (panel || inMode) {
        if (m_nTab == TAB_INFORMATION) {
            if (!m_bSettingsMode) {
                DrawLayoutBitmap(dc, ROW_SETTINGS, TRUE);
            } else {
                DrawLayoutBitmap(dc, ROW_SETTINGS_INFO_FACE, TRUE);
                // Levels 0 and 1 are raised to 2, so they get edit faces on writable rows whose
                // USER_EDIT is at most 2.
                const int editLevel = std::max(userLevel, 2);
                for (int i = 0; i < ROWS_PER_PAGE; ++i) {
                    const ParamRecord* r = RowRecord(i);
                    if (r && r->TYPE != 0 && (r->RD_WR & PARAM_RDWR_WRITE) &&
                        static_cast<int>(r->USER_EDIT) <= editLevel)
                        DrawLayoutBitmap(dc, ROW_EDIT0 + i, TRUE);
                }
            }
        } else if (m_nTab == TAB_GRAPHICS && kind == DEVCLASS_SENSOR) {
            // On this tab the key leads ToggleSettings to the segment picker, not to settings
            // mode, so no edit faces go with it.
            DrawLayoutBitmap(dc, ROW_SETTINGS, TRUE);
        }
    }

    // The maintenance actions the user level and the device allow.
    if (m_nTab == TAB_MAINTENANCE)
        for (int r = 0; r < ROWS_PER_PAGE; ++r)
            if (MaintenanceFace(d, userLevel, m_nPage, r, m_bBackupDiskPresent != 0))
                DrawLayoutBitmap(dc, ROW_ACTION0 + r, TRUE);

    // The page keys, when the tab has more than one page.
    if ((m_nTab == TAB_INFORMATION || m_nTab == TAB_MAINTENANCE) &&
        (inMode || state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED) && m_nPageCount > 1) {
        // Pages count from 1 here, with the same limits as OnPrevPage and OnNextPage: page 1 of 3
        // shows the number and Next, page 3 Previous and the number.
        if (m_nPage > 1)
            DrawLayoutBitmap(dc, ROW_PREV_PAGE, TRUE);
        DrawLayoutBitmap(dc, ROW_PAGE_NR, TRUE);
        if (m_nPage < m_nPageCount)
            DrawLayoutBitmap(dc, ROW_NEXT_PAGE, TRUE);
    }
}
