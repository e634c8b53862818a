// Drawing helpers of the artwork generator: anti-aliased shapes, gradients
// and text on a pixel surface (pixels 0x00RRGGBB).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/gdi.h"

namespace art {

constexpr std::uint32_t kKey = 0xFF00FF;  // key colour of pictures drawn keyed

struct Rgb {
    std::uint32_t v;
};
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t);
std::uint32_t Lighter(std::uint32_t c, double t);
std::uint32_t Darker(std::uint32_t c, double t);

class Canvas {
public:
    explicit Canvas(Surface& s) : s_(s) {}
    int W() const { return s_.width; }
    int H() const { return s_.height; }
    Surface& surface() { return s_; }

    void Fill(std::uint32_t c);
    void Rect(double x0, double y0, double x1, double y1, std::uint32_t c);
    void VGradient(double x0, double y0, double x1, double y1, std::uint32_t top, std::uint32_t bottom);
    void HGradient(double x0, double y0, double x1, double y1, std::uint32_t left, std::uint32_t right);
    // Fills the points inside a shape, with colour from a function of (x, y).
    void Shape(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& in,
               const std::function<std::uint32_t(double, double)>& colour);
    void Shape(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& in,
               std::uint32_t c);
    void Circle(double cx, double cy, double r, std::uint32_t c);
    void Ring(double cx, double cy, double r, double width, std::uint32_t c);
    void RoundRect(double x0, double y0, double x1, double y1, double radius, std::uint32_t c);
    void RoundRectGradient(double x0, double y0, double x1, double y1, double radius, std::uint32_t top,
                           std::uint32_t bottom);
    void Line(double x0, double y0, double x1, double y1, double width, std::uint32_t c);
    void Polygon(const std::initializer_list<std::pair<double, double>>& pts, std::uint32_t c);
    // Text with its cell's top-left at (x, y); centred on x when centre is set.
    void Text(double x, double y, int height, bool bold, std::uint32_t c, const std::wstring& text,
              bool centre = false);
    int TextWidth(int height, bool bold, const std::wstring& text);

private:
    Surface& s_;
};

}  // namespace art
