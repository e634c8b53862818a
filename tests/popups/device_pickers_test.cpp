// The device picker with the port-assignment list, and the pairing popups:
// sizes and columns by list length, which devices each picker offers, pages,
// the choice copied into the record, the partner list's tidying, sorting and
// byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "editor_fixture.h"
#include "popups/deviceports.h"
#include "popups/paireddevices.h"
#include "tests/support/test_link.h"
#include "tests/support/test_program.h"

namespace {

// Lays a small set of devices into the program's port devices, opens the list popups over them and
// checks which units can be chosen and what lands in the byte lists. A list popup runs under
// ModalRun; touching one of its entries opens a second popup in front, which the tests fetch with
// FrontPopup() and work with TapIn(), since run's own helpers address the first one. A choice is
// written to the list as soon as the second popup closes, so the tests look at the bytes before OK
// as well as after it. The port devices are shared between tests, which is why the fixture resets
// them on both sides of a test.
struct PortDevice {
    int unit;
    uint8_t pid;
    int32_t deviceClass;
    const char* name;
};

// The installation of these tests: bars (0x75) and sensors (0x82) on the
// backplane and on extension box 1.
const std::vector<PortDevice> kInstallation = {
    {1, 0x75, DEVCLASS_NEUTRALISER, "BAR A"},   {2, 0x75, DEVCLASS_NEUTRALISER, "BAR B"},
    {3, 0x76, DEVCLASS_CHARGER, "CHARGER"},     {4, 0x75, DEVCLASS_ANALOG_CHARGER, "ANALOG"},
    {5, 0x82, DEVCLASS_SENSOR, "SENSOR 5"},     {6, 0x82, DEVCLASS_SENSOR, ""},
    {8, 0x75, DEVCLASS_NEUTRALISER, "BAR P2"},  {9, 0x82, DEVCLASS_SENSOR, "SENSOR 9"},
    {12, 0x75, DEVCLASS_NEUTRALISER, "BAR 12"},
};

class DevicePickers : public ManualClockTest, protected TestLink {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
        WireUnits(link, nullptr);
        // Clears the units before filling some of them, so a unit missing from the table, such as
        // 7, has class none whatever an earlier test left there.
        for (int u = 1; u <= PORT_DEVICE_COUNT; ++u)
            Set(u, 0, DEVCLASS_NONE, "");
        for (const PortDevice& d : kInstallation)
            Set(d.unit, d.pid, d.deviceClass, d.name);
    }
    // The devices are found by a lookup and outlive the fixture, so the installation is taken out
    // again for the tests that follow.
    void TearDown() override {
        for (int u = 1; u <= PORT_DEVICE_COUNT; ++u)
            Set(u, 0, DEVCLASS_NONE, "");
    }
    // Gives one unit its product id, class and name, overwriting what it had. The unit must be one
    // that FindPortDeviceByUnit knows.
    void Set(int unit, uint8_t pid, int32_t cls, const char* name) {
        CZTDevice* d = FindPortDeviceByUnit(unit);
        // A failure returns from Set only; the caller's loop goes on to the next unit.
        ASSERT_NE(d, nullptr);
        DeviceParts::Identity(*d).m_nPID = pid;
        DeviceParts::Identity(*d).m_nDeviceClass = cls;
        // Together with the copy limit of one byte less than the field, this keeps the name
        // terminated even when it fills the field.
        std::memset(DeviceParts::Identity(*d).m_szDeviceName, 0, sizeof DeviceParts::Identity(*d).m_szDeviceName);
        std::strncpy(DeviceParts::Identity(*d).m_szDeviceName, name,
                     sizeof DeviceParts::Identity(*d).m_szDeviceName - 1);
    }
};

