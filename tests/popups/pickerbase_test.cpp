// The popup base: the live count, the shared set loaded once and kept over
// live handles, the back buffer, and drawing the shared pictures from two
// threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "popup_fixture.h"
#include "popups/messagepopup.h"
#include "popups/settingpickers.h"
#include "tests/support/emulation.h"

namespace {

class PickerBase : public ManualClockTest {};

TEST_F(PickerBase, SharedSetIsLoadedOnceAndNotReplacedWhenTheCountReturnsToZero) {
    PanelRootWithCatalogues();
    const int before = CPickerBase::Instances();
    HBITMAP first[PICKER_BMP_COUNT] = {};
    {
        CPickerBase base;
        EXPECT_EQ(CPickerBase::Instances(), before + 1);
        CPickerBase::LoadBitmaps(nullptr);
        ASSERT_TRUE(CPickerBase::BitmapsLoaded());
        for (int n = 0; n < PICKER_BMP_COUNT; ++n) {
            ASSERT_NE(CPickerBase::SharedBitmap(n), nullptr) << n;
            first[n] = CPickerBase::SharedBitmap(n)->GetBitmap();
            EXPECT_EQ(CPickerBase::SharedBitmap(n)->GetWidth(), PickerBitmapTable[n].width) << n;
            EXPECT_EQ(CPickerBase::SharedBitmap(n)->GetHeight(), PickerBitmapTable[n].height) << n;
        }
        base.CreateBitmaps(nullptr, 300, 202);
        ASSERT_NE(base.m_pBackBmp, nullptr);
        CMemBmp* back = base.m_pBackBmp;
        base.CreateBackBuffer(nullptr, 300, 202);
        EXPECT_EQ(base.m_pBackBmp, back) << "a second call keeps the existing back buffer";
        EXPECT_EQ(back->GetWidth(), 300);
    }
    if (before == 0) {
        EXPECT_FALSE(CPickerBase::BitmapsLoaded()) << "the last popup clears the flag";
    }
    CPickerBase again;
    CPickerBase::LoadBitmaps(nullptr);
    for (int n = 0; n < PICKER_BMP_COUNT; ++n)
        EXPECT_EQ(CPickerBase::SharedBitmap(n)->GetBitmap(), first[n]) << "not re-created over live handles";
}

// The shared set is loaded by the first popup that opens: in a process of
// its own, where no popup has opened, the set is empty until a picker
// opens, and the picker shows its pictures (the close button's face).
TEST_F(PickerBase, TheFirstPopupShownLoadsTheSharedSetAndShowsIt) {
    SKIP_UNDER_USER_EMULATION(testsupport::kReRunsItsOwnProgram);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PanelRootWithCatalogues();
            const bool emptyBefore = CPickerBase::SharedBitmap(PICKER_BMP_CANCEL) == nullptr;
            COnOffDlg dlg;
            dlg.m_strTitle = L"Setting";
            ModalRun run(dlg);
            CMemBmp* face = CPickerBase::SharedBitmap(PICKER_BMP_CANCEL);
            bool shown = false;
            if (run.Shown() && face) {
                const RECT at = run.ControlRect(IDC_POPUP_CANCEL);
                const HDC dc = face->GetMemDC();
                const COLORREF key = ::GetPixel(dc, 0, 0);
                Surface frame;
                ui::ComposeFrame(frame);
                const int y = face->GetHeight() / 2;
                for (int x = 0; x < face->GetWidth(); ++x) {
                    const COLORREF c = ::GetPixel(dc, x, y);
                    if (c != key) {
                        shown = PixelToColor(frame.Row(at.top + y)[at.left + x]) == c;
                        break;
                    }
                }
            }
            std::fprintf(stderr, "empty before: %d, shown: %d\n", emptyBefore, shown);
            std::_Exit(emptyBefore && shown ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Two threads drawing the same shared pictures at once, as the popup thread
// and the user-interface thread do (the sanitizer builds check it).
TEST_F(PickerBase, DrawingASharedPictureChangesNoSharedState) {
    PanelRootWithCatalogues();
    CPickerBase::LoadBitmaps(nullptr);
    auto draw = [] {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HBITMAP bmp = ::CreateCompatibleBitmap(nullptr, 300, 100);
        HGDIOBJ old = ::SelectObject(dc, bmp);
        for (int i = 0; i < 200; ++i) {
            CPickerBase::DrawSharedBackground(dc, 300, 100);
            CPickerBase::DrawSharedTransp(PICKER_BMP_RADIO_ON_250, dc, 25, 20);
            CPickerBase::DrawSharedTransp(PICKER_BMP_ICON_ERROR, dc, 0, 0);
        }
        const COLORREF mark = ::GetPixel(dc, 25 + 19, 20 + 19);
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
        return mark;
    };
    COLORREF a = 0, b = 0;
    std::thread other([&] { a = draw(); });
    b = draw();
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, ::GetPixel(CPickerBase::SharedBitmap(PICKER_BMP_RADIO_ON_250)->GetMemDC(), 19, 19));
}

}  // namespace
