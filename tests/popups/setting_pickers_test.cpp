// The ten setting pickers: where each popup, its close button and its rows
// stand, their labels, which row is marked, and what a touch on each row or
// on the close button returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "device/programstate.h"
#include "popup_fixture.h"
#include "popups/settingpickers.h"
#include "widgets/textdraw.h"
#include "platform/testroot.h"
#include "tests/support/test_program.h"

namespace {

struct RowCase {
    int id;
    std::wstring label;
    int32_t code;
};

struct PickerCase {
    const char* name;
    std::function<std::unique_ptr<CChoicePickerDlg>()> make;
    int x, y, w, h;
    int closeX;
    int rowX, pictureX;
    std::vector<RowCase> rows;
    int perColumn = 100;
    std::vector<int> hidden = {};
};

template <class T> std::function<std::unique_ptr<CChoicePickerDlg>()> Make() {
    return [] { return std::make_unique<T>(); };
}

// The pickers as the panel shows them in English.
const std::vector<PickerCase>& Pickers() {
    static const std::vector<PickerCase> cases = {
        {"DateFormat",
         Make<CDateFormatDlg>(),
         250,
         114,
         300,
         252,
         245,
         25,
         25,
         {{1157, L"    DD-MM-YYYY", 0}, {1158, L"    YYYY/MM/DD", 1}, {1212, L"    DD.MM.YYYY", 2}}},
        {"Language",
         Make<CLanguageDlg>(),
         112,
         64,
         575,
         352,
         510,
         25,
         25,
         {{1242, L" \u010Ce\u0161tina", 7},
          {1243, L" Nederlands", 5},
          {1228, L" English", 0},
          {1244, L" Fran\u00E7aise", 2},
          {1229, L" Deutsch", 1},
          {1245, L" Italiano", 3},
          {1246, L" Polski", 6},
          {1247, L" Espa\u00F1ol", 4},
          {1248, L" Svenska", 8}},
         5,
         {1249, 1250, 1251}},
        {"MessageLevel",
         Make<CMessageLevelDlg>(),
         250,
         64,
         300,
         352,
         245,
         25,
         25,
         {{1258, L"Debug Messages", 0},
          {1259, L"Info Messages", 1},
          {1260, L"System Messages", 2},
          {1261, L"Warnings", 3},
          {1262, L"Alarms", 4}}},
        {"Delay",
         Make<CDelayDlg>(),
         245,
         39,
         310,
         402,
         255,
         30,
         25,
         {{1219, L"Off", 0},
          {1129, L"1 s", 1},
          {1220, L"2 s", 2},
          {1221, L"3 s", 3},
          {1222, L"4 s", 4},
          {1130, L"5 s", 5}}},
        {"UserLevel",
         Make<CUserLevelDlg>(),
         250,
         114,
         300,
         252,
         245,
         25,
         25,
         {{1123, L" Basic", 2}, {1124, L" Advanced", 3}, {1125, L" Expert", 4}}},
        {"Interval",
         Make<CIntervalDlg>(),
         250,
         39,
         300,
         402,
         245,
         25,
         25,
         {{1128, L"0.5 s", 5},
          {1129, L"1 s", 10},
          {1130, L"5 s", 50},
          {1131, L"10 s", 100},
          {1132, L"1 min", 600},
          {1134, L"10 min", 6000}}},
        {"Timeout",
         Make<CTimeoutDlg>(),
         245,
         39,
         310,
         402,
         255,
         30,
         25,
         {{1219, L"Off", 0}, {1133, L"5 min", 5}, {1134, L"10 min", 10}, {1135, L"15 min", 15}, {1136, L"30 min", 30}}},
        {"Minutes",
         Make<CMinutesDlg>(),
         250,
         64,
         300,
         352,
         245,
         25,
         25,
         {{1132, L"1 min", 1},
          {1133, L"5 min", 5},
          {1135, L"15 min", 15},
          {1136, L"30 min", 30},
          {1137, L"60 min", 60}}},
        {"OnOff", Make<COnOffDlg>(), 250, 139, 300, 202, 245, 25, 25, {{1122, L"Off", 0}, {1121, L"On", 1}}},
        {"YesNo", Make<CYesNoDlg>(), 250, 139, 300, 202, 245, 25, 25, {{1095, L"No", 0}, {1094, L"Yes", 1}}},
    };
    return cases;
}

POINT RowPlace(const PickerCase& p, size_t n, int x0) {
    const int column = static_cast<int>(n) / p.perColumn, row = static_cast<int>(n) % p.perColumn;
    return POINT{x0 + 269 * column, 70 + 50 * row};
}

class SettingPickers : public ManualClockTest {
protected:
    void SetUp() override {
        PanelRootWithCatalogues();
        TestProgram().Run.AppRunning = 1;
        TestProgram().Run.AppExitRequest = 0;
    }

