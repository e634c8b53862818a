// The main screen's drawing: the pictures loaded once at start, the buttons
// placed on the layout, the tab bar, the tile pictures and the paint that
// composes them: the header into its buffer (its buttons take their
// background from there), the rest straight onto the window. Everything
// here runs on the user-interface thread.
#include "app/ostreldlg.h"

#include <algorithm>
#include <iterator>

#include "app/appglobals.h"
#include "core/productid.h"
#include "core/settings.h"
#include "core/sysservices.h"
#include "core/trace.h"
#include "device/backplane.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "platform/memory.h"
#include "widgets/facepainter.h"
#include "widgets/textdraw.h"

const LayoutEntry MainLayout[LAYOUT_COUNT] = {
    {0, 0, 800, 480, 10000},    // background
    {0, 0, 800, 72, 10001},     // header
    {0, 9, 800, 63, 10002},     // tab bar
    {506, 9, 54, 54, 10009},    // Info button
    {579, 9, 54, 54, 10016},    // Settings button
    {653, 14, 132, 44, 10011},  // logo button
    {15, 108, 771, 5, 10012},   // line under the header
    {5, 9, 125, 59, 0},         // tab 0
    {130, 9, 68, 60, 0},        // tabs 1-5
    {198, 9, 68, 60, 0},       {266, 9, 68, 60, 0},     {334, 9, 68, 60, 0},
    {402, 9, 68, 60, 0},       {15, 123, 252, 159, 0},  // tiles 1-6
    {275, 123, 252, 159, 0},   {535, 123, 252, 159, 0}, {15, 300, 252, 159, 0},
    {275, 300, 252, 159, 0},   {535, 300, 252, 159, 0},
};

namespace {

constexpr int kBackgroundId = 10000;
constexpr int kTabBarId = 10002;
constexpr int kTabBarWidth = 470;
constexpr int kTabBarHeight = 63;
constexpr int kTileWidth = 252;
constexpr int kTileHeight = 159;
constexpr int kHeaderHeight = 72;

constexpr COLORREF kYellow = 0x0000FFFF;
// Where the parts drawn over the background lie on the screen.
constexpr RECT kInfoArea{506, 9, 560, 63};       // busy picture and export progress
constexpr RECT kSettingsArea{579, 9, 633, 63};   // user-level picture
constexpr RECT kTitleArea{0, 72, 800, 108};      // the view's title, above the line
constexpr RECT kMemoryArea{555, 325, 800, 415};  // the memory panel
constexpr RECT kTabBarArea{0, 9, 470, 72};
// The header, with every button but the tiles on it.
constexpr RECT kHeaderArea{0, 0, SCREEN_WIDTH, kHeaderHeight};

RECT TileArea(int tile) {
    const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + tile];
    return RECT{e.x, e.y, e.x + e.width, e.y + e.height};
}

MainPicture UserPicture(int32_t level) {
    return level <= USER_LEVEL_BASIC      ? PIC_USER_BASIC
           : level == USER_LEVEL_ADVANCED ? PIC_USER_ADVANCED
           : level == USER_LEVEL_EXPERT   ? PIC_USER_EXPERT
                                          : PIC_USER_SERVICE;
}

struct PictureRow {
    MainPicture role;
    int id;
    int width, height;
};
// The neutraliser picture is loaded twice: once for neutralisers, once for nozzles.
constexpr PictureRow kPictures[PIC_COUNT] = {
    {PIC_TAB0_SELECTED, 10003, 125, 59},
    {PIC_TAB0_UNSELECTED, 10004, 125, 59},
    {PIC_TAB_SELECTED, 10007, 68, 60},
    {PIC_TAB_UNSELECTED, 10008, 68, 60},
    {PIC_TAB_WARNING, 10013, 68, 60},
    {PIC_TAB_ALARM, 10014, 68, 60},
    {PIC_BUSY, 10015, 54, 54},
    {PIC_USER_BASIC, 10016, 54, 54},
    {PIC_USER_ADVANCED, 10017, 54, 54},
    {PIC_USER_EXPERT, 10018, 54, 54},
    {PIC_USER_SERVICE, 10019, 54, 54},
    {PIC_BACK_GRAY, 10102, 252, 159},
    {PIC_BACK_BLUE, 10100, 252, 159},
    {PIC_BACK_GREEN, 10101, 252, 159},
    {PIC_BACK_YELLOW, 10104, 252, 159},
    {PIC_BACK_RED, 10105, 252, 159},
    {PIC_ICON_CHARGER, 10106, 150, 150},
    {PIC_ICON_NEUTRALISER, 10108, 150, 150},
    {PIC_ICON_NOZZLE, 10108, 150, 150},
    {PIC_ICON_SENSOR, 10109, 150, 150},
    {PIC_ICON_DETECTOR, 10110, 150, 150},
    {PIC_ICON_DISCONNECT, 10111, 250, 150},
    {PIC_MODE_DISCONNECT, 10121, 72, 72},
    {PIC_MODE_PAUSE_BLUE, 10123, 72, 72},
    {PIC_MODE_PAUSE_GREEN, 10124, 72, 72},
    {PIC_MODE_PLAY_BLUE, 10129, 72, 72},
    {PIC_MODE_PLAY_GREEN, 10130, 72, 72},
    {PIC_MODE_BUSY_BLUE, 10140, 72, 72},
    {PIC_MODE_BUSY_GREEN, 10141, 72, 72},
    {PIC_REMOTE_OFF_BLUE, 10349, 44, 44},
    {PIC_REMOTE_OFF_GREEN, 10343, 44, 44},
    {PIC_REMOTE_ON_HV_OFF, 10340, 44, 44},
    {PIC_REMOTE_ON_HV_ON, 10341, 44, 44},
};

