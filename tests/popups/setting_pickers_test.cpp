// The ten setting pickers: where each popup, its close button and its rows
// stand, their labels, which row is marked, and what a touch on each row or
// on the close button returns.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "popup_fixture.h"
#include "popups/settingpickers.h"
#include "platform/testroot.h"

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
        AppRunning = 1;
        AppExitRequest = 0;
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

// Title lines drawn into the popups' back buffers.
std::vector<TextDrawRecord> TitleDraws(CChoicePickerDlg& dlg, const std::wstring& title) {
    std::vector<TextDrawRecord> draws;
    std::mutex lock;
    SetTextDrawHook([&](const TextDrawRecord& r) {
        std::lock_guard g(lock);
        if (r.color == 0x00FF0000 && r.window == nullptr)
            draws.push_back(r);
    });
    dlg.m_strTitle = title.c_str();
    { ModalRun run(dlg); }
    SetTextDrawHook(nullptr);
    std::lock_guard g(lock);
    return draws;
}

TEST_F(SettingPickers, TitleIsOneOrTwoLinesWithAColonAndTheLanguagePickersAlwaysOne) {
    struct Case {
        std::function<std::unique_ptr<CChoicePickerDlg>()> make;
        std::wstring title;
        std::vector<std::pair<std::wstring, int>> lines;  // text, y
    };
    const std::wstring longTitle = L"Realtime screen refresh delay in seconds";
    const std::vector<Case> cases = {
        {Make<CDelayDlg>(), L"Realtime refresh", {{L"Realtime refresh:", 28}}},
        // A word longer than the window is never cut.
        {Make<CMinutesDlg>(), L"LogFileTimeIntervalInMinutes", {{L"LogFileTimeIntervalInMinutes:", 28}}},
        {Make<CDelayDlg>(), L"Realtime screen refresh delay", {{L"Realtime screen refresh", 18}, {L"delay:", 38}}},
        {Make<CDelayDlg>(),
         longTitle + L" and more words",
         {{L"Realtime screen refresh", 18}, {L"delay in seconds and...:", 38}}},
        {Make<CLanguageDlg>(), longTitle, {{longTitle + L":", 28}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title.begin(), c.title.end()));
        auto dlg = c.make();
        const auto draws = TitleDraws(*dlg, c.title);
        std::vector<std::pair<std::wstring, int>> seen;
        for (const TextDrawRecord& r : draws) {
            EXPECT_EQ(r.x, 25);
            EXPECT_EQ(r.height, 18);
            EXPECT_EQ(r.weight, FW_NORMAL);
            if (seen.empty() || seen.back() != std::make_pair(r.text, r.y))
                seen.emplace_back(r.text, r.y);
        }
        // Each paint draws the same lines; the first paint's lines are the title.
        seen.resize(std::min(seen.size(), c.lines.size()));
        EXPECT_EQ(seen, c.lines);
    }
}

TEST_F(SettingPickers, TextsMissingFromTheCatalogueLeaveTheNumberAndTheBlank) {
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