    // True when the radio face at a popup point is the chosen one (the
    // middle of its ring is the chosen face's dot).
    template <class Dlg> static bool MarkedAt(const ModalRun<Dlg>& run, POINT picture) {
        POINT centre{picture.x + 19, picture.y + 19};
        ::ClientToScreen(run.Window(), &centre);
        CMemBmp* on = CPickerBase::SharedBitmap(PICKER_BMP_RADIO_ON_250);
        CMemBmp* off = CPickerBase::SharedBitmap(PICKER_BMP_RADIO_OFF_250);
        EXPECT_NE(::GetPixel(on->GetMemDC(), 19, 19), ::GetPixel(off->GetMemDC(), 19, 19));
        return ScreenPixel(centre.x, centre.y) == ::GetPixel(on->GetMemDC(), 19, 19);
    }
};

TEST_F(SettingPickers, PopupCloseButtonAndRowsStandWhereTheirTablesSay) {
    for (const PickerCase& p : Pickers()) {
        SCOPED_TRACE(p.name);
        auto dlg = p.make();
        dlg->m_strTitle = L"Setting";
        dlg->m_nValue = -1;
        ModalRun run(*dlg);
        ASSERT_TRUE(run.Shown());
        const RECT popup = run.PopupRect();
        EXPECT_EQ(popup.left, p.x);
        EXPECT_EQ(popup.top, p.y);
        EXPECT_EQ(popup.right - popup.left, p.w);
        EXPECT_EQ(popup.bottom - popup.top, p.h);

        auto expectAt = [&](int id, POINT client, int w, int h) {
            POINT screen = client;
            ::ClientToScreen(run.Window(), &screen);
            const RECT r = run.ControlRect(id);
            EXPECT_EQ(r.left, screen.x) << "control " << id;
            EXPECT_EQ(r.top, screen.y) << "control " << id;
            EXPECT_EQ(r.right - r.left, w) << "control " << id;
            EXPECT_EQ(r.bottom - r.top, h) << "control " << id;
            EXPECT_TRUE(::IsWindowVisible(run.Control(id))) << "control " << id;
        };
        expectAt(IDC_POPUP_CANCEL, POINT{p.closeX, 18}, 44, 44);
        for (size_t n = 0; n < p.rows.size(); ++n) {
            expectAt(p.rows[n].id, RowPlace(p, n, p.rowX), 250, 38);
            EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(p.rows[n].id)).GetString()), p.rows[n].label);
            EXPECT_FALSE(MarkedAt(run, RowPlace(p, n, p.pictureX))) << "value -1 marks no row";
        }
        for (int id : p.hidden) {
            ASSERT_NE(run.Control(id), nullptr);
            EXPECT_FALSE(::IsWindowVisible(run.Control(id)));
            EXPECT_FALSE(::IsWindowEnabled(run.Control(id)));
        }
        // Everything stays inside the 800 x 480 screen.
        EXPECT_GE(popup.left, 0);
        EXPECT_GE(popup.top, 0);
        EXPECT_LE(popup.right, 800);
        EXPECT_LE(popup.bottom, 480);
    }
}

// Opened with the value of one row, touched on another: the touched row's
// code comes back with IDOK, and only the opened value's row was marked.
TEST_F(SettingPickers, EachRowMarksItsValueAndATouchReturnsItsCode) {
    KeyClickCounter clicks;
    for (const PickerCase& p : Pickers()) {
        for (size_t touched = 0; touched < p.rows.size(); ++touched) {
            SCOPED_TRACE(std::string(p.name) + " row " + std::to_string(touched));
            const size_t opened = (touched + 1) % p.rows.size();
            auto dlg = p.make();
            dlg->m_strTitle = L"Setting";
            dlg->m_nValue = p.rows[opened].code;
            ModalRun run(*dlg);
            ASSERT_TRUE(run.Shown());
            for (size_t n = 0; n < p.rows.size(); ++n)
                EXPECT_EQ(MarkedAt(run, RowPlace(p, n, p.pictureX)), n == opened) << "row " << n;
            const size_t before = clicks.Clicks();
            run.TapControl(p.rows[touched].id);
            EXPECT_EQ(run.Finish(), IDOK);
            EXPECT_EQ(dlg->m_nValue, p.rows[touched].code);
            EXPECT_EQ(clicks.Clicks(), before + 1) << "one key click";
        }
    }
}

