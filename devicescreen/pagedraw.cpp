// The device screen's page drawing: the status header, the content of the
// selected tab, and the bar graphs and trend charts of the Graphics tab.
#include "devicescreen/infosettingsdlg.h"

void CInfoSettingsDlg::DrawPage(HDC) {}

void CInfoSettingsDlg::DrawParamText(HDC, int, int, int, const CString&) {}

void CInfoSettingsDlg::DrawLogLineText(HDC, int, int, const CString&, COLORREF) {}

void CInfoSettingsDlg::DrawSegmentGraph(HDC) {}

void CInfoSettingsDlg::DrawTrendChart(HDC) {}

void CInfoSettingsDlg::DrawGraphLine(HDC, uint8_t, int, int, int, uint16_t, COLORREF, int) {}

void CInfoSettingsDlg::DrawGraphLine0_100(HDC, uint8_t, int, int, int, COLORREF, int) {}

void CInfoSettingsDlg::DrawGraphSensorBarLine(HDC, int, int, int, COLORREF, int) {}

void CInfoSettingsDlg::DrawLegendaLine(HDC, int, COLORREF, int) {}