// The popup that a touch opened over the one under test (the front window).
HWND FrontPopup() {
    // The popup opens in answer to the touch, so the touch must be worked off before the
    // foreground window is the new one.
    ui::WaitIdle();
    return ::GetForegroundWindow();
}
// Returns screen coordinates, the form in which TapIn hands the centre on to ui::Tap.
RECT PopupControlRect(HWND popup, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(popup, id), &r);
    return r;
}
// Returns without waiting for the popup's reaction, so callers that go on to read the list beneath
// call ui::WaitIdle() first.
void TapIn(HWND popup, int id) {
    const POINT p = RectCentre(PopupControlRect(popup, id));
    ui::Tap(p.x, p.y);
}
std::wstring Text(HWND w) {
    return GetWindowTextString(w).GetString();
}

// Builds a byte-list record. By default the element count is the number of entries, so {1, 0, 40,
// 0} gives 4; a count of 0 or more replaces it, which lets a record announce more or fewer
// elements than the bytes supplied.
ParamRecord PortList(uint32_t qid, std::vector<uint8_t> entries, int count = -1) {
    ParamRecord r{};
    r.QID = qid;
    r.TYPE = PARAM_TYPE_BYTELIST;
    r.NR_OF_ELEM = count >= 0 ? count : static_cast<int32_t>(entries.size());
    // Entries beyond the record's text field are dropped, not written past its end.
    for (size_t i = 0; i < entries.size() && i < sizeof r.TEXTVALUE; ++i)
        r.TEXTVALUE[i] = entries[i];
    return r;
}

// Up to 7 entries stand in one column, 8 or more in two. The height is 97 + 50 per row, so eight
// in a single column would need 497 and overrun the 480 of the screen; in two columns they need
// 297.
TEST_F(DevicePickers, PortListSizeAndColumnsFollowItsLengthAndStayOnScreen) {
    struct Case {
        int count;
        int w, h;
        int columns;
    };
    for (const Case& c : std::vector<Case>{{4, 325, 297, 1},
                                           {6, 325, 397, 1},
                                           {7, 325, 447, 1},
                                           {8, 625, 297, 2},
                                           {9, 625, 347, 2},
                                           {10, 625, 347, 2},
                                           {11, 625, 397, 2},
                                           {12, 625, 397, 2},
                                           {20, 625, 397, 2},
                                           {0, 325, 97, 1}}) {
        SCOPED_TRACE(c.count);
        ParamRecord record = PortList(83, std::vector<uint8_t>(20, 0), c.count);
        CDevicePortsDlg dlg;
        dlg.m_pTables = &Tables;
        dlg.m_strTitle = L"Fieldbus chargers";
        dlg.m_pRecord = &record;
        ModalRun run(dlg);
        const RECT popup = run.PopupRect();
        EXPECT_EQ(popup.right - popup.left, c.w);
        EXPECT_EQ(popup.bottom - popup.top, c.h);
        EXPECT_EQ(popup.left, (800 - c.w) / 2);
        EXPECT_EQ(popup.top, (480 - c.h) / 2);
        EXPECT_LE(popup.bottom, 480);
        POINT client{0, 0};
        ::ClientToScreen(run.Window(), &client);
        // The popup has 12 entry controls: a record of 20 elements shows 12 and gets the same size
        // as one of 12.
        const int shown = c.count > 12 ? 12 : c.count;
        // Rounds up, so 9 entries in two columns make (9 + 1) / 2 = 5 rows. For an empty list it
        // is 0, and the loop below leaves before dividing by it.
        const int rows = (shown + c.columns - 1) / c.columns;
        for (int j = 0; j < 12; ++j) {
            HWND entry = run.Control(IDC_PORT_ENTRY_FIRST + j);
            EXPECT_EQ(::IsWindowVisible(entry) != 0, j < shown) << j;
            if (j >= shown)
                continue;
            const RECT r = run.ControlRect(IDC_PORT_ENTRY_FIRST + j);
            // Entries fill the first column downwards. With 9 entries index 8 falls in column 8 /
            // 5 = 1, row 8 % 5 = 3, at 345, 221.
            EXPECT_EQ(r.left - client.x, 55 + 290 * (j / rows)) << j;
            EXPECT_EQ(r.top - client.y, 71 + 50 * (j % rows)) << j;
            EXPECT_LE(r.bottom, popup.bottom) << j;
            EXPECT_EQ(Text(entry), L"None");
        }
        EXPECT_EQ(run.ControlRect(IDC_POPUP_OK).left - client.x, c.w - 110);
        EXPECT_EQ(run.ControlRect(IDC_POPUP_CANCEL).left - client.x, c.w - 60);
    }
}

