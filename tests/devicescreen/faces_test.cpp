// The key faces that the button layer shows by tab, user level, device kind
// and run state, judged by the pixels of each face's picture at its place.
#include <map>
#include <set>
#include <string>

#include "device/deviceparts.h"
#include "device/programstate.h"
#include "tests/devicescreen/screen_fixture.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

// The picture is fetched through a function at each check and not stored, so the static table in
// Faces stays right even if the pictures are loaded after it was built. x and y place the
// picture's top left corner.
struct FacePlace {
    CMemBmp* (*picture)();
    int x, y;
};

// The template turns a picture number into a plain function without captures, which is what
// FacePlace::picture can point to; the lookup runs only when it is called.
template <int P> CMemBmp* Pic() {
    return TestScreenPictures().DevPictures[P];
}
template <int R> CMemBmp* Row() {
    return TestScreenPictures().LayoutPicture(R);
}

// Every face a case may show, by name.
const std::map<std::string, FacePlace>& Faces() {
    // One picture at two places gets two names, because the place is part of the check: standby is
    // at 457 on a panel and at 512 on other devices, and the user icon moves from 450 to 400 on a
    // panel. Action rows lie 55 pixels apart, so action3 is at 142 + 3 * 55 = 307.
    static const std::map<std::string, FacePlace> faces = {
        {"standby@457", {&Pic<DEVPIC_BUTTON_STANDBY>, 457, 82}},
        {"standby-grey@457", {&Pic<DEVPIC_BUTTON_STANDBY_GRAY>, 457, 82}},
        {"run@512", {&Pic<DEVPIC_BUTTON_RUN>, 512, 82}},
        {"run-grey@512", {&Pic<DEVPIC_BUTTON_RUN_GRAY>, 512, 82}},
        {"standby@512", {&Pic<DEVPIC_BUTTON_STANDBY>, 512, 82}},
        {"standby-grey@512", {&Pic<DEVPIC_BUTTON_STANDBY_GRAY>, 512, 82}},
        {"settings", {&Row<ROW_SETTINGS>, 567, 82}},
        {"info", {&Row<ROW_SETTINGS_INFO_FACE>, 567, 82}},
        {"edit0", {&Row<ROW_EDIT0>, 735, 142}},
        {"edit1", {&Row<ROW_EDIT0 + 1>, 735, 197}},
        {"action0", {&Row<ROW_ACTION0>, 335, 142}},
        {"action1", {&Row<ROW_ACTION0 + 1>, 335, 197}},
        {"action2", {&Row<ROW_ACTION0 + 2>, 335, 252}},
        {"action3", {&Row<ROW_ACTION0 + 3>, 335, 307}},
        {"action4", {&Row<ROW_ACTION0 + 4>, 335, 362}},
        {"action5", {&Row<ROW_ACTION0 + 5>, 335, 417}},
        {"prev", {&Row<ROW_PREV_PAGE>, 617, 75}},
        {"pagenr", {&Row<ROW_PAGE_NR>, 657, 75}},
        {"next", {&Row<ROW_NEXT_PAGE>, 740, 75}},
        {"basic@450", {&Pic<DEVPIC_ICON_BASIC_USER>, 450, 82}},
        {"advanced@450", {&Pic<DEVPIC_ICON_ADVANCED_USER>, 450, 82}},
        {"expert@450", {&Pic<DEVPIC_ICON_EXPERT_USER>, 450, 82}},
        {"service@450", {&Pic<DEVPIC_ICON_SERVICE_USER>, 450, 82}},
        {"basic@400", {&Pic<DEVPIC_ICON_BASIC_USER>, 400, 82}},
        {"service@400", {&Pic<DEVPIC_ICON_SERVICE_USER>, 400, 82}},
    };
    return faces;
}

// True when every sampled pixel of the picture that is not its key colour
// and that the skin does not show anyway is in the key layer at (x, y).
bool Shows(const FacePlace& face) {
    CMemBmp* pic = face.picture();
    const CSkinRuns* skin = TestScreenPictures().DevSkin;
    const CKeyLayer* keys = TestScreenPictures().DevKeyLayer;
    // Anything missing counts as not shown, so a case that expects the face fails while one that
    // expects it absent passes.
    if (!pic || !keys || !skin)
        return false;
    // The picture is selected before its pixels are read through its memory DC, and DeSelect has
    // to follow; the early return above therefore comes before this step.
    pic->Select();
    const HDC p = pic->GetMemDC();
    // The top left pixel supplies the key colour, so it must not be part of the visible face.
    const COLORREF key = ::GetPixel(p, 0, 0);
    int telling = 0, matching = 0;
    for (int y = 0; y < pic->GetHeight(); y += 2)
        for (int x = 0; x < pic->GetWidth(); x += 2) {
            const COLORREF c = ::GetPixel(p, x, y);
            // A pixel that the skin already has in that colour would prove nothing: it would look
            // right with the key missing.
            if (c == key || skin->Pixel(face.x + x, face.y + y) == c)
                continue;
            ++telling;
            matching += keys->Pixel(face.x + x, face.y + y) == c;
        }
    pic->DeSelect();
    // Without a telling pixel the answer is false; 0 of 0 would otherwise count as a match. One
    // wrong pixel is enough to fail, which keeps the coloured and the grey face at the same place
    // apart.
    return telling > 0 && matching == telling;
}

