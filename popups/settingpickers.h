// The setting and time-value pickers: ten single-choice popups for the
// parameters with a short, fixed list of values. The editing dispatch sets
// m_strTitle to the parameter's name and m_nValue to its value, and on IDOK
// writes m_nValue back.
//
// | picker            | size      | rows                                  | codes                 |
// |-------------------|-----------|---------------------------------------|-----------------------|
// | CDateFormatDlg    | 300 x 252 | DD-MM-YYYY, YYYY/MM/DD, DD.MM.YYYY    | 0, 1, 2               |
// | CLanguageDlg      | 575 x 352 | nine languages in two columns         | the Language codes    |
// | CMessageLevelDlg  | 300 x 352 | Debug ... Alarms                      | 0 to 4                |
// | CDelayDlg         | 310 x 402 | Off, 1 to 5 s                         | 0 to 5 (seconds)      |
// | CUserLevelDlg     | 300 x 252 | Basic, Advanced, Expert               | 2, 3, 4               |
// | CIntervalDlg      | 300 x 402 | 0.5 s, 1 s, 5 s, 10 s, 1 min, 10 min  | tenths of a second    |
// | CTimeoutDlg       | 310 x 402 | Off, 5, 10, 15, 30 min                | minutes               |
// | CMinutesDlg       | 300 x 352 | 1, 5, 15, 30, 60 min                  | minutes               |
// | COnOffDlg         | 300 x 202 | Off, On                               | 0, 1                  |
// | CYesNoDlg         | 300 x 202 | No, Yes                               | 0, 1                  |
//
// The labels of the date-format, language and message-level pickers are
// fixed texts, the same in every language; the others follow the language.
#pragma once

#include "popups/choicepicker.h"

#define OSTREL_SETTING_PICKER(Name)                                                                                    \
    class Name : public CChoicePickerDlg {                                                                             \
    public:                                                                                                            \
        explicit Name(CWnd* parent = nullptr);                                                                         \
        static const ChoicePickerLayout& TheLayout();                                                                  \
    };

OSTREL_SETTING_PICKER(CDateFormatDlg)
OSTREL_SETTING_PICKER(CLanguageDlg)
OSTREL_SETTING_PICKER(CMessageLevelDlg)
OSTREL_SETTING_PICKER(CDelayDlg)
OSTREL_SETTING_PICKER(CUserLevelDlg)
OSTREL_SETTING_PICKER(CIntervalDlg)
OSTREL_SETTING_PICKER(CTimeoutDlg)
OSTREL_SETTING_PICKER(CMinutesDlg)
OSTREL_SETTING_PICKER(COnOffDlg)
OSTREL_SETTING_PICKER(CYesNoDlg)

#undef OSTREL_SETTING_PICKER