// Raises m_nDrawBusy for one drawing job.
class DrawBusy {
public:
    explicit DrawBusy(std::atomic<int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~DrawBusy() { count_.fetch_sub(1); }
    DrawBusy(const DrawBusy&) = delete;
    DrawBusy& operator=(const DrawBusy&) = delete;

private:
    std::atomic<int32_t>& count_;
};

CMemBmp* NewPicture(CDC* dc, int id, int x, int y, int width, int height) {
    auto* bmp = new CMemBmp;
    bmp->CreateMemBitmap(dc, id, x, y, width, height);
    if (!bmp->GetBitmap()) {
        delete bmp;
        return nullptr;
    }
    return bmp;
}

// The picture set is kept as runs where that is smaller (app/runpicture.h).
CRunPicture* NewRunPicture(CDC* dc, int id, int width, int height) {
    auto* picture = new CRunPicture;
    if (!picture->Load(dc, id, width, height)) {
        delete picture;
        return nullptr;
    }
    return picture;
}

template <class Picture> void Opaque(Picture* bmp, HDC dc, int x, int y) {
    CFacePainter::Opaque(dc, bmp, x, y);
}

template <class Picture> void Keyed(Picture* bmp, HDC dc, int x, int y) {
    CFacePainter::Keyed(dc, bmp, x, y);
}

template <class Picture> void FreePicture(Picture*& bmp) {
    delete bmp;
    bmp = nullptr;
}

int32_t ParamValue(CZTDevice& d, int qid, bool* found) {
    const ParamRecord* rec = d.GetParamByQid(qid);
    *found = rec != nullptr;
    return rec ? static_cast<int32_t>(rec->LoadValue()) : 0;
}

}  // namespace

int MainPictureId(MainPicture pic) {
    for (const PictureRow& row : kPictures)
        if (row.role == pic)
            return row.id;
    return 0;
}

// ---- loading ---------------------------------------------------------------------------------

void COstrelDlg::LoadBitmaps(CDC* dc) {
    FreeBitmaps();
    ComposeBackground(dc);
    // The header's buffer is made once the whole picture has gone.
    m_BackDC.CreateCompatibleDC(dc);
    m_hBackBitmap = ::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, SCREEN_WIDTH, kHeaderHeight);
    if (m_BackDC.m_hDC && m_hBackBitmap)
        m_hBackOld = ::SelectObject(m_BackDC.m_hDC, m_hBackBitmap);
    LoadTilePictures(dc);
}