TEST_F(SettingPickers, CloseButtonCancelsAndKeepsAValueThatMatchesNoRow) {
    KeyClickCounter clicks;
    for (const PickerCase& p : Pickers()) {
        SCOPED_TRACE(p.name);
        auto dlg = p.make();
        dlg->m_nValue = 2;  // LogFileTimeInterval 2 is in its range but on no row of the minutes picker
        ModalRun run(*dlg);
        const size_t before = clicks.Clicks();
        run.TapControl(IDC_POPUP_CANCEL);
        EXPECT_EQ(run.Finish(), IDCANCEL);
        EXPECT_EQ(dlg->m_nValue, 2);
        EXPECT_EQ(clicks.Clicks(), before + 1);
    }
}

TEST_F(SettingPickers, HiddenLanguageControlsCannotBeTouched) {
    CLanguageDlg dlg;
    dlg.m_nValue = 0;
    ModalRun run(dlg);
    // Control 1249 would stand as the fifth row of the second column.
    POINT hiddenPlace{25 + 269 + 125, 70 + 50 * 4 + 19};
    ::ClientToScreen(run.Window(), &hiddenPlace);
    ui::Tap(hiddenPlace.x, hiddenPlace.y);
    EXPECT_FALSE(run.Done());
    run.TapControl(1248);
    EXPECT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(dlg.m_nValue, 8);
}

// Each row's radio circle is listed with the screen's pictures, in a box
// that holds the circle's drawn pixels, so that a label drawn over it is
// seen to overlap it.
TEST_F(SettingPickers, EachRadioCircleIsListedAsAControlPictureAroundItsPixels) {
    ui::KeepScreenTexts(true);
    const PickerCase& p = Pickers().front();
    auto dlg = p.make();
    dlg->m_strTitle = L"Setting";
    dlg->m_nValue = p.rows[0].code;
    {
        ModalRun run(*dlg);
        ASSERT_TRUE(run.Shown());
        const std::vector<ui::ScreenMark> marks = ui::ScreenMarks();
        Surface frame;
        ui::ComposeFrame(frame);
        for (size_t n = 0; n < p.rows.size(); ++n) {
            SCOPED_TRACE("row " + std::to_string(n));
            POINT face = RowPlace(p, n, p.pictureX);
            ::ClientToScreen(run.Window(), &face);
            // The circle's pixels: the dark ring on the light face, in the row's first 40 pixels.
            RECT ring{face.x + 40, face.y + 38, face.x, face.y};
            for (int y = face.y; y < face.y + 38; ++y)
                for (int x = face.x; x < face.x + 40; ++x) {
                    const COLORREF c = PixelToColor(frame.Row(y)[x]);
                    if (GetRValue(c) + GetGValue(c) + GetBValue(c) >= 3 * 0x80)
                        continue;
                    ring.left = std::min<LONG>(ring.left, x);
                    ring.top = std::min<LONG>(ring.top, y);
                    ring.right = std::max<LONG>(ring.right, x + 1);
                    ring.bottom = std::max<LONG>(ring.bottom, y + 1);
                }
            ASSERT_LT(ring.left, ring.right) << "no circle drawn";
            const auto circle = std::find_if(marks.begin(), marks.end(), [&](const ui::ScreenMark& m) {
                return m.picture && m.box.left <= ring.left && m.box.top <= ring.top && m.box.right >= ring.right &&
                       m.box.bottom >= ring.bottom && m.box.right - m.box.left < 40;
            });
            ASSERT_NE(circle, marks.end()) << "the circle is not listed";
            EXPECT_LE(circle->box.right - circle->box.left, ring.right - ring.left + 2);
            EXPECT_LE(circle->box.bottom - circle->box.top, ring.bottom - ring.top + 2);
        }
    }
    ui::KeepScreenTexts(false);
}

// The title lines drawn into a popup's back buffer, and where the popup and
// its close button stood.
struct TitleSeen {
    std::vector<std::pair<std::wstring, int>> lines;  // text, y, of the first paint
    std::vector<int> xs;
    RECT popup{};
    RECT close{};        // in popup pixels
    INT_PTR closed = 0;  // what a touch on the close button returned
};

