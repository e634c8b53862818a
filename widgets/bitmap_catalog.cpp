/*
 * Keeps the constant table that ties picture ids to names and library numbers, with a lookup by id
 * and a reader of picture sizes. A caller that has only an id gets the row from the lookup, checks
 * it for null and passes it on to learn the size. No row stores a size: it is read from the name's
 * ending, so renaming a row can change the size reported. Neither function changes the table or
 * keeps state between calls.
 */
#include "widgets/bitmap_catalog.h"

// Every screen picture, by library: 19 in library 0, 39 in 1, 34 in 2, 30 in 3.
const BitmapCatalogEntry BitmapCatalog[BITMAP_CATALOG_ROWS] = {
    {10000, L"BACKGROUND_800x480", 0},
    {10001, L"UPPER_BEAM_800x72", 0},
    {10002, L"TAB_BACK_GRAY_800x63", 0},
    {10003, L"TAB_SELECTED_125x59", 0},
    {10004, L"TAB_UNSELECTED_125x59", 0},
    {10005, L"TAB_SELECTED_100x59", 0},
    {10006, L"TAB_UNSELECTED_100x59", 0},
    {10007, L"TAB_SELECTED_68x60", 0},
    {10008, L"TAB_UNSELECTED_68x60", 0},
    {10009, L"BUTTON_INFO_54x54", 0},
    {10011, L"DALVO_LOGO_132x44", 0},
    {10012, L"YELLOW_LINE_771x5", 0},
    {10013, L"TAB_WARNING_68x60", 0},
    {10014, L"TAB_ALARM_68x60", 0},
    {10015, L"BUTTON_BUSY_54x54", 0},
    {10016, L"BUTTON_BASIC_USER_54x54", 0},
    {10017, L"BUTTON_ADVANCED_USER_54x54", 0},
    {10018, L"BUTTON_EXPERT_USER_54x54", 0},
    {10019, L"BUTTON_SERVICE_USER_54x54", 0},
    {10102, L"DEV_BACK_GRAY_252x159", 1},
    {10100, L"DEV_BACK_BLUE_252x159", 1},
    {10101, L"DEV_BACK_GREEN_252x159", 1},
    {10104, L"DEV_BACK_YELLOW_252x159", 1},
    {10105, L"DEV_BACK_RED_252x159", 1},
    {10331, L"DEV_BACK_BLUE_94x49", 1},
    {10332, L"DEV_BACK_GREEN_94x49", 1},
    {10347, L"DEV_BACK_YELLOW_94x49", 1},
    {10334, L"DEV_BACK_RED_94x49", 1},
    {10335, L"DEV_BACK_BLUE_49x49", 1},
    {10336, L"DEV_BACK_GREEN_49x49", 1},
    {10348, L"DEV_BACK_YELLOW_49x49", 1},
    {10338, L"DEV_BACK_RED_49x49", 1},
    {10106, L"ICON_CHARGER_150x150", 1},
    {10108, L"ICON_NEUTRALISER_150x150", 1},
    {10109, L"ICON_SENSOR_150x150", 1},
    {10110, L"ICON_PERF_DETECT_150x150", 1},
    {10111, L"ICON_DISCONNECT_250x150", 1},
    {10112, L"ICON_EARTH2_128x128", 1},
    {10113, L"ICON_ENVIRONMENT_128x128", 1},
    {10114, L"ICON_CHARGER_45x45", 1},
    {10115, L"ICON_NEUTRALISER_45x45", 1},
    {10116, L"ICON_SENSOR_45x45", 1},
    {10117, L"ICON_PERF_DETECT_45x45", 1},
    {10118, L"ICON_DISCONNECT_75x45", 1},
    {10119, L"ICON_EARTH2_45x45", 1},
    {10120, L"ICON_ENVIRONMENT_45x45", 1},
    {10121, L"BUTTON_DISCONNECT_72x72", 1},
    {10140, L"BUTTON_BUSY_BLUE_72x72", 1},
    {10141, L"BUTTON_BUSY_GREEN_72x72", 1},
    {10123, L"BUTTON_PAUSE_BLUE_72x72", 1},
    {10124, L"BUTTON_PAUSE_GREEN_72x72", 1},
    {10129, L"BUTTON_PLAY_BLUE_72x72", 1},
    {10130, L"BUTTON_PLAY_GREEN_72x72", 1},
    {10339, L"ICON_REMOTE_OFF_44x44", 1},
    {10349, L"ICON_REMOTE_OFF_BLUE_44x44", 1},
    {10343, L"ICON_REMOTE_OFF_GREEN_44x44", 1},
    {10340, L"ICON_REMOTE_ON_HV_OFF_44x44", 1},
    {10341, L"ICON_REMOTE_ON_HV_ON_44x44", 1},
    {10200, L"DEVICE_BACKGROUND_800x480", 2},
    {10206, L"SEPARATOR_HOR_780x2", 2},
    {10207, L"SEPARATOR_VERT_4x66", 2},
    {10208, L"BUTTON_HOME_BLUE_51x51", 2},
    {10209, L"BUTTON_HOME_GREEN_51x51", 2},
    {10211, L"BUTTON_HOME_YELLOW_51x51", 2},
    {10212, L"BUTTON_HOME_RED_51x51", 2},
    {10500, L"DEVICE_BUTTON_DISCONNECTED_45x45", 2},
    {10213, L"DEVICE_BUTTON_STANDBY_GRAY_45x45", 2},
    {10214, L"DEVICE_BUTTON_STANDBY_45x45", 2},
    {10242, L"DEVICE_BUTTON_STANDBY_BLUE_45x45", 2},
    {10215, L"DEVICE_BUTTON_STANDBY_GREEN_45x45", 2},
    {10216, L"DEVICE_BUTTON_RUN_GRAY_45x45", 2},
    {10217, L"DEVICE_BUTTON_RUN_45x45", 2},
    {10243, L"DEVICE_BUTTON_RUN_BLUE_45x45", 2},
    {10244, L"DEVICE_BUTTON_RUN_GREEN_45x45", 2},
    {10218, L"DEVICE_BUTTON_INFO_42x41", 2},
    {10219, L"DEVICE_BUTTON_SETTINGS_45x45", 2},
    {10233, L"ICON_BASIC_USER_45x45", 2},
    {10234, L"ICON_ADVANCED_USER_45x45", 2},
    {10235, L"ICON_EXPERT_USER_45x45", 2},
    {10236, L"ICON_SERVICE_USER_45x45", 2},
    {10224, L"ICON_WARNING_YELLOW_45x45", 2},
    {10225, L"ICON_ERROR_45x45", 2},
    {10227, L"BUTTON_PREV_PAGE_35x37", 2},
    {10228, L"BUTTON_NEXT_PAGE_35x37", 2},
    {10329, L"BUTTON_PREV_PAGE_40x57", 2},
    {10330, L"BUTTON_NEXT_PAGE_40x57", 2},
    {10229, L"BUTTON_EDIT_BLUE_45x45", 2},
    {10230, L"BUTTON_EDIT_45x45", 2},
    {10239, L"EDIT_BOX_80x60", 2},
    {10231, L"BUTTON_UP_57x40", 2},
    {10232, L"BUTTON_DOWN_57x40", 2},
    {10342, L"BUTTON_REMOTE_ON_BLUE_64x64", 2},
    {10300, L"KEYB_BACKGROUND_692x293", 3},
    {10301, L"KEYB_INPUT_462x60", 3},
    {10302, L"KEYB_BUTTON_KADER_44x44", 3},
    {10303, L"KEYB_BUTTON_CANCEL_44x44", 3},
    {10304, L"KEYB_BUTTON_OK_44x44", 3},
    {10305, L"KEYB_BUTTON1_94x44", 3},
    {10306, L"KEYB_BUTTON2_44x44", 3},
    {10307, L"PROGRESS_BAR_BACK_410x67", 3},
    {10308, L"SLIDER_BACK_207x34", 3},
    {10309, L"SLIDER_SLIDER_41x29", 3},
    {10310, L"RADIOBUTTON_OFF_166x38", 3},
    {10311, L"RADIOBUTTON_ON_166x38", 3},
    {10325, L"RADIOBUTTON_OFF_250x38", 3},
    {10326, L"RADIOBUTTON_ON_250x38", 3},
    {10327, L"RADIOBUTTON_OFF_300x38", 3},
    {10328, L"RADIOBUTTON_ON_300x38", 3},
    {10312, L"GRAPHICS_DEMO_755x277", 3},
    {10313, L"GRAPHICS_MET_KOLOMMEN_755x277", 3},
    {10314, L"GRAPHICS_ZONDER_KOLOMMEN_755x277", 3},
    {10315, L"PROGRESS0_BAR_BACK_345x65", 3},
    {10316, L"PROGRESS0_BAR_TOP_345x65", 3},
    {10317, L"PROGRESS0_BAR_TEXT_345x65", 3},
    {10318, L"PROGRESS1_BAR_BACK_345x65", 3},
    {10319, L"PROGRESS1_BAR_TOP_345x65", 3},
    {10320, L"PROGRESS2_BAR_BACK_65x345", 3},
    {10321, L"PROGRESS2_BAR_TOP_65x345", 3},
    {10322, L"PROGRESS3_BAR_BACK_35x260", 3},
    {10324, L"PROGRESS3_BAR_TOP_35x260", 3},
    {10345, L"PROGRESS3_BAR_TOP_GREEN_35x260", 3},
    {10346, L"PROGRESS3_BAR_TOP_GRAY_35x260", 3},
};

