// The device screen's page drawing: the status header, the content of the
// selected tab, and the bar graphs and trend charts of the Graphics tab. The
// pieces are functions of their inputs (devicescreen/pagecontent.h); this
// file hands them the screen's state and the shared pictures.
#include <map>

#include "core/logs.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "devicescreen/infosettingsdlg.h"
#include "devicescreen/pagecontent.h"
#include "widgets/paint_nesting.h"

namespace {

// Draws the whole device page: first the status header, then the content of the selected tab.
// DrawPage copies the screen's flags and settings into plain structures and hands them, with the
// shared pictures, to the page functions, which know nothing of the dialog. For a sensor, the
// Graphics tab goes through DrawSegmentGraph, which keeps the last good values per device for the
// times when a fresh copy cannot be taken. The remaining methods pass their arguments on to the
// matching page function.
PageHeaderPictures HeaderPictures(const DeviceScreenPictures& pictures) {
    PageHeaderPictures p;
    p.homeYellow = pictures.DevPictures[DEVPIC_HOME_YELLOW];
    p.homeRed = pictures.DevPictures[DEVPIC_HOME_RED];
    p.tile49[TILE_BLUE] = pictures.DevPictures[DEVPIC_TILE49_BLUE_RUN];
    p.tile49[TILE_GREEN] = pictures.DevPictures[DEVPIC_TILE49_GREEN_STANDBY];
    p.tile49[TILE_YELLOW] = pictures.DevPictures[DEVPIC_TILE49_YELLOW];
    p.tile49[TILE_RED] = pictures.DevPictures[DEVPIC_TILE49_RED];
    p.tile94[TILE_BLUE] = pictures.DevPictures[DEVPIC_TILE94_BLUE_RUN];
    p.tile94[TILE_GREEN] = pictures.DevPictures[DEVPIC_TILE94_GREEN_STANDBY];
    p.tile94[TILE_YELLOW] = pictures.DevPictures[DEVPIC_TILE94_YELLOW];
    p.tile94[TILE_RED] = pictures.DevPictures[DEVPIC_TILE94_RED];
    p.iconEnvironment = pictures.DevPictures[DEVPIC_ICON_ENVIRONMENT];
    p.iconCharger = pictures.DevPictures[DEVPIC_ICON_CHARGER];
    p.iconNeutraliser = pictures.DevPictures[DEVPIC_ICON_NEUTRALISER];
    p.iconSensor = pictures.DevPictures[DEVPIC_ICON_SENSOR];
    p.iconPerfDetect = pictures.DevPictures[DEVPIC_ICON_PERF_DETECT];
    p.disconnected = pictures.DevPictures[DEVPIC_BUTTON_DISCONNECTED];
    p.standbyBlue = pictures.DevPictures[DEVPIC_BUTTON_STANDBY_BLUE];
    p.standbyGreen = pictures.DevPictures[DEVPIC_BUTTON_STANDBY_GREEN];
    p.runBlue = pictures.DevPictures[DEVPIC_BUTTON_RUN_BLUE];
    p.runGreen = pictures.DevPictures[DEVPIC_BUTTON_RUN_GREEN];
    p.iconError = pictures.DevPictures[DEVPIC_ICON_ERROR];
    p.iconWarning = pictures.DevPictures[DEVPIC_ICON_WARNING];
    return p;
}

// A picture that is not available is left out, and the graph or chart is still drawn without its
// background.
void DrawChartPicture(DeviceScreenPictures& pictures, HDC dc, DevPicture which) {
    if (CMemBmp* picture = pictures.ChartPicture(which))
        picture->DrawTransp2(dc, 25, 150);
}

// The last consistent copy of each sensor's values, drawn when a copy could
// not be taken in time (user-interface thread only).
std::map<const CZTDevice*, SegmentValues>& LastSegmentCopies() {
    // Keyed by the device's address and kept for the life of the program, so a sensor's last
    // values are still there when its screen is opened again. There is no lock, which is why
    // access must stay on the one thread.
    static std::map<const CZTDevice*, SegmentValues> copies;
    return copies;
}

}  // namespace

