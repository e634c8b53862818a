// Memory bitmaps: a picture of the bitmap catalogue loaded into an
// off-screen bitmap held in its own memory DC, drawn opaque, stretched or
// keyed on the colour of its own top-left pixel.
#pragma once

#include "platform/cstring.h"
#include "platform/ui/gdiobjects.h"
#include "widgets/bitmap_catalog.h"

class CMemBmp {
public:
    CMemBmp();
    ~CMemBmp();
    CMemBmp(const CMemBmp&) = delete;
    CMemBmp& operator=(const CMemBmp&) = delete;

    HDC GetMemDC() const { return m_hMemDC; }
    void Select();
    void DeSelect();
    static void DeleteTempMap();

    void CreateMemBitmap(CDC* dc, int id, int width, int height);
    void CreateMemBitmap(CDC* dc, int id, int x, int y, int width, int height);
    void DeleteMemBitmap();

    void Draw(HDC hdc);
    void Draw2(HDC hdc, int x, int y);
    void Draw3(HDC hdc, RECT src);
    void DrawStretched(HDC hdc, int w, int h);
    void DrawTransp(HDC hdc);
    void DrawTransp2(HDC hdc, int x, int y);
    void DrawTransp2a(HDC hdc, int x, int y, int w, int h);
    void DrawTransp3(HDC hdc, RECT dst, RECT src);

    int GetX() const { return m_nX; }
    int GetY() const { return m_nY; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    HBITMAP GetBitmap() const { return m_hBitmap; }

private:
    void Copy(HDC hdc, int x, int y, int w, int h, int sx, int sy);
    void Keyed(HDC hdc, int x, int y, int w, int h, int sx, int sy);

    int m_nSerial;
    int m_nX = 0;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    CDC* m_pMemDC = nullptr;
    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hPrevious = nullptr;
};

// The library path of a picture: "\Flash\OstrelBmps%u.dll" by its catalogue
// row, "UNKNOWN" when no row has that id.
void GetBitmapDllName(int id, CString* out);

// The companion programs' build: picture 20000 is "IDB_BITMAP_SPLASH" of
// "\Flash\OstrelPIDHMI.dll", loaded by name; nothing is traced and the
// buttons do not repeat.
void SetCompanionBuild(bool on);
bool IsCompanionBuild();
