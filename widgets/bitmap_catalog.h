// The catalogue of screen pictures: picture id, name and bitmap library.
#pragma once

#include <cstdint>

struct BitmapCatalogEntry {
    std::uint32_t id;      // numeric resource id in its library
    wchar_t name[34];      // resource name without the "IDB_BITMAP_" prefix
    std::uint8_t library;  // 0 to 3: "\Flash\OstrelBmps%u.dll"
};

constexpr int BITMAP_CATALOG_ROWS = 122;
extern const BitmapCatalogEntry BitmapCatalog[BITMAP_CATALOG_ROWS];

// The row of a picture id (linear search from the first row), or null.
const BitmapCatalogEntry* FindBitmapCatalogEntry(int id);

// Width and height from the name's "_<w>x<h>" ending; false when it has none.
bool BitmapCatalogSize(const BitmapCatalogEntry& row, int* width, int* height);

// The splash picture of the companion programs' build.
constexpr int BITMAP_SPLASH_ID = 20000;
