// The contents of the device screen's pages as functions of their inputs:
// the texts of one Information row, the rows, log and maintenance pages, the
// status header, the segment bar graph and the trend chart. The screen's
// DrawPage (devicescreen/pagedraw.cpp) calls them with its own state; tests
// call them with fixture devices.
//
// Threads: user-interface thread only. The shown device's fields are read
// through its atomics and its records' values through their loads; the
// sensor values through a copy taken under the device's sensor lock
// (CopySegmentValues), the snapshot ring through one taken under its
// snapshot lock (CZTDevice::CopySnapshotRing).
#pragma once

#include <cstdint>

#include "device/devicemeasured.h"
#include "platform/cstring.h"
#include "platform/ui/gdi.h"

class CMemBmp;
class CLogBase;
class CZTDevice;
struct ParamRecord;
struct UserSession;

// ---- geometry shared by the page functions ----------------------------------------------
constexpr int PAGE_TEXT_HEIGHT = 20;
constexpr int PAGE_ROW_TOP = 137;   // first separator line of the rows
constexpr int PAGE_ROW_PITCH = 55;  // Information and Maintenance rows
constexpr int PAGE_NAME_X = 20;
constexpr int PAGE_VALUE_X = 330;
constexpr int PAGE_MIN_X = 410;
constexpr int PAGE_MAX_X = 490;
// Right edge of the texts of a row: the edit and action keys start at 735
// and 335.
constexpr int PAGE_ROW_RIGHT = 730;
constexpr int PAGE_NAME_RIGHT = 325;
constexpr int PAGE_LOG_RIGHT = 780;
constexpr int PAGE_LOG_LINES = 10;

constexpr COLORREF PAGE_WHITE = 0x00FFFFFF;
constexpr COLORREF PAGE_LINE_TOP = 0x00B99D7F;  // the two lines above row 0
constexpr COLORREF PAGE_LINE_ROW = 0x00B47F40;  // the line under each row

// ---- texts ------------------------------------------------------------------------------------
// The text cut so that, drawn at the height (normal weight), it is at most
// maxWidth pixels wide; a cut text ends in "...". Measured with the font the
// shadowed text calls use.
CString FitText(HDC dc, const CString& text, int height, int maxWidth);
// Width in pixels of the text at the height (normal weight).
int TextWidth(HDC dc, const CString& text, int height);

// One text cell of a six-row page: the text (cut at `right`) at
// (x, 137 + 55 row + height); for x below 100 also the row's lines.
void DrawParamCell(HDC dc, int x, int row, int height, const CString& text, int right);
// One line of a ten-line log page (text cut at x 780), with its separators.
void DrawLogLine(HDC dc, int line, int height, const CString& text, COLORREF colour);

// ---- Information rows --------------------------------------------------------------------------
struct ParamRowTexts {
    CString name;
    CString value;
    CString minimum;
    CString maximum;
};
// The texts of one listed record of the device, composed by the page's
// rules; false when the row stays empty (no parameters, TYPE 0, or an empty
// name). Called under the device's ParamLock where a reply may store into
// the records meanwhile.
bool ComposeParamRow(CZTDevice& dev, const ParamRecord& rec, ParamRowTexts& out);
// The six rows of an Information page; a null record leaves its row empty.
constexpr int PAGE_ROWS = 6;
void DrawInfoRows(HDC dc, CZTDevice& dev, const ParamRecord* const (&rows)[PAGE_ROWS]);

// The panel's own address (the Information row of QID 36): the first IPv4
// address of an interface that is up, from a non-blocking interface query
// (no name resolution) kept for 100 ms, so a repaint reads the cache; the
// screen's timer may refresh it ahead (RefreshPanelAddress). False while no
// interface has an address.
void RefreshPanelAddress();
bool CachedPanelAddress(CString& out);

// ---- log and maintenance pages ---------------------------------------------------------------
// The ten ring lines of the log, newest first; a null log draws nothing.
void DrawLogRows(HDC dc, const CLogBase* log);
// The row texts of maintenance sub-page 1, 2 or 3 for the device.
void DrawMaintenanceRows(HDC dc, CZTDevice& dev, const UserSession& session, int subPage, uint8_t calibProgress);