// The rows are not sorted by id (10102 stands before 10100, 10347 between 10332 and 10334), so a
// binary search would miss some of them. The pointer returned leads into the constant table: it
// stays valid for the whole run and must not be freed.
const BitmapCatalogEntry* FindBitmapCatalogEntry(int id) {
    // The first match wins, so a second row with the same id would never be found.
    for (const auto& row : BitmapCatalog)
        if (static_cast<int>(row.id) == id)
            return &row;
    // An id without a row ends here, for example 10010, which the table skips between 10009 and
    // 10011.
    return nullptr;
}

// Reads the name strictly from its last underscore to its end: digits, a lower-case x, digits,
// nothing more. The results are stored only after the whole ending has passed, so on false the
// caller's variables keep their old values. For "PROGRESS2_BAR_TOP_65x345" it gives 65 and 345;
// the 2 in the first word plays no part.
bool BitmapCatalogSize(const BitmapCatalogEntry& row, int* width, int* height) {
    // The name ends in "_<width>x<height>".
    const wchar_t* name = row.name;
    // Stays null when the name has no underscore at all, which the test after the loop turns into
    // false.
    const wchar_t* us = nullptr;
    // Runs to the end instead of stopping at the first underscore, because the words before the
    // size are separated by underscores too. The loop relies on the terminating zero: the longest
    // name, DEVICE_BUTTON_STANDBY_GREEN_45x45, has 33 characters and fills the 34-element field
    // exactly with it.
    for (const wchar_t* p = name; *p; ++p)
        if (*p == L'_')
            us = p;
    if (!us)
        return false;
    int w = 0, h = 0;
    const wchar_t* p = us + 1;
    // At least one digit is required here; otherwise an ending such as "_x45" would pass with a
    // width of 0.
    if (*p < L'0' || *p > L'9')
        return false;
    // Builds the number digit by digit: "800" goes through 8 and 80 to 800, and p stops at the
    // first character that is no digit.
    while (*p >= L'0' && *p <= L'9')
        w = w * 10 + (*p++ - L'0');
    // The step past the x happens even when the comparison fails, but then the function returns
    // without reading p again, so a name that ends after its width is not read past its zero.
    if (*p++ != L'x')
        return false;
    if (*p < L'0' || *p > L'9')
        return false;
    while (*p >= L'0' && *p <= L'9')
        h = h * 10 + (*p++ - L'0');
    // Characters left after the height make the whole ending invalid, so "_45x45B" gives false and
    // not 45 by 45.
    if (*p)
        return false;
    // Either pointer may be null when the caller needs only the other measure.
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}
