/*
 * Builds the row tables and layouts of the device-mode popups and applies the rules that hide or
 * disable single rows. A layout points at its row table, the constructor hands the layout to the
 * base by reference, and the row index then links table, button and radio face, while the row's
 * code links it to m_nValue. Pickers with rules call the base PlaceControls first and then adjust
 * rows through DropRow, EnableRow or NumberRows. m_nShownRows is shared between those rules and
 * DrawFace, which paints no face beyond it. Inputs such as m_pDevice, m_pFavorites or the
 * test-mode flag have to be set before the popup opens, because the rules read them while it is
 * being set up.
 */
#include "popups/devicemodepickers.h"

#include "core/catalog.h"
#include "core/productid.h"
#include "core/settings.h"
#include "device/devicesnapshot.h"
#include "device/globals.h"
#include "device/ztdevice.h"
#include "core/textids.h"

namespace {

// Takes the array by reference, so the count follows the table when a row is added; passing a
// plain pointer does not compile.
template <int N> constexpr int Count(const ChoiceRow (&)[N]) {
    return N;
}

const ChoiceRow kDeviceFunctionRows[] = {{1252, L"", TID_CHARGING, 0},
                                         {1253, L"", TID_NEUTRALISATION, 1},
                                         {1224, L"", TID_PERF_DETECTOR, 2},
                                         {1255, L"", TID_MEASURING, 3}};
const ChoiceRow kRegionRows[] = {{1182, L" ", TID_NETHERLANDS, 0}, {1183, L" ", TID_USA, 1}};
const ChoiceRow kSpeedModeRows[] = {
    {1184, L"", TID_SPEED, 0}, {1185, L"", TID_HYBRID, 1}, {1186, L"", TID_DISTANCE, 2}};
// Output1 to Output6 and Pos1 to Pos6: the text followed by the digit (PlaceControls).
const ChoiceRow kOutputRows[] = {{1191, L"", TID_NONE, 0}, {1192, L"", 0, 1}, {1193, L"", 0, 2}, {1194, L"", 0, 3},
                                 {1195, L"", 0, 4},        {1196, L"", 0, 5}, {1197, L"", 0, 6}};
// The codes equal the row indexes here, which lets CPositionDlg use one k for both the row and the
// Favorites slot.
const ChoiceRow kPositionRows[] = {{1138, L"", TID_NONE, 0}, {1139, L"", 0, 1}, {1140, L"", 0, 2}, {1141, L"", 0, 3},
                                   {1142, L"", 0, 4},        {1143, L"", 0, 5}, {1144, L"", 0, 6}};
const ChoiceRow kGeneratorModelRows[] = {{1271, L"KR4 30kV Neg", 0, 0},
                                         {1272, L"KR4 30kV Pos", 0, 1},
                                         {1273, L"KR4 60kV Neg", 0, 2},
                                         {1274, L"KR4 60kV Pos", 0, 3}};
const ChoiceRow kOeOcModeRows[] = {{1189, L"", TID_OE_MODE, 0}, {1190, L"", TID_OC_MODE, 1}};
// TestMode has to stay last: DrawFace paints a leading run of rows, so only rows at the end can be
// dropped.
const ChoiceRow kControlModeRows[] = {{1145, L"", TID_FIXED, 0},
                                      {1146, L"", TID_AUTOTUNE, 1},
                                      {1147, L"", TID_MANUAL, 2},
                                      {1148, L"", TID_CLFB, 3},
                                      {1213, L"", TID_TESTMODE, 4}};
// CLFB has code 2 here but code 3 in the control-mode table, although both rows use control id
// 1148. It stands last so that it can be dropped.
const ChoiceRow kRegulationModeRows[] = {
    {1204, L"", TID_VC_MODE, 0}, {1205, L"", TID_CC_MODE, 1}, {1148, L"", TID_CLFB, 2}};
const ChoiceRow kInterfaceRows[] = {{1187, L"", TID_SERIAL, 0}, {1188, L"", TID_ANALOG_IO, 1}};
// The codes skip from 1 to 4, so a code is not a row index: m_nValue 4 marks the third row, while
// 2 or 3 marks none.
const ChoiceRow kRunSourceRows[] = {
    {1154, L" ", TID_CONTINUOUS, 0}, {1155, L" ", TID_REMOTE, 1}, {1156, L" ", TID_FIELDBUS, 4}};

// template, W, H, close x, y, row x, picture x, title wrap, rows
const ChoicePickerLayout kDeviceFunction{
    171, 300, 302, 230, 18, 25, 25, 24, kDeviceFunctionRows, Count(kDeviceFunctionRows)};
// Heights follow 50 * rows + 102, so two rows give 202, three 252, four 302 and seven 452. Adding
// a row to a table needs the height raised by 50 too.
const ChoicePickerLayout kRegion{159, 300, 202, 245, 18, 25, 25, 24, kRegionRows, Count(kRegionRows)};
const ChoicePickerLayout kSpeedMode{160, 300, 252, 245, 18, 25, 25, 24, kSpeedModeRows, Count(kSpeedModeRows)};
const ChoicePickerLayout kOutput{163, 300, 452, 245, 18, 25, 25, 24, kOutputRows, Count(kOutputRows)};
const ChoicePickerLayout kPosition{152, 330, 452, 275, 18, 40, 40, 24, kPositionRows, Count(kPositionRows)};
const ChoicePickerLayout kGeneratorModel{
    180, 300, 302, 245, 18, 25, 25, 24, kGeneratorModelRows, Count(kGeneratorModelRows)};
const ChoicePickerLayout kOeOcMode{162, 300, 202, 245, 18, 25, 25, 24, kOeOcModeRows, Count(kOeOcModeRows)};
// The height fits four of the five rows; OnInitDialog raises it to 352 when test mode is on.
const ChoicePickerLayout kControlMode{153, 300, 302, 245, 18, 25, 25, 24, kControlModeRows, Count(kControlModeRows)};
// The height fits two of the three rows; OnInitDialog raises it to 252 when CLFB is offered.
const ChoicePickerLayout kRegulationMode{
    164, 300, 202, 245, 18, 25, 25, 24, kRegulationModeRows, Count(kRegulationModeRows)};
const ChoicePickerLayout kInterface{161, 300, 202, 245, 18, 25, 25, 24, kInterfaceRows, Count(kInterfaceRows)};
const ChoicePickerLayout kRunSource{155, 300, 252, 245, 18, 25, 25, 24, kRunSourceRows, Count(kRunSourceRows)};

// Rows 1 to 6 read the text of tid followed directly by their digit.
void NumberRows(CCeTranspButtonST* rows, WORD tid) {
    const CString text = LoadTIDString(tid, 0, 0);
    // Starts at 1 because row 0 is None and keeps its own text.
    for (int k = 1; k <= 6; ++k) {
        CString label;
        label.Format(L"%s%d", text.GetString(), k);
        if (rows[k].m_hWnd)
            rows[k].SetText(label);
    }
}

// These are indexes into the row tables, not codes: ROW_FIELDBUS is 2 while the code of that row
// is 4.
constexpr int ROW_AUTOTUNE = 1, ROW_MANUAL = 2, ROW_CLFB = 3, ROW_TESTMODE = 4;
constexpr int ROW_FIELDBUS = 2;
constexpr int LEVEL_SERVICE = 5, LEVEL_FACTORY = 6, LEVEL_ENGINEERING = 7, LEVEL_EXPERT = 4;

}  // namespace

