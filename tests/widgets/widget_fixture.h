// Shared helpers of the widget tests: a panel root whose Flash folder holds
// the built picture libraries, and small memory DCs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/gdi.h"

inline std::string PanelRootWithPictures() {
  static std::string root = [] {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ostrel-widgets-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path flash = dir / "Flash";
    std::error_code ec;
    fs::remove(flash, ec);
    fs::create_directory_symlink(fs::path(OSTREL_BINARY_DIR) / "Flash", flash, ec);
    return dir.string();
  }();
  ::setenv("OSTREL_ROOT", root.c_str(), 1);
  return root;
}

// A memory DC with its own colour bitmap.
struct TestDC {
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  TestDC(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateCompatibleBitmap(nullptr, w, h);
    old = SelectObject(dc, bmp);
  }
  ~TestDC() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  TestDC(const TestDC&) = delete;
  TestDC& operator=(const TestDC&) = delete;
  void Fill(COLORREF c) {
    RECT r{0, 0, bmp->surface.width, bmp->surface.height};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
};
