// Every page of every fixture device in Dutch, Swedish and German, and
// records of every TYPE and VIEW_AS: each text inside its area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "device/deviceparts.h"
#include "device/refreshlist.h"
#include "page_fixture.h"
#include "tests/support/devicescreen_test_access.h"
#include "tests/support/test_program.h"
#include "tests/support/test_screen_pictures.h"

namespace {

// The right edge of the area a text drawn at (x, y) on the tab may reach.
int AreaRight(int tab, const TextDrawRecord& r, const std::vector<TextDrawRecord>& log) {
    // Header texts are recognised by y before the tab is considered: the tab rules below go by x
    // alone and would give a device name the limit of a row.
    if (r.y == 95)
        return 390;  // device name, up to the alarm icon
    if (r.y == 90)
        return 740;  // page counter
    // True if another non-empty text starts at exactly x on the same y. Empty records are skipped,
    // so a column drawn without text leaves its space to the one before it.
    auto columnAt = [&](int x) {
        for (const TextDrawRecord& o : log)
            if (o.x == x && o.y == r.y && !o.text.empty())
                return true;
        return false;
    };
    switch (tab) {
    case TAB_INFORMATION:
        if (r.x == PAGE_NAME_X)
            return PAGE_NAME_RIGHT;
        // A value may run on to the next filled column: to the minimum if there is one, else to
        // the maximum, else to the end of the row.
        if (r.x == PAGE_VALUE_X)
            return columnAt(PAGE_MIN_X) ? PAGE_MIN_X : columnAt(PAGE_MAX_X) ? PAGE_MAX_X : PAGE_ROW_RIGHT;
        if (r.x == PAGE_MIN_X)
            return columnAt(PAGE_MAX_X) ? PAGE_MAX_X : PAGE_ROW_RIGHT;
        return PAGE_ROW_RIGHT;
    case TAB_MAINTENANCE:
        // A row's label must end before 330; a text further right, such as the calibration state
        // at x 400, may use the rest of the line.
        return r.x == PAGE_NAME_X ? 330 : PAGE_LOG_RIGHT;
    default:
        return PAGE_LOG_RIGHT;
    }
}

// Measures each text at its own height. A text ending exactly on the limit passes, and EXPECT
// rather than ASSERT lets one run report every overlong text of the page.
void ExpectInsideAreas(HDC dc, int tab, const std::vector<TextDrawRecord>& log, const char* what) {
    for (const TextDrawRecord& r : log) {
        const int right = AreaRight(tab, r, log);
        EXPECT_LE(r.x + TextWidth(dc, r.text.c_str(), r.height), right)
            << what << " tab " << tab << " at (" << r.x << ", " << r.y
            << "): " << std::string(r.text.begin(), r.text.end());
    }
}

}  // namespace

