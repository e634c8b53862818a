// The main screen's views: the view titles, the Favorites view built from
// the devices' positions, the device of each tile and the tile captions.
#include "app/ostreldlg.h"
#include "device/devicetables.h"

#include "app/appglobals.h"
#include "core/catalog.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/ztdevice.h"
#include "core/textids.h"

// Views from 2 up are numbered from 1, so view 2 ends in "1" and view 5 in "4", matching the
// digits PlaceButtons puts on those tabs.
void COstrelDlg::SetViewTitles() {
    Views[0].title = LoadTIDString(TID_FAVORITES, 0, 0);
    Views[1].title = LoadTIDString(TID_MANAGER, 0, 0);
    for (int v = 2; v < VIEW_COUNT; ++v) {
        Views[v].title = LoadTIDString(TID_EXTENSION_BOX, 0, 0);
        Views[v].title.AppendFormat(L"%d", v - 1);
    }
    if (CWnd* tab0 = GetDlgItem(IDC_TAB0))
        tab0->SetWindowText(LoadTIDString(TID_FAVORITES, 1, 0));
}

// Slots count from 1, so tile 0 reads slot 1. UpdateStates calls this when the devices' readiness
// changes, and OpenTileDevice after a device screen closes, since either may alter the positions.
int COstrelDlg::BuildFavorites() {
    for (int s = 1; s <= TILE_COUNT; ++s)
        m_Screen.Favorites[s] = nullptr;
    for (int u = 0; u < MAIN_UNIT_COUNT; ++u) {
        CZTDeviceBackplane* unit = m_Devices.Unit(u);
        if (!unit)
            continue;
        for (int p = 1; p <= PORTS_PER_UNIT; ++p) {
            CZTDevice* d = unit->Child(p);
            if (!d)
                continue;
            const ParamRecord* rec = d->GetParamByQid(QID_FAVORITES_SCREENPOS);
            if (!rec)
                continue;
            // Only the low 16 bits count. Position 0, or one above TILE_COUNT, keeps the device
            // off the view.
            const uint16_t pos = static_cast<uint16_t>(rec->LoadValue());
            if (pos < 1 || pos > TILE_COUNT)
                continue;
            // The first device found keeps a contested slot: lower unit first, then lower port.
            // The later one is only traced.
            if (m_Screen.Favorites[pos])
                Trace("Favorites[%u] ALREADY IN USE!!!", static_cast<unsigned>(pos));
            else
                m_Screen.Favorites[pos] = d;
        }
    }
    return 1;
}

// With no device behind the tile the name stays empty, which clears the caption left by the
// previous view.
void COstrelDlg::UpdateTileCaption(int tile) {
    CString name;
    if (CZTDevice* d = TileDevice(tile))
        d->GetDeviceName(name, 0);
    if (CWnd* button = GetDlgItem(IDC_DEVICE1 + tile))
        button->SetWindowText(name);
}

CZTDevice* COstrelDlg::TileDevice(int tile) const {
    if (tile < 0 || tile >= TILE_COUNT)
        return nullptr;
    if (m_nSelectedTab == 0)
        return m_Screen.Favorites[tile + 1];
    if (m_nSelectedTab < 1 || m_nSelectedTab >= VIEW_COUNT)
        return nullptr;
    auto* unit = static_cast<CZTDeviceBackplane*>(Views[m_nSelectedTab].unit);
    return unit ? unit->Child(tile + 1) : nullptr;
}

void COstrelDlg::UpdateTileCaptions() {
    for (int i = 0; i < TILE_COUNT; ++i)
        UpdateTileCaption(i);
}

void COstrelDlg::SelectView(int view) {
    if (view == m_nSelectedTab || view < 0 || view >= VIEW_COUNT)
        return;
    // While this count is above zero OnTimer holds back its repaints and RunIdleProcessing waits,
    // so every path must lower it again.
    m_nDrawBusy.fetch_add(1);
    // The tab being left is flagged before m_nSelectedTab changes, as its index is lost
    // afterwards.
    m_Screen.ButtonRepaintFlags[REPAINT_TAB0 + m_nSelectedTab].store(1, std::memory_order_relaxed);
    m_nSelectedTab = view;
    DrawTabs();
    UpdateTileCaptions();
    DrawTiles();
    m_Screen.ButtonRepaintFlags[REPAINT_TAB0 + view].store(1, std::memory_order_relaxed);
    // UpdateStates may have disabled tiles for a disconnected unit of the view just left.
    for (CCeTranspButtonST& tile : m_btnDevice)
        if (tile.m_hWnd)
            tile.EnableWindow(TRUE);
    m_Screen.RepaintAllTiles();
    m_nDrawBusy.fetch_sub(1);
}

// On Favorites the unit comes from the device's place in the port array: with 6 ports per unit,
// index 13 gives unit 2. The -1 matches no unit, so UpdateStates skips that tile.
int COstrelDlg::UnitOfTile(int tile) const {
    if (m_nSelectedTab >= 1 && m_nSelectedTab < VIEW_COUNT)
        return m_nSelectedTab - 1;
    const CZTDevice* d = TileDevice(tile);
    const CZTDevice* first = m_Link.Devices().PortDevices.data();
    if (!d || d < first || d >= first + PORT_DEVICE_COUNT)
        return -1;
    return static_cast<int>(d - first) / PORTS_PER_UNIT;
}