// Stops at m_nShownRows as well as at the table's end, so a dropped row leaves no radio face
// behind. A value that belongs to a dropped row leaves every face off.
void CDeviceModePickerDlg::DrawFace(HDC dc) {
    const ChoicePickerLayout& layout = Layout();
    for (int n = 0; n < layout.rowCount && n < m_nShownRows; ++n) {
        const POINT p = RowPicturePos(n);
        const bool chosen = m_nValue == layout.rows[n].code;
        DrawSharedTransp(chosen ? PICKER_BMP_RADIO_ON_250 : PICKER_BMP_RADIO_OFF_250, dc, p.x, p.y);
    }
}

// Handles the button only. The caller must also lower m_nShownRows, or the radio face is still
// painted beside the empty place.
void CDeviceModePickerDlg::DropRow(int n) {
    if (!m_btnRows[n].m_hWnd)
        return;
    m_btnRows[n].ShowWindow(SW_HIDE);
    m_btnRows[n].EnableWindow(FALSE);
}

// Leaves the radio face alone, so a disabled row that holds the current value still shows as
// chosen.
void CDeviceModePickerDlg::EnableRow(int n, BOOL enable) {
    if (m_btnRows[n].m_hWnd)
        m_btnRows[n].EnableWindow(enable);
}

// Feeds the constructor and TheLayout from the same constant, so the two cannot disagree. The base
// stores a reference to it, so a layout must outlive its picker.
#define OSTREL_MODE_PICKER_IMPL(Name, layout)                                                                          \
    Name::Name(CWnd* parent) : CDeviceModePickerDlg(layout, parent) {}                                                 \
    const ChoicePickerLayout& Name::TheLayout() {                                                                      \
        return layout;                                                                                                 \
    }