TEST_F(PageTest, EveryPageInEveryLanguageStaysInsideItsAreas) {
    struct Lang {
        uint8_t language;
        // The text serves twice: it shows that the catalogue has switched, and it must turn up on
        // the first maintenance page. Without it, the widths could be measured in the wrong
        // language unnoticed.
        WORD tid;             // a text of the maintenance page
        const wchar_t* text;  // in that language
    } languages[] = {
        {5, 1217, L"Apparaat loskoppelen"}, {8, 1213, L"Fabriksåterställning"}, {1, 1213, L"Werkseinstellungen laden"}};
    TheUserSession().CurrentUserLevel = 4;  // Expert: the highest level that reads the language catalogue
    for (const Lang& l : languages) {
        ChangeLanguage(TheSettings(), l.language);
        ASSERT_EQ(TIDStringLang(l.tid), l.text) << "language " << int(l.language);
        for (CZTDevice* dev : All()) {
            // All slots are written, those past the record count with nullptr, so a device with
            // few records keeps no pointers to the records of the device before it.
            for (int i = 0; i < PARAM_RECORDS_PER_DEVICE; ++i)
                TestProgram().Refresh.RefreshParamList[i].store(
                    i < DeviceParts::Params(*dev).m_nParams.load() ? &DeviceParts::Params(*dev).m_Params[i] : nullptr);
            // Six rows to a page, rounded up: 6 records give 11 / 6 = 1 page, 7 give 12 / 6 = 2. A
            // device without records still gets one page.
            const int infoPages = std::max(1, (DeviceParts::Params(*dev).m_nParams.load() + 5) / 6);
            struct Page {
                int tab, page;
            };
            std::vector<Page> pages;
            for (int p = 1; p <= infoPages; ++p)
                pages.push_back({TAB_INFORMATION, p});
            pages.push_back({TAB_GRAPHICS, 1});
            pages.push_back({TAB_ACTION_LOG, 1});
            pages.push_back({TAB_DATA_LOG, 1});
            for (int p = 1; p <= 3; ++p)
                pages.push_back({TAB_MAINTENANCE, p});
            for (const Page& p : pages) {
                // A new dialog for each page, so tab, page and progress never carry over from the
                // page before.
                CInfoSettingsDlg dlg(TestProgram(), TestScreenPictures(), TheSettings(), TheUserSession());
                dlg.SetDevice(dev);
                DeviceScreenTestAccess::Tab(dlg) = p.tab;
                DeviceScreenTestAccess::Page(dlg) = p.page;
                DeviceScreenTestAccess::PageCount(dlg) = p.tab == TAB_INFORMATION ? infoPages : 3;
                DeviceScreenTestAccess::CalibProgress(dlg) = 100;
                // The log collects texts over several draws; cleared here, it holds this page
                // alone.
                ui::ClearTextLog();
                PageDC page;
                dlg.DrawPage(page.dc);
                const auto log = Drawn();
                ExpectInsideAreas(page.dc, p.tab, log, DeviceParts::Identity(*dev).m_szDeviceName);
                if (p.tab == TAB_MAINTENANCE && p.page == 1) {
                    EXPECT_NE(Find(log, l.text), nullptr) << DeviceParts::Identity(*dev).m_szDeviceName;
                }
            }
        }
    }
    TheUserSession().CurrentUserLevel = 0;
}

// 41 types, 46 views and 5 values make 9430 records, written over and over into the first records
// of one device and drawn in groups.
TEST_F(PageTest, RecordsOfEveryTypeAndViewAsDrawInsideTheirRows) {
    ChangeLanguage(TheSettings(), 1);  // German: the longest texts
    CZTDevice& dev = Charger();
    // Zero, one, the largest and smallest signed numbers and all bits set, which is -1 when read
    // as signed.
    const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    PageDC page;
    int row = 0;
    // Counts names, to prove that records were really drawn and did not pass by being skipped:
    // 9200 are expected, as the 46 * 5 = 230 records of TYPE 0 have none.
    size_t drawn = 0;
    const ParamRecord* rows[PAGE_ROWS] = {};
    // Draws and checks the gathered group, then empties the pointers so that a shorter last group
    // does not draw old records again.
    auto flush = [&] {
        ui::ClearTextLog();
        DrawInfoRows(page.dc, dev, rows);
        const auto log = Drawn();
        for (const TextDrawRecord& r : log)
            drawn += r.x == PAGE_NAME_X;
        ExpectInsideAreas(page.dc, TAB_INFORMATION, log, "record");
        for (auto& r : rows)
            r = nullptr;
        row = 0;
    };
    for (int32_t type = 0; type <= 40; ++type) {
        for (int32_t view = 0; view <= 45; ++view) {
            for (uint32_t v : values) {
                // Six records at a time, each a full-width text and a byte list
                // longer than its buffer.
                dev.EditRecord(row, [&](ParamRecord& r) {
                    // The same few records are reused for every group, so each is cleared before
                    // it is filled.
                    r.Clear();
                    r.QID = static_cast<uint32_t>(100 + row);
                    r.TYPE = type;
                    r.VIEW_AS = view;
                    r.VALUE = r.VALUE_MIN = r.VALUE_DFLT = v;
                    r.VALUE_MAX = ~v;
                    r.NR_OF_ELEM = 1000;
                    // Fills the field to its last byte, leaving no terminating zero.
                    std::memset(r.TEXTVALUE, 'W', sizeof r.TEXTVALUE);
                });
                dev.SetRecordCount(static_cast<uint16_t>(row + 1));
                // Points into the device, not at a copy: the record must stay as it is until flush
                // has drawn it.
                rows[row] = &DeviceParts::Params(dev).m_Params[row];
                if (++row == PAGE_ROWS)
                    flush();
            }
        }
    }
    // 9430 is not a multiple of six; the last four records are drawn here.
    if (row)
        flush();
    // Every record of a TYPE other than 0 drew its name.
    EXPECT_EQ(drawn, size_t{40 * 46 * 5});
}