void COstrelDlg::ComposeBackground(CDC* dc) {
    CMemBmp* base = NewPicture(dc, kBackgroundId, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    m_pTabBarBmp = NewPicture(dc, kTabBarId, 0, 0, kTabBarWidth, kTabBarHeight);
    m_TabFacesDrawn.reset();
    // The layout's background is the picture the base already is: it is not
    // loaded a second time to be drawn over itself.
    for (int i = 0; i < LAYOUT_COUNT; ++i) {
        const LayoutEntry& e = MainLayout[i];
        if (e.picture && !(e.picture == kBackgroundId && e.x == 0 && e.y == 0))
            m_pLayoutBmp[i] = NewPicture(dc, e.picture, e.x, e.y, e.width, e.height);
    }
    // The first paint composes all of the back buffer.
    m_BackDirty.assign(1, RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    if (!base)
        return;
    // The background is composed once and kept around the tiles; only the
    // tab bar's picture is kept.
    base->Select();
    const HDC composed = base->GetMemDC();
    for (int i = 0; i <= 6; ++i)
        if (m_pLayoutBmp[i])
            DrawLayoutBitmap(composed, i, i >= 2);
    for (int i = 0; i <= 6; ++i)
        if (i != LAYOUT_TABBAR)
            FreePicture(m_pLayoutBmp[i]);
    std::vector<RECT> tiles;
    for (int i = 0; i < TILE_COUNT; ++i)
        tiles.push_back(TileArea(i));
    m_pTheBitmapBase = new CBackgroundParts;
    if (!m_pTheBitmapBase->Keep(composed, SCREEN_WIDTH, SCREEN_HEIGHT, tiles)) {
        delete m_pTheBitmapBase;
        m_pTheBitmapBase = nullptr;
    }
    base->DeSelect();
    FreePicture(base);
}

void COstrelDlg::LoadTilePictures(CDC* dc) {
    if (!m_pTheBitmapBase) {
        Trace("[COstrelDlg::LoadBitmaps] m_pTheBitmapBase ALARM_BITMAP_DOES_NOT_EXIST");
        return;
    }
    if (m_pTabBarBmp && m_TabBarBack.Make(m_BackDC.m_hDC, kTabBarWidth, kTabBarHeight) &&
        m_TabBarShown.Make(m_BackDC.m_hDC, kTabBarWidth, kTabBarHeight)) {
        m_pTheBitmapBase->Draw2(m_TabBarBack.dc, -MainLayout[LAYOUT_TABBAR].x, -MainLayout[LAYOUT_TABBAR].y);
        RefreshTabBar(RECT{0, 0, kTabBarWidth, kTabBarHeight});
    } else {
        m_TabBarBack.Release();
        m_TabBarShown.Release();
    }
    for (const PictureRow& row : kPictures)
        m_pPictures[row.role] = NewRunPicture(dc, row.id, row.width, row.height);
}

void COstrelDlg::FreeBitmaps() {
    FreePictures();
    if (m_BackDC.m_hDC && m_hBackOld)
        ::SelectObject(m_BackDC.m_hDC, m_hBackOld);
    m_hBackOld = nullptr;
    if (m_hBackBitmap)
        ::DeleteObject(m_hBackBitmap);
    m_hBackBitmap = nullptr;
    if (m_BackDC.m_hDC)
        m_BackDC.DeleteDC();
}

void COstrelDlg::FreePictures() {
    m_TileFaces.Clear();
    for (int i = 0; i < TILE_COUNT; ++i) {
        m_TileShown[i].reset();
        m_TileFace[i] = TileFace{PIC_BACK_GRAY};
    }
    delete m_pTheBitmapBase;
    m_pTheBitmapBase = nullptr;
    FreePicture(m_pTabBarBmp);
    m_TabFacesDrawn.reset();
    m_TabBarBack.Release();
    m_TabBarShown.Release();
    for (CMemBmp*& bmp : m_pLayoutBmp)
        FreePicture(bmp);
    for (CRunPicture*& p : m_pPictures)
        FreePicture(p);
}

COstrelDlg::CoveredScope::CoveredScope(COstrelDlg& screen) : m_Screen(screen) {
    m_Screen.FreePictures();
    ReleaseFreedMemory();
}

COstrelDlg::CoveredScope::~CoveredScope() {
    CClientDC dc(&m_Screen);
    m_Screen.ComposeBackground(&dc);
    m_Screen.LoadTilePictures(&dc);
    // The tab bar was loaded bare: its faces are drawn now, not at the next
    // refresh or the next change of a unit, which may be long away.
    m_Screen.DrawTabs();
    m_Screen.DrawTiles();
    // Whatever was painted while the pictures were gone is painted again.
    if (m_Screen.m_hWnd)
        ::RedrawWindow(m_Screen.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void COstrelDlg::DrawLayoutBitmap(HDC dc, int entry, bool transparent) {
    const LayoutEntry& e = MainLayout[entry];
    CFacePainter::Draw(dc, m_pLayoutBmp[entry], e.x, e.y, transparent);
}

void COstrelDlg::PlaceButton(CCeTranspButtonST& button, const LayoutEntry& entry, LPCTSTR caption, int fontHeight,
                             bool tileStyle) {
    if (!button.m_hWnd)
        return;
    ::SetWindowPos(button.m_hWnd, HWND_TOP, entry.x, entry.y, entry.width, entry.height, SWP_SHOWWINDOW);
    button.DrawBorder(FALSE);
    button.SetText(caption ? caption : L"");
    // A tile's button paints its tile itself (CTileButton); the others lie
    // on the header.
    if (!tileStyle)
        button.SetBk(m_BackDC.m_hDC, m_hBackBitmap);
    if (fontHeight > 0)
        button.SetFontSize(fontHeight, TRUE);
    if (tileStyle) {
        for (BYTE bk : {BTNST_COLOR_BK_IN, BTNST_COLOR_BK_OUT, BTNST_COLOR_BK_FOCUS})
            button.SetColor(bk, 0xC0C0C0, FALSE);
        for (BYTE fg : {BTNST_COLOR_FG_IN, BTNST_COLOR_FG_OUT, BTNST_COLOR_FG_FOCUS})
            button.SetColor(fg, 0xFFFFFF, FALSE);
        button.SetAlign(0, 0, FALSE);
    }
}

// ---- the tab bar and the tiles ------------------------------------------------------------------

bool COstrelDlg::DrawTabs() {
    if (!m_pTabBarBmp)
        return false;
    std::array<int, VIEW_COUNT> faces;
    faces.fill(-1);
    faces[0] = m_nSelectedTab == 0 ? PIC_TAB0_SELECTED : PIC_TAB0_UNSELECTED;
    for (int v = 1; v < VIEW_COUNT; ++v) {
        if (!Views[v].visible)
            continue;
        const auto* unit = static_cast<const CZTDeviceBackplane*>(Views[v].unit);
        const MainUnitAlerts a = unit ? unit->Alerts() : MainUnitAlerts{};
        if (v == m_nSelectedTab)
            faces[v] = a.alarm ? PIC_TAB_ALARM : PIC_TAB_SELECTED;
        else if (a.alarm || a.portAlarm)
            faces[v] = PIC_TAB_ALARM;
        else if (a.warning || a.portWarning)
            faces[v] = PIC_TAB_WARNING;
        else
            faces[v] = PIC_TAB_UNSELECTED;
    }
    // The tab bar shows these faces already.
    if (m_TabFacesDrawn == faces)
        return false;
    m_TabFacesDrawn = faces;
    DrawBusy busy(m_nDrawBusy);
    m_pTabBarBmp->Select();
    const HDC bar = m_pTabBarBmp->GetMemDC();
    Opaque(m_pPictures[faces[0]], bar, 5, 0);
    const LayoutEntry& tab0 = MainLayout[LAYOUT_TAB0];
    RECT drawn{tab0.x, 0, tab0.x + tab0.width, kTabBarHeight};  // what the faces drew over
    for (int v = 1; v < VIEW_COUNT; ++v) {
        if (faces[v] < 0)
            continue;
        const LayoutEntry& tab = MainLayout[LAYOUT_TAB0 + v];
        drawn.right = std::max<LONG>(drawn.right, tab.x + tab.width);
        Keyed(m_pPictures[faces[v]], bar, tab.x, 0);
    }
    m_pTabBarBmp->DeSelect();
    RefreshTabBar(drawn);
    // Only where the faces lie did the tab bar change.
    RECT changed = drawn;
    ::OffsetRect(&changed, kTabBarArea.left, kTabBarArea.top);
    MarkBackDirty(changed);
    return true;
}

void COstrelDlg::RefreshTabBar(const RECT& part) {
    if (!m_TabBarShown.dc || !m_pTabBarBmp)
        return;
    const int w = part.right - part.left, h = part.bottom - part.top;
    CFacePainter::Copy(m_TabBarShown.dc, part.left, part.top, w, h, m_TabBarBack.dc, part.left, part.top);
    CFacePainter::KeyedPart(m_TabBarShown.dc, m_pTabBarBmp, part, part);
}

bool COstrelDlg::DrawTile(int tile, CZTDevice* d) {
    if (tile < 0 || tile >= TILE_COUNT)
        return false;
    DrawBusy busy(m_nDrawBusy);
    const bool swap = m_PanelSettings.SwapStandbyRunColors.load() != 0;
    // The device's state as one snapshot (an empty tile's is an unconnected
    // device's); its parameters are looked up where a picture depends on them.
    const DeviceSnapshot s = d ? d->Snapshot() : DeviceSnapshot{};
    const uint8_t status = s.status;
    const int state = s.devState;
    const int mode = s.Mode();

    // The background by state. A device in mode 0 or 3 gets the grey one,
    // so the tile never shows what another view left in this buffer.
    MainPicture back;
    const StateAlert alert = StateAlertOf(state, status);
    if (state == DEVSTATE_NOT_CONNECTED)
        back = PIC_BACK_GRAY;
    else if (alert == StateAlert::Red)
        back = PIC_BACK_RED;
    else if (alert == StateAlert::Yellow)
        back = PIC_BACK_YELLOW;
    else if (mode == CONTROL_MODE_STANDBY)
        back = swap ? PIC_BACK_BLUE : PIC_BACK_GREEN;
    else if (mode == CONTROL_MODE_RUN)
        back = swap ? PIC_BACK_GREEN : PIC_BACK_BLUE;
    else
        back = PIC_BACK_GRAY;

    // The picture of the device's kind.
    const int cls = s.deviceClass;
    int icon = -1;
    if (cls == DEVCLASS_NONE) {
        icon = PIC_ICON_DISCONNECT;
    } else {
        switch (ShownDeviceClass(*d)) {
        case DEVCLASS_CHARGER:
            icon = PIC_ICON_CHARGER;
            break;
        case DEVCLASS_NEUTRALISER:
            icon = PIC_ICON_NEUTRALISER;
            break;
        case DEVCLASS_SENSOR:
            icon = PIC_ICON_SENSOR;
            break;
        case DEVCLASS_DETECTOR:
            icon = PIC_ICON_DETECTOR;
            break;
        case DEVCLASS_NOZZLE:
            icon = PIC_ICON_NOZZLE;
            break;
        case DEVCLASS_ANALOG_DEVICE:
            break;  // of a kind not known yet
        default:
            Trace("[Unknown device type...]");
            break;
        }
    }

    // The remote input, for a running device that is neither lost nor restarted.
    int remotePic = -1;
    if (d && mode == CONTROL_MODE_RUN && state != DEVSTATE_LOST && state != DEVSTATE_RESTARTED) {
        bool hasRemote = false;
        if (cls == DEVCLASS_CHARGER || cls == DEVCLASS_NEUTRALISER || cls == DEVCLASS_SENSOR ||
            cls == DEVCLASS_ANALOG_DEVICE) {
            bool found = false;
            hasRemote = ParamValue(*d, QID_REMOTE_CHECK, &found) != 0 && found;
        } else if (cls == DEVCLASS_ANALOG_CHARGER) {
            hasRemote = true;
        }
        if (hasRemote) {
            MainPicture remote = PIC_REMOTE_ON_HV_ON;
            const bool oldSensor = cls == DEVCLASS_SENSOR && !d->IsCountryV2();
            const bool oldBar =
                (cls == DEVCLASS_CHARGER || cls == DEVCLASS_NEUTRALISER || cls == DEVCLASS_ANALOG_DEVICE) &&
                s.pid == PID_BAR && !d->IsCountryV2();
            if (m_PanelSettings.RealtimeScreenRefresh.load() > 0 && !oldSensor && !oldBar) {
                if (status & STATUS_REMOTE_ON)
                    remote =
                        cls == DEVCLASS_SENSOR || (status & STATUS_HV_OK) ? PIC_REMOTE_ON_HV_ON : PIC_REMOTE_ON_HV_OFF;
                else
                    remote = swap ? PIC_REMOTE_OFF_BLUE : PIC_REMOTE_OFF_GREEN;
            }
            remotePic = remote;
        }
    }

    // The mode's picture: play, pause, hourglass or cross.
    MainPicture modePic = PIC_MODE_DISCONNECT;
    const bool ready = s.Ready();
    if (state == DEVSTATE_NOT_CONNECTED || state == DEVSTATE_LOST || state == DEVSTATE_RESTARTED || mode == 0)
        modePic = PIC_MODE_DISCONNECT;
    else if (mode == CONTROL_MODE_STANDBY)
        modePic = ready ? (swap ? PIC_MODE_PAUSE_BLUE : PIC_MODE_PAUSE_GREEN)
                        : (swap ? PIC_MODE_BUSY_BLUE : PIC_MODE_BUSY_GREEN);
    else if (mode == CONTROL_MODE_RUN)
        modePic = ready ? (swap ? PIC_MODE_PLAY_GREEN : PIC_MODE_PLAY_BLUE)
                        : (swap ? PIC_MODE_BUSY_GREEN : PIC_MODE_BUSY_BLUE);
    else
        TraceInst("[ALARM::INVALID_DEVICE_STATE=%02X(%02X)%02X]", s.instance, static_cast<unsigned>(mode),
                  static_cast<unsigned>(status), static_cast<unsigned>(state));

    // The face is drawn from its pictures once; a tile that shows it again
    // shows that picture. Without one (none could be made, or face pictures
    // are off) the tile is drawn from the picture set wherever it is shown.
    const TileFace face{back, icon, remotePic, modePic};
    // The tile shows this face from its picture already.
    if (m_TileShown[tile] && m_TileFace[tile] == face)
        return false;
    MarkBackDirty(TileArea(tile));
    m_TileFace[tile] = face;
    m_TileShown[tile].reset();
    // While another screen covers this one its pictures are gone: a face
    // drawn now would be kept blank, so only the face is noted.
    if (!m_bFacePictures.load(std::memory_order_relaxed) || !m_BackDC.m_hDC || !m_pTheBitmapBase)
        return true;
    m_TileShown[tile] = m_TileFaces.Hold(face);
    if (m_TileShown[tile])
        return true;
    // Made like the header's buffer, which the face is shown with.
    std::shared_ptr<TileFaceCopy> drawn = m_TileFaces.Add(face, m_BackDC.m_hDC, kTileWidth, kTileHeight);
    if (drawn)
        DrawTileFace(face, drawn->dc, 0, 0);
    m_TileShown[tile] = drawn;
    return true;
}

void COstrelDlg::DrawTileFace(const TileFace& face, HDC dst, int x, int y) {
    auto picture = [this](int role) { return role >= 0 && role < PIC_COUNT ? m_pPictures[role] : nullptr; };
    Opaque(picture(face.back), dst, x, y);
    if (face.icon == PIC_ICON_DISCONNECT)
        Keyed(picture(face.icon), dst, x, y + 3);
    else
        Keyed(picture(face.icon), dst, x + 30, y + 10);
    Keyed(picture(face.remote), dst, x + 155, y + 38);
    Keyed(picture(face.mode), dst, x + 120, y + 74);
}

void COstrelDlg::CopyTile(int tile, HDC dst, int x, int y) {
    if (m_TileShown[tile])
        CFacePainter::Copy(dst, x, y, kTileWidth, kTileHeight, m_TileShown[tile]->dc, 0, 0);
    else
        DrawTileFace(m_TileFace[tile], dst, x, y);
}

bool COstrelDlg::DrawTileBackground(int tile, HDC dst) {
    if (tile < 0 || tile >= TILE_COUNT || !m_pTheBitmapBase)
        return false;
    CopyTile(tile, dst, 0, 0);
    // As the screen shows it: with what its last composition drew over it.
    const OverlayState& o = m_ComposedOverlay;
    if (TileDrawnOver(tile, o) || !m_bDrawShortcuts.load(std::memory_order_relaxed)) {
        const RECT area = TileArea(tile);
        DrawTileFigures(tile, o, dst, -area.left, -area.top);
        RECT underPanel;
        if (!o.memory[0].IsEmpty() && ::IntersectRect(&underPanel, &area, &kMemoryArea))
            DrawMemoryPanel(o, dst, -area.left, -area.top);
    }
    return true;
}

void CTileButton::OnDrawBackground(CDC* dc, CRect* rect) {
    if (!m_pScreen || !dc || !m_pScreen->DrawTileBackground(m_nTile, dc->m_hDC))
        CCeTranspButtonST::OnDrawBackground(dc, rect);
}

void COstrelDlg::DrawTiles() {
    for (int i = 0; i < TILE_COUNT; ++i)
        DrawTile(i, TileDevice(i));
}

// ---- the paint ------------------------------------------------------------------------------------

COstrelDlg::OverlayState COstrelDlg::CurrentOverlay() const {
    OverlayState o;
    o.busy = !m_bAllDevicesOk || m_UsbExport.m_bExporting.load();
    const int32_t level = m_UserSession.CurrentUserLevel.load();
    o.userPicture = UserPicture(level);
    if (m_nSelectedTab >= 0 && m_nSelectedTab < VIEW_COUNT)
        o.title = Views[m_nSelectedTab].title;
    o.progress = m_UsbExport.m_nProgress.load();
    if (m_PanelSettings.ShowMemUse.load()) {
        const MemoryStatistics m = TheServiceValues().MemoryStats.Get();
        o.memory[0].Format(L"%u %%", static_cast<unsigned>(m.memoryLoad));
        o.memory[1].Format(L"%u kB", static_cast<unsigned>(m.heapKBytes));
        o.memory[2].Format(L"%lu byte", static_cast<unsigned long>(m.heapBytes));
        o.memory[3].Format(L"%u byte", static_cast<unsigned>(m.freeMemory));
    }
    // The service figures on the tiles: the parameter index while the list
    // is read, the time-out count; 0 for none.
    for (int i = 0; i < TILE_COUNT; ++i) {
        o.figures[i][0] = o.figures[i][1] = 0;
        CZTDevice* d = TileDevice(i);
        if (level < USER_LEVEL_SERVICE || !d)
            continue;
        const DeviceSnapshot s = d->Snapshot();
        if (s.devState == DEVSTATE_NOT_CONNECTED || s.devState == DEVSTATE_LOST || s.devState == DEVSTATE_RESTARTED)
            continue;
        if (!s.paramsValid)
            o.figures[i][0] = s.paramIndex;
        o.figures[i][1] = s.timeoutCount;
    }
    return o;
}

void COstrelDlg::MarkBackDirty(const RECT& area) {
    // Many areas before a paint (a screen that is not painted meanwhile):
    // the whole of it, once.
    if (m_BackDirty.size() >= 32)
        m_BackDirty.assign(1, RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
    else
        m_BackDirty.push_back(area);
}

void COstrelDlg::InvalidateChangedAreas() {
    const OverlayState now = CurrentOverlay();
    const OverlayState& was = m_ComposedOverlay;
    if (now.busy != was.busy || now.progress != was.progress)
        MarkBackDirty(kInfoArea);
    if (now.userPicture != was.userPicture)
        MarkBackDirty(kSettingsArea);
    if (!(now.title == was.title))
        MarkBackDirty(kTitleArea);
    if (!std::equal(std::begin(now.memory), std::end(now.memory), std::begin(was.memory)))
        MarkBackDirty(kMemoryArea);
    for (int i = 0; i < TILE_COUNT; ++i)
        if (now.figures[i][0] != was.figures[i][0] || now.figures[i][1] != was.figures[i][1])
            MarkBackDirty(TileArea(i));
    for (const RECT& r : m_BackDirty)
        InvalidateRect(&r, FALSE);
    // The buttons over a changed area take their background anew. They stay
    // where PlaceButton put them, on their layout entries.
    struct Placed {
        CCeTranspButtonST& button;
        int entry;
    };
    const Placed placed[] = {
        {m_btnTab[0], LAYOUT_TAB0},         {m_btnTab[1], LAYOUT_TAB0 + 1},     {m_btnTab[2], LAYOUT_TAB0 + 2},
        {m_btnTab[3], LAYOUT_TAB0 + 3},     {m_btnTab[4], LAYOUT_TAB0 + 4},     {m_btnTab[5], LAYOUT_TAB0 + 5},
        {m_btnInfo, LAYOUT_INFO},           {m_btnSettings, LAYOUT_SETTINGS},   {m_btnLogo, LAYOUT_LOGO},
        {m_btnDevice[0], LAYOUT_TILE1},     {m_btnDevice[1], LAYOUT_TILE1 + 1}, {m_btnDevice[2], LAYOUT_TILE1 + 2},
        {m_btnDevice[3], LAYOUT_TILE1 + 3}, {m_btnDevice[4], LAYOUT_TILE1 + 4}, {m_btnDevice[5], LAYOUT_TILE1 + 5},
    };
    for (const Placed& p : placed) {
        const LayoutEntry& e = MainLayout[p.entry];
        const RECT box{e.x, e.y, e.x + e.width, e.y + e.height};
        for (const RECT& r : m_BackDirty) {
            RECT hit;
            if (::IntersectRect(&hit, &box, &r)) {
                if (p.button.m_hWnd && ::IsWindowVisible(p.button.m_hWnd))
                    ::InvalidateRect(p.button.m_hWnd, nullptr, FALSE);
                break;
            }
        }
    }
}

void COstrelDlg::OnPaint() {
    CPaintDC paint(this);
    DrawBusy busy(m_nDrawBusy);
    if (!m_pTheBitmapBase || !m_BackDC.m_hDC) {
        m_Screen.IdleCleanupRequests.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const HDC back = m_BackDC.m_hDC;
    // The header's buffer is composed again only where it changed since
    // the last composition; the rest of it still holds it.
    const OverlayState overlay = CurrentOverlay();
    if (!(overlay == m_ComposedOverlay))
        InvalidateChangedAreas();  // changed since the timer looked: composed now as well
    if (!m_BackDirty.empty()) {
        HRGN dirty = ::CreateRectRgn(0, 0, 0, 0);
        for (const RECT& r : m_BackDirty) {
            RECT part;
            if (!::IntersectRect(&part, &r, &kHeaderArea))
                continue;
            HRGN add = ::CreateRectRgnIndirect(&part);
            ::CombineRgn(dirty, dirty, add, RGN_OR);
            ::DeleteObject(add);
        }
        ::SelectClipRgn(back, dirty);
        ::DeleteObject(dirty);
        Compose(back, overlay);
        ::SelectClipRgn(back, nullptr);
        m_BackDirty.clear();
        m_ComposedOverlay = overlay;
    }
    // While the export runs its figure is looked at again and again.
    if (overlay.progress != USB_PROGRESS_NONE) {
        m_Screen.ButtonRepaintFlags[REPAINT_INFO].store(1, std::memory_order_relaxed);
        m_Screen.DialogRepaintFlag.store(1, std::memory_order_relaxed);
    }
    RECT header;
    if (::IntersectRect(&header, &paint.m_ps.rcPaint, &kHeaderArea))
        ::BitBlt(paint.m_hDC, header.left, header.top, header.right - header.left, header.bottom - header.top, back,
                 header.left, header.top, SRCCOPY);
    // Below the header the paint composes what it shows onto the window
    // (the tiles whose buttons paint them in this pass are left out).
    const int clip = ::SaveDC(paint.m_hDC);
    ::ExcludeClipRect(paint.m_hDC, kHeaderArea.left, kHeaderArea.top, kHeaderArea.right, kHeaderArea.bottom);
    Compose(paint.m_hDC, overlay);
    ::RestoreDC(paint.m_hDC, clip);
    m_Screen.IdleCleanupRequests.fetch_add(1, std::memory_order_relaxed);
}

bool COstrelDlg::TileDrawnOver(int tile, const OverlayState& overlay) {
    const RECT area = TileArea(tile);
    RECT underPanel;
    return overlay.figures[tile][0] != 0 || overlay.figures[tile][1] != 0 ||
           (!overlay.memory[0].IsEmpty() && ::IntersectRect(&underPanel, &area, &kMemoryArea));
}

void COstrelDlg::DrawTileFigures(int tile, const OverlayState& overlay, HDC dc, int dx, int dy) {
    const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + tile];
    CString figure;
    if (overlay.figures[tile][0] != 0) {
        figure.Format(L"%u", static_cast<unsigned>(overlay.figures[tile][0]));
        DrawTextNormal(dc, e.x + 140 + dx, e.y + 85 + dy, 32, figure, kYellow);
    }
    if (overlay.figures[tile][1] != 0) {
        figure.Format(L"%u", static_cast<unsigned>(overlay.figures[tile][1]));
        DrawTextNormal(dc, e.x + 215 + dx, e.y + 120 + dy, 24, figure, 0x000000FF);
    }
}

void COstrelDlg::DrawMemoryPanel(const OverlayState& overlay, HDC dc, int dx, int dy) {
    DrawTextNormal(dc, 560 + dx, 330 + dy, 18, L"Mem:", kYellow);
    DrawTextNormal(dc, 560 + dx, 350 + dy, 18, L"Heap:", kYellow);
    DrawTextNormal(dc, 560 + dx, 390 + dy, 18, L"Free:", kYellow);
    for (int row = 0; row < 4; ++row)
        DrawTextNormal(dc, 615 + dx, 330 + 20 * row + dy, 18, overlay.memory[row], kYellow);
}

void COstrelDlg::Compose(HDC dc, const OverlayState& overlay) {
    const bool shortcuts = m_bDrawShortcuts.load(std::memory_order_relaxed);
    const bool barShown = shortcuts && m_TabBarShown.dc;
    // The background where the opaque tiles (and the tab bar as shown) do
    // not cover it.
    const int clip = ::SaveDC(dc);
    for (int i = 0; i < TILE_COUNT; ++i) {
        const RECT t = TileArea(i);
        ::ExcludeClipRect(dc, t.left, t.top, t.right, t.bottom);
    }
    if (barShown)
        ::ExcludeClipRect(dc, kTabBarArea.left, kTabBarArea.top, kTabBarArea.right, kTabBarArea.bottom);
    m_pTheBitmapBase->Draw2(dc, 0, 0);
    ::RestoreDC(dc, clip);
    // What lies outside the areas composed now is not drawn at all (it
    // would be cut away).
    auto composed = [dc](const RECT& area) { return ::RectVisible(dc, &area) != FALSE; };
    const LayoutEntry& bar = MainLayout[LAYOUT_TABBAR];
    if (composed(kTabBarArea)) {
        if (barShown)
            CFacePainter::Copy(dc, bar.x, bar.y, kTabBarWidth, kTabBarHeight, m_TabBarShown.dc, 0, 0);
        else
            CFacePainter::KeyedSized(dc, m_pTabBarBmp, bar.x, bar.y, kTabBarWidth, kTabBarHeight);
    }
    // The busy picture while not every device is ready or the USB export runs.
    if (overlay.busy && composed(kInfoArea))
        Keyed(m_pPictures[PIC_BUSY], dc, MainLayout[LAYOUT_INFO].x, MainLayout[LAYOUT_INFO].y);
    if (composed(kSettingsArea))
        Keyed(m_pPictures[overlay.userPicture], dc, MainLayout[LAYOUT_SETTINGS].x, MainLayout[LAYOUT_SETTINGS].y);

    // The tiles this paint shows itself, with what is drawn over them (the
    // buttons of the others paint them, DrawTileBackground).
    for (int i = 0; i < TILE_COUNT; ++i) {
        const LayoutEntry& e = MainLayout[LAYOUT_TILE1 + i];
        if (!composed(TileArea(i)))
            continue;
        CopyTile(i, dc, e.x, e.y);
        DrawTileFigures(i, overlay, dc, 0, 0);
    }
    if (composed(kTitleArea))
        DrawTextNormal(dc, 20, 80, 18, overlay.title, 0x00FFFFFF);
    // The export's progress over the Info button, refreshed while the export runs.
    if (overlay.progress != USB_PROGRESS_NONE && composed(kInfoArea)) {
        CString figure;
        figure.Format(L"%3d", static_cast<int>(overlay.progress));
        DrawTextNormal(dc, 518, 24, 18, figure, kYellow);
    }
    if (!overlay.memory[0].IsEmpty() && composed(kMemoryArea))
        DrawMemoryPanel(overlay, dc, 0, 0);
}

BOOL COstrelDlg::OnEraseBkgnd(CDC*) {
    return TRUE;
}

HBRUSH COstrelDlg::OnCtlColor(CDC* dc, CWnd*, UINT) {
    if (dc)
        dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

void COstrelDlg::OnClose() {
    CDialog::OnClose();
}