OSTREL_MODE_PICKER_IMPL(CDeviceFunctionDlg, kDeviceFunction)
OSTREL_MODE_PICKER_IMPL(CRegionDlg, kRegion)
OSTREL_MODE_PICKER_IMPL(CSpeedModeDlg, kSpeedMode)
OSTREL_MODE_PICKER_IMPL(COutputDlg, kOutput)
OSTREL_MODE_PICKER_IMPL(CPositionDlg, kPosition)
OSTREL_MODE_PICKER_IMPL(CGeneratorModelDlg, kGeneratorModel)
OSTREL_MODE_PICKER_IMPL(COeOcModeDlg, kOeOcMode)
OSTREL_MODE_PICKER_IMPL(CRegulationModeDlg, kRegulationMode)
OSTREL_MODE_PICKER_IMPL(CInterfaceDlg, kInterface)
OSTREL_MODE_PICKER_IMPL(CRunSourceDlg, kRunSource)

#undef OSTREL_MODE_PICKER_IMPL

CControlModeDlg::CControlModeDlg(const UserSession& session, CWnd* parent)
    : CDeviceModePickerDlg(kControlMode, parent), m_UserSession(session) {}
// Written out by hand because this picker's constructor also takes a session, which the macro does
// not provide for.
const ChoicePickerLayout& CControlModeDlg::TheLayout() {
    return kControlMode;
}

// The class macro declares this override in each picker it makes, so a picker without rules of its
// own still needs a definition that forwards to the base.
void CDeviceFunctionDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}
void CRegionDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}
void CSpeedModeDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}
void CGeneratorModelDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}
void COeOcModeDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}
void CInterfaceDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
}

void COutputDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
    // Rows 1 to 6 have neither text nor tid in the table; their labels come from here.
    NumberRows(m_btnRows, TID_OUTPUT);
}

// A non-null entry k disables row k: with only m_pFavorites[3] set, row 3 is disabled and the
// others can be chosen. The array needs at least seven entries, since index 6 is read. None is not
// touched.
void CPositionDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
    NumberRows(m_btnRows, TID_SCREEN_POSITION);
    for (int k = 1; k <= 6; ++k)
        EnableRow(k, m_pFavorites && m_pFavorites[k] ? FALSE : TRUE);
}

BOOL CControlModeDlg::OnInitDialog() {
    // The height depends on the flag alone, not on the user level: at level 4 with test mode on,
    // the popup is 352 high although the fifth row is dropped.
    SetPopupSize(300, m_bTestMode ? 352 : 302);
    return CDeviceModePickerDlg::OnInitDialog();
}

void CControlModeDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
    // Read once, so all the rules below judge the same level even if the session's level changes
    // meanwhile.
    const int level = m_UserSession.CurrentUserLevel.load();
    const bool testRow = m_bTestMode && level >= LEVEL_SERVICE;
    m_nShownRows = testRow ? 5 : 4;
    if (!testRow)
        DropRow(ROW_TESTMODE);
    // From here on rows are only disabled and never enabled again, so the rules add up whatever
    // their order.
    if (level < LEVEL_ENGINEERING) {
        EnableRow(ROW_AUTOTUNE, FALSE);
        if (m_bRestrictClfb)
            EnableRow(ROW_CLFB, FALSE);
    }
    // Without a device this rule is skipped. With one of this product id, level 6 loses AutoTune,
    // CLFB and Manual, while levels 5 and 7 keep Manual.
    if (m_pDevice && m_pDevice->Snapshot().pid == PID_EXBAR) {
        EnableRow(ROW_AUTOTUNE, FALSE);
        EnableRow(ROW_CLFB, FALSE);
        if (level <= LEVEL_EXPERT || level == LEVEL_FACTORY)
            EnableRow(ROW_MANUAL, FALSE);
    }
}

BOOL CRegulationModeDlg::OnInitDialog() {
    // Any maximum other than 2 gives two rows: 50 * 2 + 102 = 202, against 252 for three.
    const int rows = m_nMaxValue == 2 ? 3 : 2;
    SetPopupSize(300, 50 * rows + 102);
    return CDeviceModePickerDlg::OnInitDialog();
}

void CRegulationModeDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
    PlaceClose(m_nWidth - 55, 18);
    // Must use the same test as OnInitDialog, or the height and the number of rows no longer
    // match.
    m_nShownRows = m_nMaxValue == 2 ? 3 : 2;
    if (m_nShownRows < 3)
        DropRow(2);
}

void CRunSourceDlg::PlaceControls() {
    CDeviceModePickerDlg::PlaceControls();
    // The row stays visible with its radio face; without a device it is disabled too.
    EnableRow(ROW_FIELDBUS, m_pDevice && FieldbusRunSourceAllowed(*m_pDevice) ? TRUE : FALSE);
}