// Follows one list through two choices: a free bar from the second page goes into the empty entry
// 2, then entry 1 is set to None. Between them it checks the row states and the paging limit.
TEST_F(DevicePickers, PickerOffersFreeDevicesOfTheListsProductAndTheChoiceReachesTheRecord) {
    // QID 82 takes product id 0x75; entry 3 holds a unit beyond 30.
    ParamRecord record = PortList(82, {1, 0, 40, 0});
    KeyClickCounter clicks;
    CDevicePortsDlg dlg;
    dlg.m_pTables = &Tables;
    dlg.m_strTitle = L"Fieldbus bars";
    dlg.m_pRecord = &record;
    // Gives the picker two pages here; the unknown-QID test sets 0 and gets one.
    dlg.m_nUnitCount = 2;
    ModalRun run(dlg);
    EXPECT_EQ(Text(run.Control(IDC_PORT_ENTRY_FIRST)), L"BAR A");
    // A unit number out of range is shown as None, but its byte stays in the record, as the check
    // for 40 further down confirms.
    EXPECT_EQ(Text(run.Control(IDC_PORT_ENTRY_FIRST + 2)), L"None");

    run.TapControl(IDC_PORT_ENTRY_FIRST + 1);
    HWND picker = FrontPopup();
    // Were no picker open, the front window would still be the list, and the checks below would
    // look for picker rows in it.
    ASSERT_NE(picker, run.Window());
    RECT pr{};
    ::GetWindowRect(picker, &pr);
    EXPECT_EQ(pr.left, 250);
    EXPECT_EQ(pr.top, 14);
    EXPECT_EQ(Text(::GetDlgItem(picker, IDC_PICKER_NONE)), L"    None");
    struct RowState {
        int k;
        std::wstring label;
        bool enabled;
    };
    for (const RowState& s : std::vector<RowState>{{1, L"    BAR A", false},  // already in the list
                                                   {2, L"    BAR B", true},
                                                   {3, L"    CHARGER", false},  // another product
                                                   {4, L"    ANALOG", false},   // analog device
                                                   {5, L"    SENSOR 5", false}}) {
        HWND row = ::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + s.k - 1);
        EXPECT_EQ(Text(row), s.label) << s.k;
        EXPECT_EQ(::IsWindowEnabled(row) != 0, s.enabled) << s.k;
    }
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(picker, IDC_PICKER_NONE)));
    // Page 2: unit 8 is row 2 there.
    TapIn(picker, IDC_PICKER_NEXT_PAGE);
    EXPECT_EQ(Text(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + 1)), L"    BAR P2");
    // The count is taken after the first page change, whose own click must not be included.
    const size_t before = clicks.Clicks();
    TapIn(picker, IDC_PICKER_NEXT_PAGE);  // the last page: nothing, not even a click
    EXPECT_EQ(clicks.Clicks(), before);
    EXPECT_EQ(Text(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + 1)), L"    BAR P2");
    // A page holds six rows, so the second row of page 2 is unit 6 + 2 = 8.
    TapIn(picker, IDC_PICKER_ROW_FIRST + 1);
    ui::WaitIdle();
    EXPECT_EQ(Text(run.Control(IDC_PORT_ENTRY_FIRST + 1)), L"BAR P2");
    // Already in the record although the list popup is still open and OK has not been touched.
    EXPECT_EQ(record.TEXTVALUE[1], 8);

    // Entry 1 back to None, then cancel: the record keeps what was chosen,
    // the opener discards it.
    run.TapControl(IDC_PORT_ENTRY_FIRST);
    picker = FrontPopup();
    TapIn(picker, IDC_PICKER_NONE);
    ui::WaitIdle();
    EXPECT_EQ(record.TEXTVALUE[0], 0);
    EXPECT_EQ(record.TEXTVALUE[2], 40) << "copied as it was";
    run.TapControl(IDC_POPUP_CANCEL);
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

