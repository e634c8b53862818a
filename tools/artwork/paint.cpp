/*
 * Paints flat fills, gradients, smooth-edged shapes and text straight into the canvas's surface,
 * so each call draws over what earlier calls left there. Rect and the two straight gradients work
 * in whole pixels and overwrite whatever they cover. The round, slanted and many-cornered figures
 * hand a bounding box and an inside test to Shape, which samples each pixel and blends the edges
 * through Mix. Text goes through a GDI device context instead. Pixels are 0xRRGGBB, and those
 * equal to kKey get special handling in Shape.
 */
#include "tools/artwork/paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {

// Blends each channel separately and rounds to nearest: black and white at t = 0.5 give 127.5, so
// 128 per channel, 0x808080. A t outside 0..1 is clamped, so callers may overshoot. The top byte
// of the result is zero.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [&](int shift) {
        double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return static_cast<std::uint32_t>(std::lround(x)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}
std::uint32_t Lighter(std::uint32_t c, double t) {
    return Mix(c, 0xFFFFFF, t);
}
std::uint32_t Darker(std::uint32_t c, double t) {
    return Mix(c, 0x000000, t);
}

void Canvas::Fill(std::uint32_t c) {
    std::fill_n(s_.WriteAll(), s_.Pixels().size(), c);
}

void Canvas::Rect(double x0, double y0, double x1, double y1, std::uint32_t c) {
    int a = std::max(0, static_cast<int>(std::lround(x0)));
    int b = std::min(s_.width, static_cast<int>(std::lround(x1)));
    for (int y = std::max(0, static_cast<int>(std::lround(y0)));
         y < std::min(s_.height, static_cast<int>(std::lround(y1))); ++y)
        for (int x = a; x < b; ++x)
            s_.WriteRow(y)[x] = c;
}

void Canvas::VGradient(double x0, double y0, double x1, double y1, std::uint32_t top, std::uint32_t bottom) {
    int ya = std::max(0, static_cast<int>(y0)), yb = std::min(s_.height, static_cast<int>(y1));
    for (int y = ya; y < yb; ++y) {
        // Dividing by the row count less one makes the last row exactly the bottom colour: four
        // rows get t = 0, 1/3, 2/3 and 1. A single row would divide by zero, so it takes the top
        // colour. The count is taken after clipping, so the whole gradient fits in the visible
        // rows.
        double t = yb - ya > 1 ? double(y - ya) / (yb - ya - 1) : 0;
        Rect(x0, y, x1, y + 1, Mix(top, bottom, t));
    }
}

void Canvas::HGradient(double x0, double y0, double x1, double y1, std::uint32_t left, std::uint32_t right) {
    int xa = std::max(0, static_cast<int>(x0)), xb = std::min(s_.width, static_cast<int>(x1));
    for (int x = xa; x < xb; ++x) {
        double t = xb - xa > 1 ? double(x - xa) / (xb - xa - 1) : 0;
        Rect(x, y0, x + 1, y1, Mix(left, right, t));
    }
}

// The box must enclose everything the inside test accepts, since pixels outside it are not
// sampled. The colour function is asked once per covered pixel, at its centre.
void Canvas::Shape(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& in,
                   const std::function<std::uint32_t(double, double)>& colour) {
    const int n = 4;  // 4 x 4 samples per pixel
    int xa = std::max(0, static_cast<int>(std::floor(x0))), xb = std::min(s_.width, static_cast<int>(std::ceil(x1)));
    int ya = std::max(0, static_cast<int>(std::floor(y0))), yb = std::min(s_.height, static_cast<int>(std::ceil(y1)));
    for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    hits += in(x + (i + 0.5) / n, y + (j + 0.5) / n);
            if (!hits)
                continue;
            std::uint32_t& px = s_.WriteRow(y)[x];
            std::uint32_t c = colour(x + 0.5, y + 0.5);
            // Four hits out of 16 give 0.25, so white over black becomes 0x404040.
            double cov = double(hits) / (n * n);
            if (px == kKey) {
                // Never blend with the key colour: that would leave pink edges.
                if (cov >= 0.5)
                    px = c;
            } else {
                px = Mix(px, c, cov);
            }
        }
}

void Canvas::Shape(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& in,
                   std::uint32_t c) {
    Shape(x0, y0, x1, y1, in, [c](double, double) { return c; });
}