void CInfoSettingsDlg::DrawPage(HDC dc) {
    if (!m_pDevice || !dc)
        return;
    PaintNestingScope nesting;
    CZTDevice& dev = *m_pDevice;
    // The class is read once for the choice of tab content; DrawPageHeader takes its own snapshot.
    const int kind = dev.Snapshot().deviceClass;

    PageHeaderState header;
    header.mainAlarm = m_bMainAlarm != 0;
    header.mainWarning = m_bMainWarning != 0;
    header.otherAlarm = m_bOtherAlarm != 0;
    header.otherWarning = m_bOtherWarning != 0;
    header.tab = m_nTab;
    header.page = m_nPage;
    header.pageCount = m_nPageCount;
    header.swapStandbyRunColors = m_PanelSettings.SwapStandbyRunColors.load() != 0;
    DrawPageHeader(dc, dev, header, HeaderPictures(m_Pictures));

    switch (m_nTab) {
    case TAB_INFORMATION: {
        // The array starts out null, and a row for which RowRecord gives no record stays empty in
        // DrawInfoRows.
        const ParamRecord* rows[PAGE_ROWS] = {};
        for (int row = 0; row < PAGE_ROWS; ++row)
            rows[row] = RowRecord(row);
        DrawInfoRows(dc, dev, rows);
        break;
    }
    case TAB_GRAPHICS:
        // The background picture is drawn before the graph, so that bars and curves lie on top of
        // it. The panel and the backplane get the column picture without a graph; a class not
        // named here gets the picture without columns.
        if (IsPanelClass(kind) || kind == DEVCLASS_BACKPLANE) {
            DrawChartPicture(m_Pictures, dc, DEVPIC_GRAPHICS_COLUMNS);
        } else if (kind == DEVCLASS_SENSOR) {
            DrawChartPicture(m_Pictures, dc, DEVPIC_GRAPHICS_COLUMNS);
            DrawSegmentGraph(dc);
        } else if (kind == DEVCLASS_CHARGER || kind == DEVCLASS_NEUTRALISER) {
            DrawChartPicture(m_Pictures, dc, DEVPIC_GRAPHICS_COLUMNS);
            DrawTrendChart(dc);
        } else {
            DrawChartPicture(m_Pictures, dc, DEVPIC_GRAPHICS_NO_COLUMNS);
        }
        break;
    case TAB_ACTION_LOG:
        // The panel shows the system log in place of a device log. That pointer may be null, in
        // which case DrawLogRows draws nothing.
        DrawLogRows(dc, IsPanelClass(kind) ? TheLogState().SystemLog.load() : &dev.ActionLog());
        break;
    case TAB_DATA_LOG:
        // For the panel this tab stays blank below the header.
        if (!IsPanelClass(kind))
            DrawLogRows(dc, &dev.DataLog());
        break;
    case TAB_MAINTENANCE:
        DrawMaintenanceRows(dc, dev, m_UserSession, m_nPage, m_nCalibProgress);
        break;
    default:
        break;
    }
    // Comes after the last drawing call of the page. DrawSegmentGraph makes the same call itself,
    // so on a sensor's Graphics tab it runs twice.
    CMemBmp::DeleteTempMap();
}

void CInfoSettingsDlg::DrawParamText(HDC dc, int x, int row, int height, const CString& text) {
    // The right edge follows from the column: a name at x 20 is cut at 325, leaving 305 pixels,
    // while a text at x 330 or beyond is cut at 730.
    DrawParamCell(dc, x, row, height, text, x < PAGE_VALUE_X ? PAGE_NAME_RIGHT : PAGE_ROW_RIGHT);
}

void CInfoSettingsDlg::DrawLogLineText(HDC dc, int line, int height, const CString& text, COLORREF colour) {
    DrawLogLine(dc, line, height, text, colour);
}

void CInfoSettingsDlg::DrawSegmentGraph(HDC dc) {
    if (!m_pDevice)
        return;
    PaintNestingScope nesting;
    // The map creates a zeroed entry the first time a device is drawn, so a time-out on that first
    // try shows zeros. The reference lets CopySegmentValues write straight into the kept copy.
    SegmentValues& copy = LastSegmentCopies()[m_pDevice];
    CopySegmentValues(*m_pDevice, copy);  // on a time-out the last good copy stays
    DrawSegmentBars(dc, *m_pDevice, copy, m_bChartHold != 0,
                    BarPictures{m_Pictures.DevPictures[DEVPIC_BAR_BACK], m_Pictures.DevPictures[DEVPIC_BAR_TOP],
                                m_Pictures.DevPictures[DEVPIC_BAR_TOP_GRAY]});
    CMemBmp::DeleteTempMap();
    // Skipped while the control has no window. Invalidate just marks the area for painting, so its
    // repaint follows later and does not interrupt this drawing.
    if (m_btnGraphicsArea.GetSafeHwnd())
        m_btnGraphicsArea.Invalidate(TRUE);
}

void CInfoSettingsDlg::DrawTrendChart(HDC dc) {
    if (!m_pDevice)
        return;
    PaintNestingScope nesting;
    // Unlike the segment graph, the trend keeps no copy of its data here; DrawTrend gets the
    // device itself and the hold flag.
    DrawTrend(dc, *m_pDevice, m_bChartHold != 0);
    if (m_btnGraphicsArea.GetSafeHwnd())
        m_btnGraphicsArea.Invalidate(TRUE);
}

// While chart labels are being kept apart, the value label may be moved or left out, so a caller
// cannot count on its exact place.
void CInfoSettingsDlg::DrawGraphLine(HDC dc, uint8_t column, int scale, int a, int b, uint16_t labelType,
                                     COLORREF colour, int penStyle) {
    DrawGraphSegment(dc, column, scale, a, b, labelType, colour, penStyle);
}

void CInfoSettingsDlg::DrawGraphLine0_100(HDC dc, uint8_t column, int scale, int a, int b, COLORREF colour,
                                          int penStyle) {
    DrawGraphSegment0_100(dc, column, scale, a, b, colour, penStyle);
}

void CInfoSettingsDlg::DrawGraphSensorBarLine(HDC dc, int x, int scale, int v, COLORREF colour, int penStyle) {
    DrawSensorBarMark(dc, x, scale, v, colour, penStyle);
}

void CInfoSettingsDlg::DrawLegendaLine(HDC dc, int x, COLORREF colour, int penStyle) {
    DrawLegendSample(dc, x, colour, penStyle);
}
