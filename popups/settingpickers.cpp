/*
 * Supplies the fixed content of the setting pickers. A row table gives each choice its control id,
 * label text, text id and the code it stands for; a layout joins that table to a dialog template
 * and its measures; the macro at the end ties a dialog class to its layout. The behaviour comes
 * from CChoicePickerDlg, so changing a choice here means editing data, not handlers.
 */
#include "popups/settingpickers.h"

#include <cstddef>
#include <cwchar>
#include <iterator>

#include "core/languages.h"
#include "core/textids.h"

namespace {

// Takes the count from the array's type, so a layout follows its table when a row is added or
// removed.
template <int N> constexpr int Count(const ChoiceRow (&)[N]) {
    return N;
}

const ChoiceRow kDateFormatRows[] = {
    {1157, L"    DD-MM-YYYY", 0, 0},
    {1158, L"    YYYY/MM/DD", 0, 1},
    {1212, L"    DD.MM.YYYY", 0, 2},
};

// Each language by its own name, in the order of the language table's picker
// places; column 0 holds five rows, column 1 four.
constexpr int LANGUAGE_KEYS = LANGUAGE_COUNT;

// The labels are the language table's names after a space; kept in plain
// arrays so that nothing of them is torn down while the program ends.
constexpr size_t LANGUAGE_LABEL_CHARS = 24;
// The rows point into the labels of the same object, so it is filled in place once; a copy's rows
// would still point to the labels of the original.
struct LanguageRows {
    wchar_t labels[LANGUAGE_KEYS][LANGUAGE_LABEL_CHARS] = {};
    ChoiceRow rows[LANGUAGE_KEYS] = {};
    LanguageRows() {
        for (const Language& language : Languages) {
            // The slot, not the order of Languages, decides the row. Slots must be unique and
            // below LANGUAGE_KEYS, or one language would overwrite another or land outside the
            // arrays.
            const int i = language.pickerSlot;
            labels[i][0] = L' ';
            // wcsncpy writes no terminator when it cuts a name. At most 22 characters go in after
            // the space, so the last of the 24 keeps the zero it was initialised with.
            std::wcsncpy(labels[i] + 1, language.native, LANGUAGE_LABEL_CHARS - 2);
            rows[i] = {language.pickerKey, labels[i], 0, language.setting};
        }
    }
};
const LanguageRows kLanguageRows;
// The 3 that ends kLanguage's layout counts these ids and must change with them.
const int kLanguageHidden[] = {1249, 1250, 1251};

const ChoiceRow kMessageLevelRows[] = {
    {1258, L"Debug Messages", 0, 0}, {1259, L"Info Messages", 0, 1}, {1260, L"System Messages", 0, 2},
    {1261, L"Warnings", 0, 3},       {1262, L"Alarms", 0, 4},
};

// The codes are whole seconds, with 0 for off. The space after the number parts it from the unit's
// text.
const ChoiceRow kDelayRows[] = {
    {1219, L"", TID_OFF, 0},       {1129, L"1 ", TID_SECONDS, 1}, {1220, L"2 ", TID_SECONDS, 2},
    {1221, L"3 ", TID_SECONDS, 3}, {1222, L"4 ", TID_SECONDS, 4}, {1130, L"5 ", TID_SECONDS, 5},
};

// The codes run from 2 to 4, so they are not row indexes.
const ChoiceRow kUserLevelRows[] = {
    {1123, L" ", TID_BASIC, 2},
    {1124, L" ", TID_ADVANCED, 3},
    {1125, L" ", TID_EXPERT, 4},
};

// The codes are tenths of a second: 0.5 seconds is 5, and 10 minutes is 600 seconds, so 6000.
// Control 1129 therefore means 10 here but 1 in kDelayRows, where the unit is a second.
const ChoiceRow kIntervalRows[] = {
    {1128, L"0.5 ", TID_SECONDS, 5},  {1129, L"1 ", TID_SECONDS, 10},  {1130, L"5 ", TID_SECONDS, 50},
    {1131, L"10 ", TID_SECONDS, 100}, {1132, L"1 ", TID_MINUTES, 600}, {1134, L"10 ", TID_MINUTES, 6000},
};

const ChoiceRow kTimeoutRows[] = {
    {1219, L"", TID_OFF, 0},         {1133, L"5 ", TID_MINUTES, 5},   {1134, L"10 ", TID_MINUTES, 10},
    {1135, L"15 ", TID_MINUTES, 15}, {1136, L"30 ", TID_MINUTES, 30},
};

// Here the codes are minutes, so control 1132 gives 1, while the same control gives 600 in
// kIntervalRows.
const ChoiceRow kMinutesRows[] = {
    {1132, L"1 ", TID_MINUTES, 1},   {1133, L"5 ", TID_MINUTES, 5},   {1135, L"15 ", TID_MINUTES, 15},
    {1136, L"30 ", TID_MINUTES, 30}, {1137, L"60 ", TID_MINUTES, 60},
};

// Control ids need not rise with the rows: Off comes first with 1122, and the codes 0 and 1 can
// serve as a flag.
const ChoiceRow kOnOffRows[] = {
    {1122, L"", TID_OFF, 0},
    {1121, L"", TID_ON, 1},
};

const ChoiceRow kYesNoRows[] = {
    {1095, L"", TID_NO, 0},
    {1094, L"", TID_YES, 1},
};

// template, W, H, close x, y, row x, picture x, title wrap, rows
const ChoicePickerLayout kDateFormat{156, 300, 252, 245, 18, 25, 25, 24, kDateFormatRows, Count(kDateFormatRows)};
const ChoicePickerLayout kLanguage{
    172, 575, 352, 510, 18, 25, 25, 0, kLanguageRows.rows, LANGUAGE_KEYS, 5, 269, kLanguageHidden, 3};
// Height grows by 50 for each row on top of 102: five rows make 352 here, two make 202 in kOnOff.
// A table that gains a row needs its layout made higher too.
const ChoicePickerLayout kMessageLevel{177, 300, 352, 245, 18, 25, 25, 24, kMessageLevelRows, Count(kMessageLevelRows)};
const ChoicePickerLayout kDelay{170, 310, 402, 255, 18, 30, 25, 24, kDelayRows, Count(kDelayRows)};
const ChoicePickerLayout kUserLevel{175, 300, 252, 245, 18, 25, 25, 24, kUserLevelRows, Count(kUserLevelRows)};
const ChoicePickerLayout kInterval{150, 300, 402, 245, 18, 25, 25, 24, kIntervalRows, Count(kIntervalRows)};
// 402 high, one row more than its five rows need.
const ChoicePickerLayout kTimeout{176, 310, 402, 255, 18, 30, 25, 24, kTimeoutRows, Count(kTimeoutRows)};
const ChoicePickerLayout kMinutes{151, 300, 352, 245, 18, 25, 25, 24, kMinutesRows, Count(kMinutesRows)};
const ChoicePickerLayout kOnOff{146, 300, 202, 245, 18, 25, 25, 24, kOnOffRows, Count(kOnOffRows)};
const ChoicePickerLayout kYesNo{147, 300, 202, 245, 18, 25, 25, 24, kYesNoRows, Count(kYesNoRows)};

}  // namespace