void Canvas::Circle(double cx, double cy, double r, std::uint32_t c) {
    Shape(
        cx - r, cy - r, cx + r, cy + r,
        [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c);
}

// The width is measured inwards from r, so the outer edge stays at r.
void Canvas::Ring(double cx, double cy, double r, double width, std::uint32_t c) {
    double ri = r - width;
    Shape(
        cx - r, cy - r, cx + r, cy + r,
        [=](double x, double y) {
            double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            return d <= r * r && d >= ri * ri;
        },
        c);
}

namespace {
bool InRoundRect(double x, double y, double x0, double y0, double x1, double y1, double r) {
    if (x < x0 || x > x1 || y < y0 || y > y1)
        return false;
    // The point is pulled to the nearest spot of the rectangle shrunk by r and must lie within r
    // of it. For a 10 x 10 box with r = 3, (0.5, 0.5) is pulled to (3, 3), squared distance 12.5
    // against 9, so the corner is cut. The radius may not exceed half the shorter side, or clamp
    // would get its bounds reversed.
    double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
}  // namespace

void Canvas::RoundRect(double x0, double y0, double x1, double y1, double radius, std::uint32_t c) {
    Shape(
        x0, y0, x1, y1, [=](double x, double y) { return InRoundRect(x, y, x0, y0, x1, y1, radius); }, c);
}

void Canvas::RoundRectGradient(double x0, double y0, double x1, double y1, double radius, std::uint32_t top,
                               std::uint32_t bottom) {
    // Here the gradient runs over the full height given, even where the surface clips it; the
    // floor of 1.0 avoids dividing by zero on a flat box.
    Shape(
        x0, y0, x1, y1, [=](double x, double y) { return InRoundRect(x, y, x0, y0, x1, y1, radius); },
        [=](double, double y) { return Mix(top, bottom, (y - y0) / std::max(1.0, y1 - y0)); });
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, std::uint32_t c) {
    double hw = width / 2;
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    Shape(
        std::min(x0, x1) - hw, std::min(y0, y1) - hw, std::max(x0, x1) + hw, std::max(y0, y1) + hw,
        [=](double x, double y) {
            // t marks the nearest point of the segment, and clamping it gives round ends that
            // reach half the width past each endpoint. A zero-length line becomes a dot.
            double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0;
            double px = x0 + t * dx - x, py = y0 + t * dy - y;
            return px * px + py * py <= hw * hw;
        },
        c);
}

void Canvas::Polygon(const std::initializer_list<std::pair<double, double>>& list, std::uint32_t c) {
    std::vector<std::pair<double, double>> pts(list);
    // Inverted starting bounds leave an empty list with an empty box, so the inside test, which
    // needs at least one point, is not run.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto& p : pts) {
        x0 = std::min(x0, p.first);
        x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second);
        y1 = std::max(y1, p.second);
    }
    Shape(
        x0, y0, x1, y1,
        [pts](double x, double y) {
            bool in = false;
            for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                auto [xi, yi] = pts[i];
                auto [xj, yj] = pts[j];
                // Even-odd rule: each edge crossed to the right of the point flips the result, so
                // doubly enclosed areas stay unpainted. The first condition also rules out
                // horizontal edges, which would divide by zero.
                if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi))
                    in = !in;
            }
            return in;
        },
        c);
}

int Canvas::TextWidth(int height, bool bold, const std::wstring& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The negative height asks for character height rather than cell height. Text must create the
    // same font, or widths measured here won't match what it draws.
    HFONT f = CreateFont(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = SelectObject(dc, f);
    SIZE sz;
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return sz.cx;
}

void Canvas::Text(double x, double y, int height, bool bold, std::uint32_t c, const std::wstring& text, bool centre) {
    HDC dc = CreateSurfaceDC(&s_, POINT{0, 0}, RECT{0, 0, s_.width, s_.height}, nullptr);
    HFONT f = CreateFont(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, PixelToColor(c));
    int px = static_cast<int>(std::lround(x));
    if (centre) {
        SIZE sz;
        GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &sz);
        // With centre set, x is the middle of the text: a width of 41 moves the start 20 pixels
        // left.
        px -= sz.cx / 2;
    }
    TextOut(dc, px, static_cast<int>(std::lround(y)), text.c_str(), static_cast<int>(text.size()));
    // The old font goes back in first, because a font must not be deleted while a device context
    // still has it selected.
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
}

}  // namespace art
