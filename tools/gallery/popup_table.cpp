// The popups, pickers and editors the gallery draws, each set up as the
// panel opens it, in the order the gallery draws them.
#include "tools/gallery/popup_table.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/usbexport.h"
#include "device/devicetables.h"
#include "device/globals.h"
#include "popups/devicemodepickers.h"
#include "popups/devicepicker.h"
#include "popups/deviceports.h"
#include "popups/engineering.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/paireddevices.h"
#include "popups/segments.h"
#include "popups/setclock.h"
#include "popups/settingpickers.h"
#include "popups/userlogin.h"
#include "popups/valueedit.h"
#include "core/textids.h"

namespace gallery {

namespace {

using Opener = std::function<bool(const ShowPopup&)>;

// The mask of lost units the lost popups watch (shown in hexadecimal).
std::atomic<uint32_t> g_watchedMask{0x00000014};

// A title in the current language: the catalogue's text of tid where it has
// one (the parameter's name as the device screen gives it), else text.
CString Title(WORD tid, const wchar_t* text) {
    // A tid of 0 means the title has no catalogue entry: the lookup is skipped and the given text
    // is used, so such a title reads the same in every language.
    const CString found = tid ? LoadTIDString(tid, 0, 0) : CString();
    // A tid the catalogue answers with an empty text falls back in the same way, so a missing
    // translation still leaves the popup with a title.
    return found.IsEmpty() ? CString(text) : found;
}

// A picker that follows the operator's level is given the session.
template <class Dlg> Opener Picker(WORD tid, const wchar_t* title, int32_t value) {
    // The opener holds a copy of the title's pointer, not of its characters, so callers must pass
    // a literal or another string that outlives it. Title runs inside the opener, when the popup
    // is opened, and so uses the language set at that moment.
    return [tid, title, value](const ShowPopup& show) {
        // The lambda is called at once and picks the constructor at compile time: a dialog that
        // accepts a UserSession gets the panel's one, another is default-constructed. Its result
        // initialises dlg directly, without a copy or move, so the dialog class needs to support
        // neither.
        Dlg dlg = [] {
            if constexpr (std::is_constructible_v<Dlg, const UserSession&>)
                return Dlg(TheUserSession());
            else
                return Dlg();
        }();
        // Title and value must be in place before show, which runs the dialog modally and comes
        // back after it has closed.
        dlg.m_strTitle = Title(tid, title);
        dlg.m_nValue = value;
        return show(dlg);
    };
}

// The keyboard as the editing dispatch opens it for a device name, and as
// the login opens it for a password.
Opener Keyboard(const wchar_t* prompt, const char* text, int password, int restricted) {
    // As in Picker, the capture copies pointers: prompt and text must outlive the opener. The
    // table passes literals.
    return [=](const ShowPopup& show) {
        CKeybDlg dlg;
        dlg.m_strPrompt = prompt;
        // snprintf cuts a text that is too long for the buffer and still ends it with a null, so
        // the strlen below stays inside the buffer.
        std::snprintf(dlg.m_szInput, sizeof dlg.m_szInput, "%s", text);
        // The length is taken from the buffer, not from text, so that it is right after a cut too.
        // "BAR 12-A" gives 8 for both lengths, and the empty login password gives 0.
        dlg.m_nLength = dlg.m_nShownLength = static_cast<int>(std::strlen(dlg.m_szInput));
        // A password may have 20 characters, a device name 18. The preset text is not checked
        // against this limit here, so a new entry must keep within it.
        dlg.m_nMaxLength = password ? 20 : 18;
        dlg.m_bPassword = password;
        dlg.m_bRestricted = restricted;
        return show(dlg);
    };
}

// Makes an opener for the value editor with a parameter record built just for it, since the dialog
// takes its type, view and range from a record and not from members of its own.
Opener ValueEditor(WORD tid, const wchar_t* title, const wchar_t* unit, int32_t type, int32_t viewAs, int32_t min,
                   int32_t max, int32_t value) {
    return [=](const ShowPopup& show) {
        // The braces zero the fields that are not set below. The record lives on this call's stack
        // while the dialog keeps a pointer to it, which works because show returns only once the
        // dialog's thread has ended.
        ParamRecord record{};
        record.TYPE = type;
        record.VIEW_AS = viewAs;
        // The range goes into the record as unsigned bits. A minimum of -500 becomes 0xFFFFFE0C,
        // which gives -500 again when read as a signed 32-bit number; the value itself is handed
        // to the dialog signed.
        record.VALUE_MIN = static_cast<uint32_t>(min);
        record.VALUE_MAX = static_cast<uint32_t>(max);
        CValueEditDlg dlg;
        dlg.m_strTitle = Title(tid, title);
        dlg.m_strUnit = unit;
        dlg.m_nValue = value;
        dlg.m_pRecord = &record;
        return show(dlg);
    };
}

// Makes an opener for the list of device ports, with the entries packed into a byte-list record
// under the given qid.
Opener PortList(const DeviceTables& tables, const wchar_t* title, uint32_t qid, std::vector<uint8_t> entries) {
    // The entries are copied into the opener, but the tables are held by reference: an opener must
    // not be used after its DeviceTables are gone. The gallery drops its popup link only after the
    // last popup is drawn.
    return [=, &tables](const ShowPopup& show) {
        ParamRecord record{};
        record.QID = qid;
        record.TYPE = PARAM_TYPE_BYTELIST;
        // The count takes in the zero entries: {1, 2, 0, 5, 0, 0} counts as 6, not 3.
        record.NR_OF_ELEM = static_cast<int32_t>(entries.size());
        // The second condition ends the copy at the size of TEXTVALUE, so that a long list cannot
        // write past the record.
        for (size_t i = 0; i < entries.size() && i < sizeof record.TEXTVALUE; ++i)
            record.TEXTVALUE[i] = entries[i];
        CDevicePortsDlg dlg;
        dlg.m_strTitle = title;
        dlg.m_pRecord = &record;
        dlg.m_nUnitCount = 2;
        dlg.m_pTables = &tables;
        return show(dlg);
    };
}

// A message popup as the popup thread shows it: width 0 is the centred one.
bool ShowMessage(const ShowPopup& show, int width, const CString& title, const CString& second,
                 const std::atomic<uint32_t>* watched) {
    // The two kinds of popup come from different constructors, and the choice is made at run time,
    // hence the pointer. The dialog is freed when this function returns, after show is done with
    // it.
    auto dlg = width == 0 ? std::make_unique<CMessagePopupDlg>() : std::make_unique<CMessagePopupDlg>(width, nullptr);
    dlg->m_strTitle = title;
    dlg->m_strSecondText = second;
    // Watching has to be set up before the dialog runs. The mask passed by the table is a static
    // of this file, so it outlives the dialog; its value 0x14 has bits 2 and 4 set.
    if (watched)
        dlg->Watch(watched, TheSettings());
    return show(*dlg);
}

}  // namespace

// Building the table opens nothing: it only makes the openers, and the gallery builds it anew for
// each language. A name becomes the picture's file name with the language code added, so two
// entries with the same name would overwrite each other's picture. The tables must outlive the
// returned list.
std::vector<GalleryPopup> GalleryPopups(const DeviceTables& tables) {
    return {
        // Every message and question popup of the popup thread, and the USB
        // export's results.
        {"popup-sdcard",
         [](const ShowPopup& show) {
             // The text is loaded when the popup opens, so it follows the current language;
             // entries with a literal text, such as the config file messages, do not.
             return ShowMessage(show, 300, LoadTIDString(TID_SD_CARD_NOT_FOUND, 0, 0), L"", nullptr);
         }},
        {"popup-config-copied",
         [](const ShowPopup& show) { return ShowMessage(show, 300, L"Config files copied.", L"", nullptr); }},
        {"popup-config-restored",
         [](const ShowPopup& show) { return ShowMessage(show, 300, L"Config files restored.", L"", nullptr); }},
        {"popup-invalid-shutdown",
         [](const ShowPopup& show) {
             // Width 0 makes ShowMessage use the default constructor, the one that centres the
             // popup.
             return ShowMessage(show, 0, LoadTIDString(TID_INVALID_SHUTDOWN, 0, 0), L"", nullptr);
         }},
        {"popup-usb-waiting",
         [](const ShowPopup& show) {
             // The USB entries go through the export's own result texts, so a picture shows what
             // the panel would say for that result code; NONE stands for an export that has no
             // result yet.
             return ShowMessage(show, 300, UsbExportResultText(USB_RESULT_NONE), L"", nullptr);
         }},
        {"popup-usb-copied",
         [](const ShowPopup& show) {
             return ShowMessage(show, 300, UsbExportResultText(USB_RESULT_COPIED), L"", nullptr);
         }},
        {"popup-usb-update-stick",
         [](const ShowPopup& show) {
             return ShowMessage(show, 300, UsbExportResultText(USB_RESULT_UPDATE_STICK), L"", nullptr);
         }},
        {"popup-usb-disk-full",
         [](const ShowPopup& show) {
             return ShowMessage(show, 300, UsbExportResultText(USB_RESULT_DISK_FULL), L"", nullptr);
         }},
        {"popup-usb-unknown",
         [](const ShowPopup& show) {
             // The picture is named "unknown", but the result drawn is COPY_FAILED.
             return ShowMessage(show, 300, UsbExportResultText(USB_RESULT_COPY_FAILED), L"", nullptr);
         }},
        {"popup-backplane-lost",
         [](const ShowPopup& show) {
             // This popup and the next two share one mask, which nothing in this file changes, so
             // they are drawn with the same lost units.
             return ShowMessage(show, 300, LoadTIDString(TID_BACKPLANE_DISCONNECTED, 0, 0), L"", &g_watchedMask);
         }},
        {"popup-box-lost",
         [](const ShowPopup& show) {
             return ShowMessage(show, 300, LoadTIDString(TID_EXTBOX_DISCONNECTED, 0, 0), L"", &g_watchedMask);
         }},
        {"popup-device-lost",
         [](const ShowPopup& show) {
             return ShowMessage(show, 270, LoadTIDString(TID_DEVICE_DISCONNECTED, 0, 0), L"", &g_watchedMask);
         }},
        {"popup-params-not-copied",
         [](const ShowPopup& show) {
             CString port;
             // GetString passes a plain character pointer, as a variable argument list needs. The
             // temporary string it points into lives until Format has returned. The result is the
             // catalogue's word for port followed by "7.".
             port.Format(L"%s %u.", LoadTIDString(TID_PORT, 0, 0).GetString(), 7u);
             return ShowMessage(show, 350, L"Parameters not copied!!!", port, nullptr);
         }},
        {"popup-question-restore",
         [](const ShowPopup& show) {
             CQuestionPopupDlg dlg;
             dlg.m_strTitle = LoadTIDString(TID_LOAD_PARAMS_FROM_PREVIOUS_DEVICE, 0, 0);
             // In this wide format %S takes a narrow string, which is why "SENSOR" has no L. The
             // line ends in "7 (SENSOR).".
             dlg.m_strSecondText.Format(L"%s %u (%S).", LoadTIDString(TID_PORT, 0, 0).GetString(), 7u, "SENSOR");
             return show(dlg);
         }},
        // The setting pickers, each opened on one of its values.
        {"picker-date-format", Picker<CDateFormatDlg>(10044, L"Date format", 1)},
        {"picker-language", Picker<CLanguageDlg>(10107, L"Language", 0)},
        {"picker-message-level", Picker<CMessageLevelDlg>(10268, L"Action log level", 2)},
        {"picker-delay", Picker<CDelayDlg>(10174, L"Realtime screen refresh", 1)},
        {"picker-user-level", Picker<CUserLevelDlg>(0, L"Standby/Run user level", 3)},
        {"picker-interval", Picker<CIntervalDlg>(0, L"Measuring interval", 50)},
        {"picker-timeout", Picker<CTimeoutDlg>(10270, L"Invalid shutdown popup time", 5)},
        {"picker-minutes", Picker<CMinutesDlg>(0, L"Log file time interval", 15)},
        {"picker-on-off", Picker<COnOffDlg>(10029, L"Buzzer", 1)},
        {"picker-yes-no", Picker<CYesNoDlg>(10016, L"Auto close popup", 0)},
        // The device-mode pickers and the segment mask picker.
        {"picker-device-function", Picker<CDeviceFunctionDlg>(0, L"Device function", 1)},
        {"picker-region", Picker<CRegionDlg>(0, L"Region", 0)},
        {"picker-speed-mode", Picker<CSpeedModeDlg>(0, L"Speed mode", 2)},
        {"picker-output", Picker<COutputDlg>(10008, L"Alarm output", 3)},
        {"picker-position", Picker<CPositionDlg>(10058, L"Favorites screenpos", 0)},
        {"picker-generator-model", Picker<CGeneratorModelDlg>(0, L"Generator model", 2)},
        {"picker-oe-oc-mode", Picker<COeOcModeDlg>(10142, L"OE/OC mode", 1)},
        {"picker-control-mode", Picker<CControlModeDlg>(0, L"Control mode", 0)},
        {"picker-regulation-mode",
         [](const ShowPopup& show) {
             // Written out because this picker also needs a highest value, which Picker does not
             // set. The value shown, 2, is that highest one.
             CRegulationModeDlg dlg;
             dlg.m_strTitle = L"Regulation mode";
             dlg.m_nValue = 2;
             dlg.m_nMaxValue = 2;
             return show(dlg);
         }},
        {"picker-interface", Picker<CInterfaceDlg>(0, L"Interface", 0)},
        {"picker-run-source", Picker<CRunSourceDlg>(0, L"Run source", 1)},
        {"picker-segments",
         [](const ShowPopup& show) {
             CSegmentsDlg dlg;
             dlg.m_strTitle = Title(10004, L"Active segments");
             // 0x0015 is binary 10101: bits 0, 2 and 4 are set, all below the count of 12 given
             // next, so the picture has both active and inactive segments.
             dlg.m_nValue = 0x0015;
             dlg.m_wSegmentCount = 12;
             return show(dlg);
         }},
        // The editors.
        {"keyboard-device-name", Keyboard(L"Device name", "BAR 12-A", 0, 1)},
        {"keyboard-password", Keyboard(L"Expert password", "secret", 1, 0)},
        // The login: the user menu of the Settings button and its password keyboard.
        {"user-menu",
         [](const ShowPopup& show) {
             CSelectUserDlg dlg(1);
             return show(dlg);
         }},
        {"keyboard-login", Keyboard(L"Service password", "", 1, 0)},
        {"value-editor", ValueEditor(10149, L"Output voltage", L"kV", 6, 5, 0, 3000, 1250)},
        {"value-editor-negative", ValueEditor(0, L"Offset", L"", 7, 4, -500, 500, -125)},
        {"device-ports-6", PortList(tables, L"Fieldbus chargers", 83, {1, 2, 0, 5, 0, 0})},
        {"device-ports-12", PortList(tables, L"Fieldbus bars", 82, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"device-picker",
         [&tables](const ShowPopup& show) {
             // The dialog gets a pointer to this array, not a copy, so the array must stay alive
             // until show returns, and m_nListCount must match its 3 elements.
             const uint8_t list[] = {1, 0, 0};
             CDevicePickerDlg dlg;
             dlg.m_pTables = &tables;
             dlg.m_strTitle = L"Device Port";
             dlg.m_nValue = 0;
             // In the gallery's tables units 1, 2 and 5 have this product id, unit 5 with an empty
             // name.
             dlg.m_byPid = PID_BAR;
             dlg.m_pList = list;
             dlg.m_nListCount = 3;
             dlg.m_nPages = 2;
             return show(dlg);
         }},
        {"paired-devices",
         [&tables](const ShowPopup& show) {
             CPairedDevicesDlg dlg;
             dlg.m_strTitle = L"Paired devices";
             dlg.m_pDevice = tables.FindPortDeviceByUnit(7);
             const uint8_t list[4] = {3, 0, 4, 0};
             // Here the dialog has an array of its own, so the 4 bytes are copied into it. The
             // zeros leave gaps between the entries.
             std::memcpy(dlg.m_Paired, list, 4);
             return show(dlg);
         }},
        {"paired-device-picker",
         [&tables](const ShowPopup& show) {
             CPairedDevicePickerDlg dlg;
             dlg.m_strTitle = L"Paired device";
             // The same pairing from the other side: the device is unit 3 and the chosen value is
             // 7.
             dlg.m_pDevice = tables.FindPortDeviceByUnit(3);
             dlg.m_pTables = &tables;
             dlg.m_nValue = 7;
             dlg.m_nPages = 2;
             return show(dlg);
         }},
        {"engineering-pad",
         [](const ShowPopup& show) {
             // Nothing is set before show here, nor for the clock below: both are drawn in the
             // state their constructors leave them in.
             CEngineeringDlg dlg;
             return show(dlg);
         }},
        {"set-clock",
         [](const ShowPopup& show) {
             CSetClockDlg dlg;
             return show(dlg);
         }},
    };
}

}  // namespace gallery
