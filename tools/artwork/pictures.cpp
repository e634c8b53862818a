/*
 * Turns a catalogue name into a drawing made of simple shapes on the caller's surface.
 * DrawPicture, at the end, walks one long chain of name tests, and the first match picks the
 * helper and its colours. Sizes come from the surface and not from the digits in the name, though
 * some drawings use fixed pixel positions that suit only the named size. Shapes overpaint what is
 * already there, so the order of calls is part of each picture. Pictures meant to be drawn keyed
 * start with a fill of kKey and must keep the top-left pixel in that colour, because the tile
 * sheet reads its key from there.
 */
#include "tools/artwork/pictures.h"

#include <algorithm>
#include <cmath>

#include "tools/artwork/paint.h"

namespace art {
namespace {

// Shared by nearly all drawings, so a change here recolours whole families of pictures. The splash
// screen's rings spell out the same value as kBlue and would not follow it.
constexpr std::uint32_t kBlue = 0x1F6FD6;
constexpr std::uint32_t kGreen = 0x2E9E46;
constexpr std::uint32_t kYellow = 0xE8B923;
constexpr std::uint32_t kRed = 0xD23A32;
constexpr std::uint32_t kGray = 0x7D858E;
constexpr std::uint32_t kNavy = 0x14233A;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kInk = 0x263238;
constexpr std::uint32_t kAmber = 0xE65100;  // on light plates, where yellow would not read

// Matches anywhere in the name and respects case, so a short part also hits longer words:
// "DISCONNECT" is found in "DISCONNECTED" too. The callers' test order has to allow for that.
bool Has(const std::wstring& name, const wchar_t* part) {
    return name.find(part) != std::wstring::npos;
}

// The first colour found in this order wins, wherever it stands in the name. The leading
// underscore is part of the match: "BUTTON_PAUSE_GREEN_72x72" gives kGreen, while a name without
// such a part gets the fallback.
std::uint32_t ColourOf(const std::wstring& name, std::uint32_t fallback) {
    if (Has(name, L"_BLUE"))
        return kBlue;
    if (Has(name, L"_GREEN"))
        return kGreen;
    if (Has(name, L"_YELLOW"))
        return kYellow;
    if (Has(name, L"_RED"))
        return kRed;
    if (Has(name, L"_GRAY"))
        return kGray;
    return fallback;
}

// A round button face: disc with a light rim and a soft top highlight.
void Disc(Canvas& c, std::uint32_t colour) {
    // One pixel short of the edge, so the rim is not cut off: a 54 x 54 surface gives a radius of
    // 26. The corners are not painted here, so callers fill the background first.
    double r = std::min(c.W(), c.H()) / 2.0 - 1;
    double cx = c.W() / 2.0, cy = c.H() / 2.0;
    c.Circle(cx, cy, r, Darker(colour, 0.35));
    // The face is 2 pixels smaller than the disc below it, which leaves that darker disc visible
    // as the rim. The blend factor runs from 0 at cy - r to 1 at cy + r.
    c.Shape(
        cx - r, cy - r, cx + r, cy + r,
        [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= (r - 2) * (r - 2); },
        [=](double, double y) { return Mix(Lighter(colour, 0.35), colour, (y - cy + r) / (2 * r)); });
}

// Lightning bolt in a box of size s at (x, y).
void Bolt(Canvas& c, double x, double y, double s, std::uint32_t colour) {
    // One closed outline: down the left edge to the tip at the bottom, then back up the right. It
    // fills the height of the box but only 0.15 to 0.85 of its width.
    c.Polygon({{x + 0.55 * s, y},
               {x + 0.15 * s, y + 0.55 * s},
               {x + 0.45 * s, y + 0.55 * s},
               {x + 0.3 * s, y + s},
               {x + 0.85 * s, y + 0.4 * s},
               {x + 0.55 * s, y + 0.4 * s},
               {x + 0.75 * s, y}},
              colour);
}

// A head over the upper half of an ellipse whose centre lies on the lower edge. With s = 100 the
// head ends at cy - 2 and the shoulders start at cy + 3, and that gap keeps the two apart.
void Person(Canvas& c, double cx, double cy, double s, std::uint32_t colour) {
    c.Circle(cx, cy - 0.22 * s, 0.2 * s, colour);
    c.Shape(
        cx - 0.4 * s, cy, cx + 0.4 * s, cy + 0.45 * s,
        [=](double x, double y) {
            double dx = (x - cx) / (0.38 * s), dy = (y - (cy + 0.45 * s)) / (0.42 * s);
            return dx * dx + dy * dy <= 1 && y <= cy + 0.45 * s;
        },
        colour);
}

// Centred on (cx, cy). The waist is 4 pixels wide at any size, so the two halves form a single
// outline that does not cross itself. The end bars lie outside the height h, 3 pixels thick.
void Hourglass(Canvas& c, double cx, double cy, double s, std::uint32_t colour) {
    double w = 0.5 * s, h = 0.7 * s;
    c.Rect(cx - w / 2 - 2, cy - h / 2 - 3, cx + w / 2 + 2, cy - h / 2, colour);
    c.Rect(cx - w / 2 - 2, cy + h / 2, cx + w / 2 + 2, cy + h / 2 + 3, colour);
    c.Polygon({{cx - w / 2, cy - h / 2},
               {cx + w / 2, cy - h / 2},
               {cx + 2, cy},
               {cx + w / 2, cy + h / 2},
               {cx - w / 2, cy + h / 2},
               {cx - 2, cy}},
              colour);
}

void Tab(Canvas& c, std::uint32_t top, std::uint32_t bottom, std::uint32_t text, const wchar_t* mark) {
    c.Fill(kKey);
    // Reaches 12 pixels past the lower edge so that the bottom corners, of radius 10, fall outside
    // the surface and the tab stands square on its base. The gradient is therefore cut short: at
    // height 60 it spans 2 to 72 and is about 83% through at the edge.
    c.RoundRectGradient(1, 2, c.W() - 1, c.H() + 12, 10, top, bottom);
    c.Rect(1, c.H() - 3, c.W() - 1, c.H(), Darker(bottom, 0.25));
    // With a null mark nothing is written, and the text colour passed in has no effect.
    if (mark)
        c.Text(c.W() / 2.0, c.H() - 22, 14, true, text, mark, true);
}

void Arrow(Canvas& c, int dir, std::uint32_t colour) {
    // dir 0 left, 1 right, 2 up, 3 down; a chevron on a rounded key.
    c.Fill(kKey);
    c.RoundRectGradient(1, 1, c.W() - 1, c.H() - 1, 8, Lighter(kBlue, 0.3), Darker(kBlue, 0.2));
    // s follows the shorter side, so the triangle fits wide and tall keys alike: 57 x 40 gives
    // 11.2. The tip lies 0.7 s from the centre and the base 0.6 s.
    double cx = c.W() / 2.0, cy = c.H() / 2.0, s = std::min(c.W(), c.H()) * 0.28;
    switch (dir) {
    case 0:
        c.Polygon({{cx + s * 0.6, cy - s}, {cx + s * 0.6, cy + s}, {cx - s * 0.7, cy}}, colour);
        break;
    case 1:
        c.Polygon({{cx - s * 0.6, cy - s}, {cx - s * 0.6, cy + s}, {cx + s * 0.7, cy}}, colour);
        break;
    case 2:
        c.Polygon({{cx - s, cy + s * 0.6}, {cx + s, cy + s * 0.6}, {cx, cy - s * 0.7}}, colour);
        break;
    // Any value other than 0, 1 or 2 ends up here and points down.
    default:
        c.Polygon({{cx - s, cy - s * 0.6}, {cx + s, cy - s * 0.6}, {cx, cy + s * 0.7}}, colour);
        break;
    }
}

// The device kinds, in a square of size s at (x, y).
void Charger(Canvas& c, double x, double y, double s) {
    c.RoundRect(x + 0.1 * s, y + 0.38 * s, x + 0.9 * s, y + 0.62 * s, 0.06 * s, 0x37474F);
    c.Rect(x + 0.16 * s, y + 0.45 * s, x + 0.84 * s, y + 0.55 * s, 0x90A4AE);
    // Four plus signs at 0.22, 0.41, 0.60 and 0.79 of the width, evenly spaced above the light
    // strip, each made of two crossing strokes.
    for (int i = 0; i < 4; ++i) {
        double px = x + (0.22 + 0.19 * i) * s;
        c.Line(px - 0.05 * s, y + 0.28 * s, px + 0.05 * s, y + 0.28 * s, 0.03 * s, kRed);
        c.Line(px, y + 0.23 * s, px, y + 0.33 * s, 0.03 * s, kRed);
    }
    Bolt(c, x + 0.35 * s, y + 0.66 * s, 0.3 * s, kAmber);
}

void Neutraliser(Canvas& c, double x, double y, double s) {
    c.RoundRect(x + 0.1 * s, y + 0.4 * s, x + 0.9 * s, y + 0.6 * s, 0.06 * s, 0x37474F);
    for (int i = 0; i < 5; ++i)
        c.Circle(x + (0.2 + 0.15 * i) * s, y + 0.5 * s, 0.03 * s, 0xB0BEC5);
    // Signs at 0.25, 0.5 and 0.75 of the width, placed 0.25 s above and below the bar's middle
    // line so that the picture stays symmetrical.
    for (int i = 0; i < 3; ++i) {
        double px = x + (0.25 + 0.25 * i) * s;
        // plus above, minus below: the bar balances the charges
        c.Line(px - 0.05 * s, y + 0.25 * s, px + 0.05 * s, y + 0.25 * s, 0.03 * s, kRed);
        c.Line(px, y + 0.2 * s, px, y + 0.3 * s, 0.03 * s, kRed);
        c.Line(px - 0.05 * s, y + 0.75 * s, px + 0.05 * s, y + 0.75 * s, 0.03 * s, kBlue);
    }
}

void Sensor(Canvas& c, double x, double y, double s) {
    c.RoundRect(x + 0.3 * s, y + 0.55 * s, x + 0.7 * s, y + 0.9 * s, 0.05 * s, 0x37474F);
    c.Circle(x + 0.5 * s, y + 0.55 * s, 0.1 * s, 0x90A4AE);
    // Three arcs with radii of 0.22, 0.32 and 0.42 s around the sensor's head. The largest peaks
    // at 0.13 s from the top, still inside the square.
    for (int i = 1; i <= 3; ++i) {
        double r = (0.12 + 0.1 * i) * s;
        double cx = x + 0.5 * s, cy = y + 0.55 * s;
        // A point belongs to the arc when it lies in a band 0.035 s thick just inside r, above the
        // head, and within a wedge. The factor 1.2 opens that wedge to about 50 degrees on either
        // side of the vertical. The box stops at cy because nothing is drawn below it.
        c.Shape(
            cx - r, cy - r, cx + r, cy,
            [=](double px, double py) {
                double d = std::hypot(px - cx, py - cy);
                return d <= r && d >= r - 0.035 * s && py < cy - 0.02 * s && std::abs(px - cx) < (cy - py) * 1.2;
            },
            kBlue);
    }
}

void Detector(Canvas& c, double x, double y, double s) {
    c.RoundRect(x + 0.15 * s, y + 0.15 * s, x + 0.85 * s, y + 0.4 * s, 0.05 * s, 0x37474F);
    c.Rect(x + 0.1 * s, y + 0.62 * s, x + 0.9 * s, y + 0.68 * s, 0x90A4AE);  // the web
    c.Circle(x + 0.5 * s, y + 0.65 * s, 0.05 * s, kInk);                     // a hole in it
    // Drawn last: its tip ends at 0.63 s, just over the web's upper edge at 0.62 s, so the spark
    // touches the web beside the hole.
    Bolt(c, x + 0.38 * s, y + 0.38 * s, 0.25 * s, kAmber);
}

// Positions along the cable scale with w, heights and stroke widths with h, so the box need not be
// square.
void Disconnect(Canvas& c, double x, double y, double w, double h) {
    double cy = y + h / 2;
    c.Line(x + 0.05 * w, cy, x + 0.32 * w, cy, 0.06 * h, kGray);
    c.RoundRect(x + 0.3 * w, cy - 0.15 * h, x + 0.42 * w, cy + 0.15 * h, 4, 0x546E7A);
    c.Line(x + 0.42 * w, cy - 0.07 * h, x + 0.47 * w, cy - 0.07 * h, 0.04 * h, 0x546E7A);
    c.Line(x + 0.42 * w, cy + 0.07 * h, x + 0.47 * w, cy + 0.07 * h, 0.04 * h, 0x546E7A);
    c.RoundRect(x + 0.56 * w, cy - 0.15 * h, x + 0.68 * w, cy + 0.15 * h, 4, 0x546E7A);
    c.Line(x + 0.68 * w, cy, x + 0.95 * w, cy, 0.06 * h, kGray);
    // m is the middle of the gap between the prongs, ending at 0.47 w, and the socket, starting at
    // 0.56 w. d comes from w for both axes, which keeps the cross at 45 degrees: a width of 250
    // gives m = 128.75 and d = 15.
    double m = x + 0.515 * w, d = 0.06 * w;
    c.Line(m - d, cy - d, m + d, cy + d, 0.05 * h, kRed);
    c.Line(m - d, cy + d, m + d, cy - d, 0.05 * h, kRed);
}

// A device kind as the main screen's tiles show it: the kind's drawing on a
// light plate with a dark rim, so that it stands out on every tile colour
// (grey, red, yellow, green, blue), in the left part of the 150 x 150 box
// that the tile's remote picture (from x 125, y 28 to 72) and mode picture
// (from x 90, y 64 to 136) leave free.
void DeviceIcon(Canvas& c, void (*glyph)(Canvas&, double, double, double)) {
    c.Fill(kKey);
    // The small sizes (device screens, lists) have nothing over them: centred.
    const bool tile = c.W() >= 100;
    // The tile layout is laid out for a width of 150 and scaled from there. At 150 the plate has
    // its centre at (45, 64) and radius 43, so it covers x 2 to 88 and y 21 to 107.
    const double k = c.W() / 150.0;
    const double cx = tile ? 45 * k : c.W() / 2.0, cy = tile ? 64 * k : c.H() / 2.0;
    const double r = tile ? 43 * k : c.W() / 2.0 - 1;
    // A white rim: it stands out of every tile colour, the tiles being deep.
    c.Circle(cx, cy, r, kWhite);
    // The rim is 3 pixels at full size and is held at 1 or more, so it does not vanish on small
    // icons: at width 45, 3 * k would be only 0.9.
    c.Circle(cx, cy, r - std::max(1.0, 3 * k), 0xE9EDF1);
    // Gives a 72 pixel square for the radius of 43. Its corners lie about 51 pixels from the
    // centre, outside the plate, so a glyph has to keep its corners empty.
    const double g = r * 72 / 43;
    glyph(c, cx - g / 2, cy - g / 2, g);
}

void Earth(Canvas& c, double s) {
    double cx = s / 2;
    c.Line(cx, 0.1 * s, cx, 0.5 * s, 0.07 * s, kInk);
    // Each bar is shorter than the one above: half widths of 0.35, 0.24 and 0.13 s at heights 0.5,
    // 0.63 and 0.76 s. Only the width is passed in, so the picture is meant to be square.
    for (int i = 0; i < 3; ++i) {
        double hw = (0.35 - 0.11 * i) * s, y = (0.5 + 0.13 * i) * s;
        c.Line(cx - hw, y, cx + hw, y, 0.07 * s, kInk);
    }
}

void Environment(Canvas& c, double s) {
    // thermometer and droplet
    c.RoundRect(0.22 * s, 0.1 * s, 0.38 * s, 0.7 * s, 0.08 * s, 0x90A4AE);
    c.Circle(0.3 * s, 0.75 * s, 0.14 * s, kRed);
    // Comes after the tube and the bulb, since it has to cover the one and run into the other
    // without a seam.
    c.Rect(0.27 * s, 0.35 * s, 0.33 * s, 0.7 * s, kRed);
    c.Circle(0.68 * s, 0.62 * s, 0.17 * s, kBlue);
    // The point of the droplet. Its base is 0.15 s to each side at a height where the circle
    // reaches about 0.155 s, so the corners disappear inside the circle and the outline stays
    // smooth.
    c.Polygon({{0.68 * s, 0.2 * s}, {0.53 * s, 0.55 * s}, {0.83 * s, 0.55 * s}}, kBlue);
}

void Remote(Canvas& c, std::uint32_t colour, bool on, bool hv) {
    c.Fill(kKey);
    double s = c.W();
    c.RoundRect(1, 1, s - 1, s - 1, 7, colour);
    // a terminal block with a wire: the remote input
    c.Rect(0.2 * s, 0.3 * s, 0.55 * s, 0.7 * s, kWhite);
    // Painted in the plate's own colour, so it looks like a hole through the white block.
    c.Circle(0.375 * s, 0.5 * s, 0.08 * s, colour);
    c.Line(0.55 * s, 0.5 * s, 0.85 * s, 0.5 * s, 0.07 * s, kWhite);
    if (on)
        c.Circle(0.78 * s, 0.25 * s, 0.1 * s, 0x7CFC7C);
    if (hv)
        Bolt(c, 0.6 * s, 0.55 * s, 0.38 * s, kYellow);
}

void DeviceButton(Canvas& c, const std::wstring& name) {
    c.Fill(kKey);
    std::uint32_t col = ColourOf(name, kBlue);
    // Grey overrides a colour named in the suffix. This has to come before Disc, which uses the
    // result.
    if (Has(name, L"DISCONNECTED"))
        col = kGray;
    Disc(c, col);
    double cx = c.W() / 2.0, cy = c.H() / 2.0, s = c.W();
    if (Has(name, L"STANDBY") || Has(name, L"PAUSE")) {
        c.Rect(cx - 0.2 * s, cy - 0.22 * s, cx - 0.07 * s, cy + 0.22 * s, kWhite);
        c.Rect(cx + 0.07 * s, cy - 0.22 * s, cx + 0.2 * s, cy + 0.22 * s, kWhite);
    } else if (Has(name, L"RUN") || Has(name, L"PLAY")) {
        // Reaches 0.25 s to the right but only 0.15 s to the left. That puts the triangle's centre
        // of mass close to the disc's centre, so it does not look shifted.
        c.Polygon({{cx - 0.15 * s, cy - 0.24 * s}, {cx - 0.15 * s, cy + 0.24 * s}, {cx + 0.25 * s, cy}}, kWhite);
    } else if (Has(name, L"BUSY")) {
        Hourglass(c, cx, cy, s, kWhite);
    } else if (Has(name, L"DISCONNECT")) {
        double d = 0.2 * s;
        c.Line(cx - d, cy - d, cx + d, cy + d, 0.09 * s, kWhite);
        c.Line(cx - d, cy + d, cx + d, cy - d, 0.09 * s, kWhite);
    }
}

void UserIcon(Canvas& c, const std::wstring& name) {
    c.Fill(kKey);
    std::uint32_t col = kGreen;
    const wchar_t* letter = L"B";
    // The tests are independent and not chained, so the last match wins, and a name that fits none
    // keeps the green B. The comma ties colour and letter together under one condition.
    if (Has(name, L"ADVANCED"))
        col = kBlue, letter = L"A";
    if (Has(name, L"EXPERT"))
        col = 0xE07B1A, letter = L"E";
    if (Has(name, L"SERVICE"))
        col = kRed, letter = L"S";
    Disc(c, col);
    double s = c.W();
    Person(c, s * 0.42, s * 0.5, s * 0.62, kWhite);
    c.Text(s * 0.76, s * 0.5, static_cast<int>(s * 0.36), true, kWhite, letter, true);
}

void Radio(Canvas& c, bool on) {
    c.Fill(kKey);
    double h = c.H();
    c.RoundRectGradient(1, 1, c.W() - 1, h - 1, 8, 0xF4F6F8, 0xD5DADF);
    // The circle keeps to the row's first 26 pixels: the rows' labels start
    // past it (after their indent), clear of it.
    c.Ring(15, h / 2, 9, 2.5, 0x455A64);
    // The dot is the sole difference between the two states, so switching leaves the rest of the
    // row unchanged.
    if (on)
        c.Circle(15, h / 2, 5, kBlue);
}

void Chart(Canvas& c, bool columns, bool demo) {
    c.VGradient(0, 0, c.W(), c.H(), 0x1C2B3F, 0x0F1826);
    // The plot area leaves 50 pixels free on the left and 30 below. Grid, axes, columns and demo
    // bars all derive from these four values.
    const double left = 50, right = c.W() - 10.0, top = 10, bottom = c.H() - 30.0;
    for (int i = 0; i <= 5; ++i) {
        double y = top + (bottom - top) * i / 5;
        c.Rect(left, y, right, y + 1, 0x3C5068);
    }
    for (int i = 0; i <= 10; ++i) {
        double x = left + (right - left) * i / 10;
        c.Rect(x, top, x + 1, bottom, 0x2C3E52);
    }
    c.Rect(left, top, left + 2, bottom + 1, 0xB0BEC5);
    c.Rect(left, bottom, right, bottom + 2, 0xB0BEC5);
    if (columns) {
        // Sixteen slots drawn over the grid. The inset of 3 pixels keeps the first one clear of
        // the left axis, which is 2 pixels wide.
        for (int i = 0; i < 16; ++i) {
            double w = (right - left) / 16;
            double x = left + w * i;
            c.Rect(x + 3, top, x + w - 3, bottom, 0x1A2736);
        }
    }
    if (demo) {
        // The bars share the slots above but are 2 pixels narrower on each side. Heights follow a
        // sine, so they vary yet come out the same on each run, between 0.3 and 0.8 of the plot: i
        // = 0 gives 0.3 and i = 2 about 0.79.
        for (int i = 0; i < 16; ++i) {
            double w = (right - left) / 16, x = left + w * i;
            double v = 0.3 + 0.5 * std::fabs(std::sin(i * 0.7));
            c.Rect(x + 5, bottom - (bottom - top) * v, x + w - 5, bottom, kGreen);
        }
    }
}

void ProgressBar(Canvas& c, const std::wstring& name) {
    const bool top = Has(name, L"_TOP");
    const bool text = Has(name, L"_TEXT");
    // A bar taller than wide gets its shading across the width, so the highlight runs along its
    // length. A square one counts as horizontal.
    const bool vertical = c.H() > c.W();
    std::uint32_t fill = Has(name, L"GREEN") ? kGreen : Has(name, L"GRAY") ? kGray : kBlue;
    // A scale on a keyed background: eleven ticks, of which 0, 5 and 10 are 10 pixels long and the
    // others 5. It is tested before the top layer, so a name with both parts becomes a scale.
    if (text) {
        c.Fill(kKey);
        for (int i = 0; i <= 10; ++i) {
            double x = 12 + (c.W() - 24.0) * i / 10;
            c.Rect(x, c.H() - 12, x + 2, c.H() - (i % 5 == 0 ? 2 : 7), kWhite);
        }
        return;
    }
    if (top) {
        if (vertical)
            c.HGradient(0, 0, c.W(), c.H(), Lighter(fill, 0.3), Darker(fill, 0.2));
        else
            c.VGradient(0, 0, c.W(), c.H(), Lighter(fill, 0.35), Darker(fill, 0.2));
        return;
    }
    // Names with neither part give the empty trough, where the fill colour plays no role.
    c.Fill(0x263445);
    c.RoundRect(2, 2, c.W() - 2, c.H() - 2, 6, 0x0E1621);
    c.RoundRect(4, 4, c.W() - 4, c.H() - 4, 5, 0x3A4A5C);
}

void Key(Canvas& c, std::uint32_t top, std::uint32_t bottom) {
    c.Fill(kKey);
    c.RoundRectGradient(1, 1, c.W() - 1, c.H() - 1, 7, top, bottom);
    // A dark lip over the lowest 3 pixels of the face makes the key look raised. It must follow
    // the gradient, which would cover it.
    c.RoundRect(1, c.H() - 4, c.W() - 1, c.H() - 1, 3, Darker(bottom, 0.3));
}

}  // namespace

// Exact names and name parts are mixed in one chain, so a special case must stand before the
// family that would also match it. Returns true once a branch has drawn; for an unknown name the
// surface stays untouched.
bool DrawPicture(const std::wstring& name, Surface& s) {
    Canvas c(s);
    const int w = c.W(), h = c.H();
    if (name == L"BACKGROUND_800x480" || name == L"DEVICE_BACKGROUND_800x480") {
        c.VGradient(0, 0, w, h, 0x243B55, 0x0F1B2B);
        if (name == L"DEVICE_BACKGROUND_800x480") {
            // Laid over the common gradient: a header band of 72 pixels, then a rounded panel that
            // starts at 130.
            c.VGradient(0, 0, w, 72, 0x30506F, 0x1A2E45);
            c.RoundRect(10, 130, w - 10, h - 10, 12, 0x162536);
        }
    } else if (name == L"SPLASH_800x480") {
        // The companion programs write their log lines over the upper part: it
        // stays dark and quiet; the name stands in the lowest quarter.
        c.VGradient(0, 0, w, h, 0x0F2F57, 0x06101E);
        // The centre lies 40 pixels below the 480 pixel surface, so only the upper arcs show.
        // Radii run from 180 to 480, and the blend factor rises from 0 to 0.83, which lets the
        // outer rings fade into the background.
        for (int i = 0; i < 6; ++i)
            c.Ring(400, 520, 180 + 60 * i, 2, Mix(0x1F6FD6, 0x06101E, i / 6.0));
        Bolt(c, 262, 368, 64, kYellow);
        c.Text(420, 364, 60, true, kWhite, L"Ostrel", true);
        c.Text(400, 440, 22, false, 0xB0C4DE, L"Static control manager", true);
    } else if (name == L"UPPER_BEAM_800x72") {
        c.VGradient(0, 0, w, h, 0x33577D, 0x172B42);
        c.Rect(0, h - 2, w, h, 0x0B1522);
    } else if (name == L"TAB_BACK_GRAY_800x63") {
        c.Fill(kKey);
        c.Rect(0, h - 4, w, h, 0x9AA5B1);
    } else if (Has(name, L"TAB_SELECTED")) {
        // The names of closed tabs do not match here, because the UN splits the part being
        // searched for.
        Tab(c, 0xF5F7FA, 0xC9D1DA, kInk, nullptr);
    } else if (Has(name, L"TAB_UNSELECTED")) {
        // Between the white caption of an open tab and the dark grey one of a
        // closed tab: both read on it.
        Tab(c, 0x929DA9, 0x85909C, kWhite, nullptr);
    } else if (name == L"TAB_WARNING_68x60") {
        Tab(c, Lighter(kYellow, 0.3), kYellow, kInk, L"!");
    } else if (name == L"TAB_ALARM_68x60") {
        Tab(c, Lighter(kRed, 0.3), kRed, kWhite, L"!");
    } else if (name == L"BUTTON_INFO_54x54" || name == L"DEVICE_BUTTON_INFO_42x41") {
        c.Fill(kKey);
        Disc(c, kBlue);
        c.Text(w / 2.0, h * 0.08, static_cast<int>(h * 0.75), true, kWhite, L"i", true);
    } else if (name == L"BUTTON_BUSY_54x54") {
        // Has to come before the BUTTON_BUSY_ family below, which this name would also match; it
        // would then get a white hourglass on blue.
        c.Fill(kKey);
        Disc(c, kYellow);
        Hourglass(c, w / 2.0, h / 2.0, w, kInk);
    } else if (Has(name, L"_USER_")) {
        UserIcon(c, name);
    } else if (name == L"DALVO_LOGO_132x44") {
        c.Fill(kKey);
        c.RoundRectGradient(1, 1, w - 1, h - 1, 8, 0xF5F7FA, 0xC9D1DA);
        // Fixed positions for 132 x 44: the bolt spans y 7 to 37, which centres it on the height.
        Bolt(c, 8, 7, 30, kBlue);
        c.Text(80, 8, 24, true, kNavy, L"Ostrel", true);
    } else if (name == L"YELLOW_LINE_771x5") {
        c.Fill(kKey);
        c.Rect(0, 1, w, h - 1, kYellow);
    } else if (Has(name, L"DEV_BACK_")) {
        // Deep enough that the white captions and values on a tile read;
        // the yellow of a warning is a dark gold for the same reason.
        std::uint32_t col = Has(name, L"_YELLOW") ? 0xA67C00 : ColourOf(name, kGray);
        // Not keyed: the rounded corners show this dark colour, the same one the tile sheet uses
        // between its tiles.
        c.Fill(0x0F1B2B);
        c.RoundRectGradient(0, 0, w, h, std::min(w, h) * 0.08, Darker(col, 0.1), Darker(col, 0.4));
    } else if (Has(name, L"ICON_CHARGER")) {
        DeviceIcon(c, Charger);
    } else if (Has(name, L"ICON_NEUTRALISER")) {
        DeviceIcon(c, Neutraliser);
    } else if (Has(name, L"ICON_SENSOR")) {
        DeviceIcon(c, Sensor);
    } else if (Has(name, L"ICON_PERF_DETECT")) {
        DeviceIcon(c, Detector);
    } else if (Has(name, L"ICON_DISCONNECT")) {
        c.Fill(kKey);
        Disconnect(c, 0, 0, w, h);
    } else if (Has(name, L"ICON_EARTH2")) {
        c.Fill(kKey);
        Earth(c, w);
    } else if (Has(name, L"ICON_ENVIRONMENT")) {
        c.Fill(kKey);
        Environment(c, w);
    } else if (Has(name, L"ICON_REMOTE")) {
        // When on, the plate is blue whatever colour the name holds; otherwise the name decides,
        // with grey as default. "ICON_REMOTE_ON_HV_OFF_44x44" gives a blue plate with the lamp and
        // no bolt.
        bool on = Has(name, L"REMOTE_ON");
        std::uint32_t col = on ? kBlue : ColourOf(name, kGray);
        Remote(c, col, on, Has(name, L"HV_ON"));
    } else if (name == L"BUTTON_REMOTE_ON_BLUE_64x64") {
        Remote(c, kBlue, true, false);
    } else if (Has(name, L"BUTTON_DISCONNECT") || Has(name, L"BUTTON_BUSY_") || Has(name, L"BUTTON_PAUSE") ||
               Has(name, L"BUTTON_PLAY") || Has(name, L"DEVICE_BUTTON_STANDBY") || Has(name, L"DEVICE_BUTTON_RUN") ||
               Has(name, L"DEVICE_BUTTON_DISCONNECTED")) {
        DeviceButton(c, name);
    } else if (name == L"SEPARATOR_HOR_780x2" || name == L"SEPARATOR_VERT_4x66") {
        c.Fill(0x5C7088);
        // One half of the line is darker, giving an engraved look: the second row of a horizontal
        // separator, the right half of a vertical one.
        if (w > h)
            c.Rect(0, 1, w, 2, 0x1A2838);
        else
            c.Rect(w / 2.0, 0, w, h, 0x1A2838);
    } else if (Has(name, L"BUTTON_HOME")) {
        c.Fill(kKey);
        Disc(c, ColourOf(name, kBlue));
        double cx = w / 2.0, s = w;
        c.Polygon({{cx, 0.2 * s}, {0.2 * s, 0.5 * s}, {0.8 * s, 0.5 * s}}, kWhite);
        // Starts 0.02 s above the roof's lower edge, so no gap can show between them.
        c.Rect(0.3 * s, 0.48 * s, 0.7 * s, 0.76 * s, kWhite);
        c.Rect(0.45 * s, 0.58 * s, 0.55 * s, 0.76 * s, ColourOf(name, kBlue));
    } else if (name == L"DEVICE_BUTTON_SETTINGS_45x45") {
        c.Fill(kKey);
        Disc(c, kGray);
        double cx = w / 2.0, cy = h / 2.0;
        // Eight teeth, 45 degrees apart, from 8 to 15 pixels off the centre. The white circle of
        // radius 11 then hides their inner ends, and the grey one of radius 5 cuts the hub, so it
        // has to come last.
        for (int i = 0; i < 8; ++i) {
            double a = i * 3.14159265 / 4;
            c.Line(cx + std::cos(a) * 8, cy + std::sin(a) * 8, cx + std::cos(a) * 15, cy + std::sin(a) * 15, 6, kWhite);
        }
        c.Circle(cx, cy, 11, kWhite);
        c.Circle(cx, cy, 5, kGray);
    } else if (name == L"ICON_WARNING_YELLOW_45x45") {
        c.Fill(kKey);
        c.Polygon({{w / 2.0, 2}, {w - 2.0, h - 4.0}, {2, h - 4.0}}, kInk);
        // Set inside the dark triangle, which stays visible around it as an outline.
        c.Polygon({{w / 2.0, 7}, {w - 6.0, h - 6.5}, {6, h - 6.5}}, kYellow);
        c.Rect(w / 2.0 - 2, 16, w / 2.0 + 2, 30, kInk);
        c.Rect(w / 2.0 - 2, 33, w / 2.0 + 2, 37, kInk);
    } else if (name == L"ICON_ERROR_45x45") {
        c.Fill(kKey);
        Disc(c, kRed);
        double cx = w / 2.0, cy = h / 2.0;
        c.Line(cx - 9, cy - 9, cx + 9, cy + 9, 5, kWhite);
        c.Line(cx - 9, cy + 9, cx + 9, cy - 9, 5, kWhite);
    } else if (Has(name, L"BUTTON_PREV_PAGE")) {
        Arrow(c, 0, kWhite);
    } else if (Has(name, L"BUTTON_NEXT_PAGE")) {
        Arrow(c, 1, kWhite);
    } else if (name == L"BUTTON_UP_57x40") {
        Arrow(c, 2, kWhite);
    } else if (name == L"BUTTON_DOWN_57x40") {
        Arrow(c, 3, kWhite);
    } else if (Has(name, L"BUTTON_EDIT")) {
        c.Fill(kKey);
        Disc(c, Has(name, L"BLUE") ? kBlue : kGray);
        // The pencil has fixed pixel positions while the disc follows the surface, so a new size
        // needs these numbers adapted.
        c.Line(14, 31, 30, 15, 7, kWhite);
        c.Polygon({{10, 35}, {12, 28}, {17, 33}}, kWhite);
    } else if (name == L"EDIT_BOX_80x60") {
        // Dark inside: the page counter is drawn in white over it.
        c.Fill(kKey);
        c.RoundRect(1, 1, w - 1, h - 1, 6, 0x90A4AE);
        c.RoundRect(4, 4, w - 4, h - 4, 4, 0x22313F);
    } else if (name == L"KEYB_BACKGROUND_692x293") {
        c.Fill(0x2F4256);
        // Plain: the popups stretch it to their own sizes and place their titles
        // and icons anywhere, so no line or mark of its own may cross them.
        // Light enough for the red titles and the dark grey of disabled rows.
        c.RoundRectGradient(2, 2, w - 2, h - 2, 14, 0xF7F9FB, 0xE1E7ED);
    } else if (name == L"KEYB_INPUT_462x60") {
        // Dark inside: the input line is drawn in white over it.
        c.Fill(0x8A9AAB);
        c.RoundRect(2, 2, w - 2, h - 2, 6, 0x22313F);
    } else if (name == L"KEYB_BUTTON_KADER_44x44") {
        c.Fill(kKey);
        c.RoundRect(1, 1, w - 1, h - 1, 7, 0x455A64);
        // Puts the key colour back in the middle, leaving a frame 3 pixels thick that can lie over
        // a key without hiding it.
        c.RoundRect(4, 4, w - 4, h - 4, 5, kKey);
    } else if (name == L"KEYB_BUTTON_CANCEL_44x44") {
        // The cancel and OK keys are matched by full name ahead of the general KEYB_BUTTON test,
        // which would draw them as plain light keys.
        Key(c, Lighter(kRed, 0.3), Darker(kRed, 0.1));
        c.Line(14, 14, 30, 30, 5, kWhite);
        c.Line(14, 30, 30, 14, 5, kWhite);
    } else if (name == L"KEYB_BUTTON_OK_44x44") {
        Key(c, Lighter(kGreen, 0.3), Darker(kGreen, 0.1));
        // The two strokes of the tick share the point (19, 31), so they join without a gap.
        c.Line(11, 23, 19, 31, 5, kWhite);
        c.Line(19, 31, 33, 13, 5, kWhite);
    } else if (Has(name, L"KEYB_BUTTON")) {
        Key(c, 0xFAFBFC, 0xC5CED8);
    } else if (name == L"PROGRESS_BAR_BACK_410x67") {
        ProgressBar(c, name);
    } else if (name == L"SLIDER_BACK_207x34") {
        c.Fill(kKey);
        c.RoundRect(4, h / 2.0 - 5, w - 4, h / 2.0 + 5, 5, 0x37474F);
        c.RoundRect(6, h / 2.0 - 3, w - 6, h / 2.0 + 3, 3, 0x90A4AE);
    } else if (name == L"SLIDER_SLIDER_41x29") {
        c.Fill(kKey);
        c.RoundRectGradient(2, 1, w - 2, h - 1, 6, Lighter(kBlue, 0.35), Darker(kBlue, 0.15));
        // Three grip lines, 2 pixels wide, at -6, 0 and +6 from the middle.
        for (int i = -1; i <= 1; ++i)
            c.Rect(w / 2.0 + 6 * i - 1, 8, w / 2.0 + 6 * i + 1, h - 8.0, kWhite);
    } else if (Has(name, L"RADIOBUTTON_")) {
        Radio(c, Has(name, L"_ON_"));
    } else if (Has(name, L"GRAPHICS_")) {
        // The first test is inverted: columns are drawn unless the name contains ZONDER.
        Chart(c, !Has(name, L"ZONDER"), Has(name, L"DEMO"));
    } else if (Has(name, L"PROGRESS")) {
        ProgressBar(c, name);
    } else {
        return false;
    }
    return true;
}

}  // namespace art