// The constructor and TheLayout use the same object, so what a caller reads from the layout
// matches what the dialog was built with. The layouts have static storage, so the returned
// reference stays valid after the dialog is gone.
#define OSTREL_SETTING_PICKER_IMPL(Name, layout)                                                                       \
    Name::Name(CWnd* parent) : CChoicePickerDlg(layout, parent) {}                                                     \
    const ChoicePickerLayout& Name::TheLayout() {                                                                      \
        return layout;                                                                                                 \
    }

OSTREL_SETTING_PICKER_IMPL(CDateFormatDlg, kDateFormat)
OSTREL_SETTING_PICKER_IMPL(CLanguageDlg, kLanguage)
OSTREL_SETTING_PICKER_IMPL(CMessageLevelDlg, kMessageLevel)
OSTREL_SETTING_PICKER_IMPL(CDelayDlg, kDelay)
OSTREL_SETTING_PICKER_IMPL(CUserLevelDlg, kUserLevel)
OSTREL_SETTING_PICKER_IMPL(CIntervalDlg, kInterval)
OSTREL_SETTING_PICKER_IMPL(CTimeoutDlg, kTimeout)
OSTREL_SETTING_PICKER_IMPL(CMinutesDlg, kMinutes)
OSTREL_SETTING_PICKER_IMPL(COnOffDlg, kOnOff)
OSTREL_SETTING_PICKER_IMPL(CYesNoDlg, kYesNo)
