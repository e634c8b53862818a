#include "tools/artwork/tilesheet.h"

#include <algorithm>
#include <vector>

#include "platform/ui/gdi.h"
#include "tools/artwork/pictures.h"

namespace art {
namespace {

Surface Picture(const wchar_t* name, int w, int h) {
    Surface s(w, h);
    DrawPicture(name, s);
    return s;
}

// Copies p to (x, y) of dst; keyed: without the pixels of p's top-left colour.
void Put(Surface& dst, const Surface& p, int x, int y, bool keyed) {
    const std::uint32_t key = p.Pixels().empty() ? 0 : p.Row(0)[0];
    for (int yy = 0; yy < p.height; ++yy)
        for (int xx = 0; xx < p.width; ++xx) {
            const int dx = x + xx, dy = y + yy;
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height)
                continue;
            const std::uint32_t c = p.Row(yy)[xx];
            if (keyed && c == key)
                continue;
            dst.WriteRow(dy)[dx] = c;
        }
}

}  // namespace

// Rows: the tile states (not connected, alarm, warning, standby, run); columns:
// the device kinds and the empty tile. Each tile as the main screen draws it:
// background, device picture at (30, 10) (the empty tile's at (0, 3)), the
// remote picture at (155, 38) in run, the mode picture at (120, 74).
bool WriteTileSheet(const std::string& path) {
    struct State {
        const wchar_t* back;
        const wchar_t* mode;
        const wchar_t* remote;
    };
    const State states[] = {
        {L"DEV_BACK_GRAY_252x159", L"BUTTON_DISCONNECT_72x72", nullptr},
        {L"DEV_BACK_RED_252x159", L"BUTTON_PAUSE_GREEN_72x72", nullptr},
        {L"DEV_BACK_YELLOW_252x159", L"BUTTON_PLAY_BLUE_72x72", L"ICON_REMOTE_ON_HV_ON_44x44"},
        {L"DEV_BACK_GREEN_252x159", L"BUTTON_PAUSE_GREEN_72x72", nullptr},
        {L"DEV_BACK_BLUE_252x159", L"BUTTON_PLAY_BLUE_72x72", L"ICON_REMOTE_ON_HV_OFF_44x44"},
        {L"DEV_BACK_BLUE_252x159", L"BUTTON_BUSY_BLUE_72x72", L"ICON_REMOTE_OFF_GREEN_44x44"},
    };
    const wchar_t* kinds[] = {L"ICON_CHARGER_150x150", L"ICON_NEUTRALISER_150x150", L"ICON_SENSOR_150x150",
                              L"ICON_PERF_DETECT_150x150", nullptr};
    constexpr int kW = 252, kH = 159, kGap = 8;
    const int cols = static_cast<int>(std::size(kinds)), rows = static_cast<int>(std::size(states));
    Surface sheet(kGap + cols * (kW + kGap), kGap + rows * (kH + kGap));
    std::fill_n(sheet.WriteAll(), sheet.Pixels().size(), 0x0F1B2Bu);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k) {
            Surface tile = Picture(states[r].back, kW, kH);
            if (kinds[k]) {
                Put(tile, Picture(kinds[k], 150, 150), 30, 10, true);
                if (states[r].remote)
                    Put(tile, Picture(states[r].remote, 44, 44), 155, 38, true);
                Put(tile, Picture(states[r].mode, 72, 72), 120, 74, true);
            } else {
                Put(tile, Picture(L"ICON_DISCONNECT_250x150", 250, 150), 0, 3, true);
                Put(tile, Picture(L"BUTTON_DISCONNECT_72x72", 72, 72), 120, 74, true);
            }
            Put(sheet, tile, kGap + k * (kW + kGap), kGap + r * (kH + kGap), false);
        }
    return WriteSurfacePng(sheet, path);
}

}  // namespace art