// ---- header -----------------------------------------------------------------------------------
struct PageHeaderState {
    bool mainAlarm = false;
    bool mainWarning = false;
    bool otherAlarm = false;
    bool otherWarning = false;
    int tab = 0;
    int page = 1;
    int pageCount = 1;
    bool swapStandbyRunColors = false;  // the SwapStandbyRunColors setting
};
// The pictures the header draws (null: not drawn).
struct PageHeaderPictures {
    CMemBmp* homeYellow = nullptr;
    CMemBmp* homeRed = nullptr;
    CMemBmp* tile49[4] = {};  // blue, green, yellow, red
    CMemBmp* tile94[4] = {};
    CMemBmp* iconEnvironment = nullptr;
    CMemBmp* iconCharger = nullptr;
    CMemBmp* iconNeutraliser = nullptr;
    CMemBmp* iconSensor = nullptr;
    CMemBmp* iconPerfDetect = nullptr;
    CMemBmp* disconnected = nullptr;
    CMemBmp* standbyBlue = nullptr;
    CMemBmp* standbyGreen = nullptr;
    CMemBmp* runBlue = nullptr;
    CMemBmp* runGreen = nullptr;
    CMemBmp* iconError = nullptr;
    CMemBmp* iconWarning = nullptr;
};
enum PageTile : int { TILE_BLUE = 0, TILE_GREEN = 1, TILE_YELLOW = 2, TILE_RED = 3 };
void DrawPageHeader(HDC dc, CZTDevice& dev, const PageHeaderState& state, const PageHeaderPictures& pictures);

// ---- graphs -----------------------------------------------------------------------------------
constexpr int SEGMENT_ENTRIES = SENSOR_VALUE_COUNT;  // 16 segments and the average
struct SegmentValues {
    int32_t value[SEGMENT_ENTRIES] = {};
    int32_t max[SEGMENT_ENTRIES] = {};
    int32_t min[SEGMENT_ENTRIES] = {};
};
// A consistent copy of the sensor's values: taken under the device's sensor
// lock, waiting at most 50 ms (in 5 ms steps) while the poll thread stores a
// reply. False when the wait ran out; out is then left as it was.
bool CopySegmentValues(CZTDevice& dev, SegmentValues& out);

struct BarPictures {
    CMemBmp* back = nullptr;     // PROGRESS3_BAR_BACK_35x260
    CMemBmp* top = nullptr;      // PROGRESS3_BAR_TOP_35x260
    CMemBmp* topGray = nullptr;  // PROGRESS3_BAR_TOP_GRAY_35x260
};
// Full scale of the segment graph from the extremes of the drawn columns.
int SegmentFullScale(int32_t lo, int32_t hi);
void DrawSegmentBars(HDC dc, CZTDevice& dev, const SegmentValues& values, bool hold, const BarPictures& pictures);

// The signed scale (full scale S: +S at y 172, 0 at 286, -S at 400) and the
// 0-100 scale (S at 172, 0 at 400); a full scale of 0 or less maps to the
// zero line.
int SignedScaleY(int64_t v, int scale);
int PercentScaleY(int64_t v, int scale);
// The line functions of the graphs.
void DrawGraphSegment(HDC dc, uint8_t column, int scale, int a, int b, uint16_t labelType, COLORREF colour,
                      int penStyle);
void DrawGraphSegment0_100(HDC dc, uint8_t column, int scale, int a, int b, COLORREF colour, int penStyle);
// While a chart's labels are kept apart (between Begin and End, on the
// drawing thread), DrawGraphSegment moves a value label that would lie on an
// earlier label or a reserved one (the axis labels) one line up, or one or
// two lines down, and leaves it out when all are taken.
void BeginChartLabels();
void ReserveChartLabel(const RECT& r);
void EndChartLabels();
void DrawSensorBarMark(HDC dc, int x, int scale, int v, COLORREF colour, int penStyle);
void DrawLegendSample(HDC dc, int x, COLORREF colour, int penStyle);
// Voltage and current full scales of the trend chart from their peaks.
int TrendVoltageScale(int peak);
int TrendCurrentScale(int peak);
void DrawTrend(HDC dc, CZTDevice& dev, bool hold);
