// The main screen's drawing: the tab bar and the tile pictures.
#include "app/ostreldlg.h"

// The tab bar and the tile pictures are drawn by the main screen's drawing.
void COstrelDlg::DrawTabs() {}
void COstrelDlg::DrawTile(int, CZTDevice*) {}