// No product belongs to QID 99, so even the units that exist are shown but cannot be chosen.
TEST_F(DevicePickers, ListOfAnUnknownQidOffersOnlyNone) {
    ParamRecord record = PortList(99, {0, 0});
    CDevicePortsDlg dlg;
    dlg.m_pTables = &Tables;
    dlg.m_pRecord = &record;
    dlg.m_nUnitCount = 0;
    ModalRun run(dlg);
    run.TapControl(IDC_PORT_ENTRY_FIRST);
    HWND picker = FrontPopup();
    for (int k = 0; k < DEVICE_PICKER_ROWS; ++k)
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + k))) << k;
    // With a single page the button changes nothing: the first row still shows unit 1.
    TapIn(picker, IDC_PICKER_NEXT_PAGE);
    EXPECT_EQ(Text(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST)), L"    BAR A") << "one page only";
    // Cancelling the picker leaves the entry at 0, and OK on the list then returns the record
    // unchanged.
    TapIn(picker, IDC_POPUP_CANCEL);
    ui::WaitIdle();
    run.TapControl(IDC_POPUP_OK);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(record.TEXTVALUE[0], 0);
}

// The list is tidied when the popup opens, which the labels show, and sorted only on OK, which the
// result shows. Zeros go to the end when sorting.
TEST_F(DevicePickers, PartnerListClosesGapsInOnePassAndSortsOnOk) {
    struct Case {
        const char* name;
        std::vector<uint8_t> list;
        std::vector<std::wstring> labels;
        std::vector<bool> enabled;
        std::vector<uint8_t> result;  // after OK
    };
    // Closing gaps in one pass turns {0, 0, 7, 0} into {0, 7, 0, 0}, so a None still stands first.
    // The second 12 of a double is removed and 5 moves up. Unit 40 is labelled None yet keeps its
    // byte and sorts after 6. In these cases a slot is enabled if it is the first or if the slot
    // before it holds a unit up to 30.
    const std::vector<Case> cases = {
        {"gap in the middle", {5, 0, 9, 0}, {L"SENSOR 5", L"SENSOR 9", L"None", L"None"}, {1, 1, 1, 0}, {5, 9, 0, 0}},
        {"one pass only", {0, 0, 7, 0}, {L"None", L"Not connected", L"None", L"None"}, {1, 0, 1, 0}, {7, 0, 0, 0}},
        {"double dropped", {12, 12, 5, 0}, {L"BAR 12", L"SENSOR 5", L"None", L"None"}, {1, 1, 1, 0}, {5, 12, 0, 0}},
        {"sorted on OK", {12, 5, 9, 0}, {L"BAR 12", L"SENSOR 5", L"SENSOR 9", L"None"}, {1, 1, 1, 1}, {5, 9, 12, 0}},
        {"beyond 30 reads None",
         {40, 6, 0, 0},
         {L"None", L"Not connected", L"None", L"None"},
         {1, 0, 1, 0},
         {6, 40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPairedDevicesDlg dlg;
        dlg.m_strTitle = L"Paired devices";
        dlg.m_pDevice = FindPortDeviceByUnit(1);
        std::memcpy(dlg.m_Paired, c.list.data(), 4);
        ModalRun run(dlg);
        EXPECT_EQ(run.PopupRect().left, 250);
        EXPECT_EQ(run.PopupRect().top, 86);
        for (int i = 0; i < PAIRED_SLOTS; ++i) {
            HWND slot = run.Control(IDC_PAIRED_SLOT_FIRST + i);
            EXPECT_EQ(Text(slot), c.labels[i]) << i;
            EXPECT_EQ(::IsWindowEnabled(slot) != 0, c.enabled[i]) << i;
        }
        run.TapControl(IDC_POPUP_OK);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(std::vector<uint8_t>(dlg.m_Paired, dlg.m_Paired + 4), c.result);
    }
}

// Starts from a sensor and later from a bar, since the device being paired decides which kind is
// offered.
TEST_F(DevicePickers, PartnerPickerOffersTheOtherKindAndASlotSetToNoneCloses) {
    // A sensor (unit 5) with bars 1 and 12: the picker offers bars that are no partners yet.
    CPairedDevicesDlg dlg;
    dlg.m_pDevice = FindPortDeviceByUnit(5);
    const uint8_t list[4] = {1, 12, 0, 0};
    std::memcpy(dlg.m_Paired, list, 4);
    dlg.m_nUnitCount = 2;
    ModalRun run(dlg);
    run.TapControl(IDC_PAIRED_SLOT_FIRST + 2);
    HWND picker = FrontPopup();
    struct RowState {
        int k;
        bool enabled;
    };
    // Row 3, the charger, is on offer although its product id differs from the bars', while the
    // analog charger in row 4 shares their id and is refused. The choice goes by device class
    // here, unlike in the port list.
    for (const RowState& s :
         std::vector<RowState>{{1, false}, {2, true}, {3, true}, {4, false}, {5, false}, {6, false}})
        EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + s.k - 1)) != 0, s.enabled) << s.k;
    EXPECT_EQ(Text(::GetDlgItem(picker, IDC_PICKER_ROW_FIRST + 5)), L"    Not connected");
    TapIn(picker, IDC_PICKER_ROW_FIRST + 1);  // bar 2
    ui::WaitIdle();
    // The pick lands in the slot that was touched, making {1, 12, 2, 0}; sorting waits for OK.
    EXPECT_EQ(dlg.m_Paired[2], 2);
    // Slot 1 to None: each later partner moves up one place.
    run.TapControl(IDC_PAIRED_SLOT_FIRST);
    picker = FrontPopup();
    TapIn(picker, IDC_PICKER_NONE);
    ui::WaitIdle();
    // Still unsorted after the removal, 12 before 2; the order changes only with the OK that
    // follows.
    EXPECT_EQ(std::vector<uint8_t>(dlg.m_Paired, dlg.m_Paired + 4), (std::vector<uint8_t>{12, 2, 0, 0}))
        << "each partner moves up one place";
    run.TapControl(IDC_POPUP_OK);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(std::vector<uint8_t>(dlg.m_Paired, dlg.m_Paired + 4), (std::vector<uint8_t>{2, 12, 0, 0}));

    // A bar sees only sensors.
    CPairedDevicePickerDlg single;
    // Opened directly and not through a partner list, so the test supplies the device, tables,
    // current value and page count itself.
    single.m_pDevice = FindPortDeviceByUnit(2);
    single.m_pTables = &Tables;
    single.m_nValue = 5;
    single.m_nPages = 1;
    ModalRun one(single);
    // Unit 5 is the current value and stays enabled, so the present partner can be chosen again.
    for (const RowState& s : std::vector<RowState>{{1, false}, {3, false}, {5, true}, {6, true}})
        EXPECT_EQ(::IsWindowEnabled(one.Control(IDC_PICKER_ROW_FIRST + s.k - 1)) != 0, s.enabled) << s.k;
    one.TapControl(IDC_PICKER_ROW_FIRST + 5);
    EXPECT_EQ(one.Finish(), IDOK);
    EXPECT_EQ(single.m_nValue, 6);
}

// In 0x0C090500 the lowest byte is 0x00 and the highest 0x0C, giving 0, 5, 9, 12. The leading zero
// survives both directions: packing neither closes gaps nor sorts.
TEST(PairedList, PackedLowestByteFirst) {
    uint8_t list[4];
    UnpackPairedList(0x0C090500u, list);
    EXPECT_EQ(std::vector<uint8_t>(list, list + 4), (std::vector<uint8_t>{0, 5, 9, 12}));
    EXPECT_EQ(PackPairedList(list), 0x0C090500u);
}

}  // namespace