// Each row is the whole input of one drawing plus its expected result. A face from Faces that is
// not named in shown must be absent, so a face added there is checked against every row.
struct Case {
    const char* what;
    int kind;
    uint8_t pid;
    uint8_t status;
    int state;
    // In the rows below 0 and 2 show the Basic icon, 3 Advanced, 4 Expert, 5 and 6 Service.
    int level;
    // The lowest level that may switch: level 2 against 3 gives the grey key, 2 against 2 the
    // coloured one.
    uint8_t stdbyRunLevel;
    // On a panel 0 greys the standby key, 2 greys the run key and 1 leaves both coloured.
    int globalRun;
    // When it is 1 the rows expect neither a run nor a standby key, not even a grey one.
    int fieldbus;
    int tab;        // pressed after opening
    int settings;   // the Settings key pressed
    int nextPages;  // next-page presses
    uint32_t options;
    std::set<std::string> shown;
};

class FacesTest : public ScreenTest {};

TEST_F(FacesTest, EveryKeysFaceByTabLevelKindAndRunState) {
    constexpr int I = IDC_DEVSCR_TAB_INFO, G = IDC_DEVSCR_TAB_GRAPHICS, M = IDC_DEVSCR_TAB_MAINTENANCE;
    // The key at 512 offers the state a device is not in: one in standby shows run, a running one
    // shows standby, while a panel has both keys. A main unit shows it at level 5 but not at 4.
    // Settings mode swaps the settings face for info and adds edit0 at level 4 but not at 2.
    const Case cases[] = {
        {"bar in standby",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x01,
         DEVSTATE_STANDBY,
         2,
         2,
         1,
         0,
         I,
         0,
         0,
         0,
         {"run@512", "settings", "basic@450", "pagenr", "next"}},
        {"bar running, last page",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x02,
         DEVSTATE_RUNNING,
         3,
         2,
         1,
         0,
         I,
         0,
         2,
         0,
         {"standby@512", "settings", "advanced@450", "prev", "pagenr"}},
        {"bar below the run level",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x02,
         DEVSTATE_RUNNING,
         2,
         3,
         1,
         0,
         I,
         0,
         1,
         0,
         {"standby-grey@512", "settings", "basic@450", "prev", "pagenr", "next"}},
        {"fieldbus in control",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x02,
         DEVSTATE_RUNNING,
         0,
         2,
         1,
         1,
         I,
         0,
         0,
         0,
         {"settings", "basic@450", "pagenr", "next"}},
        {"settings mode",
         DEVCLASS_CHARGER,
         0x78,
         0x02,
         DEVSTATE_RUNNING,
         4,
         2,
         1,
         0,
         I,
         1,
         0,
         0,
         {"standby@512", "info", "edit0", "expert@450", "pagenr", "next"}},
        {"settings mode, Basic user",
         DEVCLASS_CHARGER,
         0x78,
         0x02,
         DEVSTATE_RUNNING,
         2,
         2,
         1,
         0,
         I,
         1,
         0,
         0,
         {"standby@512", "info", "basic@450", "pagenr", "next"}},
        {"device without a mode",
         DEVCLASS_CHARGER,
         0x78,
         0x00,
         DEVSTATE_NOT_CONNECTED,
         2,
         2,
         1,
         0,
         I,
         0,
         0,
         0,
         {"basic@450"}},
        {"lost device",
         DEVCLASS_CHARGER,
         0x78,
         0x00,
         DEVSTATE_LOST,
         2,
         2,
         1,
         0,
         I,
         0,
         0,
         0,
         {"basic@450", "pagenr", "next"}},
        {"main unit, Expert",
         DEVCLASS_BACKPLANE,
         0x73,
         0x02,
         DEVSTATE_RUNNING,
         4,
         2,
         1,
         0,
         I,
         0,
         0,
         0,
         {"settings", "expert@450", "pagenr", "next"}},
        {"main unit, Service",
         DEVCLASS_BACKPLANE,
         0x73,
         0x02,
         DEVSTATE_RUNNING,
         5,
         2,
         1,
         0,
         I,
         0,
         0,
         0,
         {"standby@512", "settings", "service@450", "pagenr", "next"}},
        {"panel, all standby",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         2,
         2,
         0,
         0,
         I,
         0,
         0,
         1,
         {"standby-grey@457", "run@512", "settings", "basic@400", "pagenr", "next"}},
        {"panel, individual",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         2,
         2,
         1,
         0,
         I,
         0,
         0,
         1,
         {"standby@457", "run@512", "settings", "basic@400", "pagenr", "next"}},
        {"panel, all run",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         5,
         2,
         2,
         0,
         I,
         0,
         0,
         1,
         {"standby@457", "run-grey@512", "settings", "service@400", "pagenr", "next"}},
        {"panel below the run level",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         0,
         3,
         1,
         0,
         I,
         0,
         0,
         1,
         {"standby-grey@457", "run-grey@512", "settings", "basic@400", "pagenr", "next"}},
        {"panel, fieldbus in control",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         2,
         2,
         1,
         1,
         I,
         0,
         0,
         1,
         {"settings", "basic@400", "pagenr", "next"}},
        {"sensor graphics",
         DEVCLASS_SENSOR,
         0x81,
         0x01,
         DEVSTATE_STANDBY,
         2,
         2,
         1,
         0,
         G,
         0,
         0,
         0,
         {"run@512", "settings", "basic@450"}},
        {"bar graphics",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x01,
         DEVSTATE_STANDBY,
         2,
         2,
         1,
         0,
         G,
         0,
         0,
         0,
         {"run@512", "basic@450"}},
        {"lost bar, device actions",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x00,
         DEVSTATE_LOST,
         4,
         2,
         1,
         0,
         M,
         0,
         0,
         0,
         {"expert@450", "action0", "action1", "action2", "action3", "pagenr", "next"}},
        {"bar, device actions",
         DEVCLASS_NEUTRALISER,
         0x76,
         0x01,
         DEVSTATE_STANDBY,
         4,
         2,
         1,
         0,
         M,
         0,
         0,
         1,
         {"run@512", "expert@450", "action1", "action2", "action3", "action4", "action5", "pagenr", "next"}},
        {"main unit, device actions",
         DEVCLASS_BACKPLANE,
         0x73,
         0x02,
         DEVSTATE_RUNNING,
         4,
         2,
         1,
         0,
         M,
         0,
         0,
         0,
         {"expert@450", "action1", "pagenr", "next"}},
        {"sensor, service actions",
         DEVCLASS_SENSOR,
         0x81,
         0x01,
         DEVSTATE_STANDBY,
         6,
         2,
         1,
         0,
         M,
         0,
         1,
         0,
         {"run@512", "service@450", "action0", "action2", "action3", "prev", "pagenr"}},
        {"panel, service actions",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         5,
         2,
         1,
         0,
         M,
         0,
         1,
         1,
         {"standby@457", "run@512", "service@400", "action4", "prev", "pagenr", "next"}},
        {"panel, backup without a stick",
         DEVCLASS_PANEL,
         0x71,
         0x02,
         DEVSTATE_NOT_CONNECTED,
         5,
         2,
         1,
         0,
         M,
         0,
         2,
         1,
         {"standby@457", "run@512", "service@400", "prev", "pagenr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the device under test as the only one with a kind, whatever the case before had
        // set up.
        for (CZTDevice& d : PortDevices)
            DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NONE;
        CZTDevice& d = Device();
        DeviceParts::Identity(d).m_nDeviceClass = c.kind;
        DeviceParts::Identity(d).m_nPID = c.pid;
        // Status byte and state are separate inputs: rows pair status 0 with DEVSTATE_LOST and
        // with DEVSTATE_NOT_CONNECTED, and only the lost device is expected to show page keys.
        DeviceParts::Status(d).m_StatusByte = c.status;
        d.SetDevState(c.state);
        DeviceParts::Identity(d).m_nOptions = c.options;
        // Page and tab are kept with the device and not with the dialog, so they are put back
        // here; the next-page presses have to count from page 1.
        DeviceParts::Requests(d).m_nInfoPage = 1;
        DeviceParts::Requests(d).m_nScreenTab = TAB_INFORMATION;
        // Thirteen records make three Information pages: the row with two next-page presses
        // expects prev but no next, the row with one press expects both.
        GiveRecords(d, 13);
        d.EditRecord(1, [&](ParamRecord& rec) { rec.RD_WR = PARAM_RDWR_READ; });  // row 1 read-only: never an edit face
        TheUserSession().CurrentUserLevel = c.level;
        TheSettings().StdbyRunUsrLvl = c.stdbyRunLevel;
        TestProgram().Run.GlobalRunState = c.globalRun;
        Fieldbus.FieldbusActive = c.fieldbus;
        // Opened after the state is set, so that whatever the dialog reads at opening belongs to
        // this case.
        Open();
        if (c.tab != I)
            Press(c.tab);
        if (c.settings)
            Press(IDC_DEVSCR_SETTINGS);
        for (int i = 0; i < c.nextPages; ++i)
            Press(IDC_DEVSCR_NEXT_PAGE);
        // Draws at once, so the key layer holds the final state without waiting for a paint
        // message to be handled.
        dlg->DrawButtons();
        for (const auto& [name, place] : Faces())
            EXPECT_EQ(Shows(place), c.shown.count(name) == 1) << name;
        // The EXPECT checks do not leave the loop, so a failed case still closes its dialog before
        // the next one opens.
        Close();
    }
}

}  // namespace
