// What the main screen's tests read and switch of its state beyond its
// interface: the two ways of drawing the tiles, the pictures it holds, the
// popup thread's modal flag, the tick counts of the poll pass and the USB
// export it runs. COstrelDlg names this struct its friend.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/ostreldlg.h"

struct MainScreenTestAccess {
    // Off, the tiles' buttons compose the long way and a paint keys the tab
    // bar over the background.
    static std::atomic<bool>& DrawShortcuts(COstrelDlg& s) { return s.m_bDrawShortcuts; }
    // Off, no face pictures are made.
    static std::atomic<bool>& FacePictures(COstrelDlg& s) { return s.m_bFacePictures; }
    // The background around the tiles and the picture set (null: not loaded).
    static const CBackgroundParts* Background(const COstrelDlg& s) { return s.m_pTheBitmapBase; }
    static CRunPicture* const (&Pictures(const COstrelDlg& s))[PIC_COUNT] { return s.m_pPictures; }
    // The popup thread has a modal popup open.
    static int32_t ModalOpen(const COstrelDlg& s) { return s.m_nModalOpen.load(); }
    // Ticks until the tiles are repainted after a lost popup.
    static uint16_t LostPopupRefreshCountdown(const COstrelDlg& s) { return s.m_nLostPopupRefreshCountdown.load(); }
    // 10 ms ticks counted and not yet handled, and the grid points counted.
    static int32_t TickCount(const COstrelDlg& s) { return s.m_nTickCount.load(); }
    static ULONGLONG TicksCounted(const COstrelDlg& s) { return s.m_nTicksCounted.load(); }
    // The USB export the log-export thread runs.
    static CUsbExport& UsbExport(COstrelDlg& s) { return s.m_UsbExport; }
    // The System screen, once the main screen made it (null before).
    static CHMISettingsDlg* SystemScreen(COstrelDlg& s) { return s.m_pHMISettingsDlg; }
};