TitleSeen TitleDraws(CChoicePickerDlg& dlg, const std::wstring& title) {
    std::vector<TextDrawRecord> draws;
    std::mutex lock;
    SetTextDrawHook([&](const TextDrawRecord& r) {
        std::lock_guard g(lock);
        if (r.color == 0x00FF0000 && r.window == nullptr)
            draws.push_back(r);
    });
    dlg.m_strTitle = title.c_str();
    TitleSeen seen;
    {
        ModalRun run(dlg);
        seen.popup = run.PopupRect();
        const RECT close = run.ControlRect(IDC_POPUP_CANCEL);
        POINT topLeft{close.left, close.top};
        ::ScreenToClient(run.Window(), &topLeft);
        seen.close =
            RECT{topLeft.x, topLeft.y, topLeft.x + close.right - close.left, topLeft.y + close.bottom - close.top};
        run.TapControl(IDC_POPUP_CANCEL);
        seen.closed = run.Finish();
    }
    SetTextDrawHook(nullptr);
    std::lock_guard g(lock);
    for (const TextDrawRecord& r : draws) {
        EXPECT_EQ(r.height, 18);
        EXPECT_EQ(r.weight, FW_NORMAL);
        // Each paint draws the same lines; the first paint's lines are the title.
        if (!seen.lines.empty() && r.y <= seen.lines.back().second)
            break;
        seen.lines.emplace_back(r.text, r.y);
        seen.xs.push_back(r.x);
    }
    return seen;
}

// The title wraps at blanks by the width its font gives each line, into the
// room left of the close button, on one line (y 28) or two (18, 38) with a
// colon after the last; where it cannot fit there, the popup grows to the
// right within the screen and the close button moves with its edge.
TEST_F(SettingPickers, TitleWrapsByItsMeasuredWidthAndThePopupGrowsWhereItCannotFit) {
    struct Case {
        std::function<std::unique_ptr<CChoicePickerDlg>()> make;
        std::wstring title;
        int lines;
        int width;  // the popup's, 0: grown past its own
        int closeFromRight = 55;
    };
    const std::wstring longTitle = L"Realtime screen refresh delay in seconds";
    const std::vector<Case> cases = {
        {Make<CDelayDlg>(), L"Realtime refresh", 1, 310},
        {Make<CDelayDlg>(), L"Realtime screen refresh delay", 2, 310},
        // 21 characters of wide letters do not stand on one line.
        {Make<CDelayDlg>(), L"WWWWWWWWWW WWWWWWWWWW", 2, 310},
        // A word wider than the room is not cut: the popup grows.
        {Make<CMinutesDlg>(), L"LogFileTimeIntervalInMinutesAndSeconds", 1, 0},
        // Three lines' worth: the popup grows until two hold it, nothing is dropped.
        {Make<CDelayDlg>(), longTitle + L" and more words and yet more words", 2, 0},
        {Make<CLanguageDlg>(), longTitle, 1, 575, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title.begin(), c.title.end()));
        auto dlg = c.make();
        const int ownWidth = dlg->PopupWidth();
        const TitleSeen seen = TitleDraws(*dlg, c.title);
        ASSERT_EQ(static_cast<int>(seen.lines.size()), c.lines);
        std::wstring joined;
        for (std::size_t i = 0; i < seen.lines.size(); ++i) {
            const auto& [text, y] = seen.lines[i];
            EXPECT_EQ(seen.xs[i], 25);
            EXPECT_EQ(y, c.lines == 1 ? 28 : 18 + 20 * static_cast<int>(i));
            // Clear of the close button.
            EXPECT_LE(25 + TextWidth(18, 0, text.c_str()), seen.close.left) << std::string(text.begin(), text.end());
            joined += (i ? L" " : L"") + text;
        }
        EXPECT_EQ(joined, c.title + L":");
        const int width = seen.popup.right - seen.popup.left;
        if (c.width)
            EXPECT_EQ(width, c.width);
        else
            EXPECT_GT(width, ownWidth);
        EXPECT_EQ(width - seen.close.left, c.closeFromRight) << "the close button keeps its place from the edge";
        EXPECT_GE(seen.popup.left, 0);
        EXPECT_LE(seen.popup.right, 800);
        EXPECT_EQ(seen.closed, IDCANCEL) << "the moved close button is touched where it stands";
    }
}

TEST_F(SettingPickers, TextsMissingFromTheCatalogueLeaveTheNumberAndTheBlank) {
    // The popups' shared pictures are loaded once per process: load them from
    // the real libraries first, so no later test meets a blank radio face.
    CPickerBase::LoadBitmaps(nullptr);
    {
        TempPanelRoot bare;  // no catalogue libraries
        SetPanelRoot(bare.Host());
        const int holders = CCatalogLibs::InstanceCount();
        for (int i = 0; i < holders; ++i)
            CCatalogLibs::Release();
        for (int i = 0; i < holders; ++i)
            CCatalogLibs::Acquire();
        CDelayDlg dlg;
        dlg.m_nValue = 0;
        ModalRun run(dlg);
        EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(1219)).GetString()), L"");
        EXPECT_EQ(std::wstring(GetWindowTextString(run.Control(1129)).GetString()), L"1 ");
        run.TapControl(1129);
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(dlg.m_nValue, 1);
    }
    PanelRootWithCatalogues();
}

}  // namespace
