/*
 * Lets the user change one parameter record of a device in the popup that fits it, and stores the
 * outcome. EditParamRecord copies the record, has an editor chosen from the copy and the device
 * class, and opens a choice picker, a popup with inputs of its own or the keyboard. What the user
 * accepts goes into the live record, as a rule through WriteBack, which treats the panel's records
 * and those of bus devices differently. A changed pairing is then carried on to the partner
 * devices. The returned result tells the caller what was written or refused and whether its list
 * must be rebuilt.
 */
#include "devicescreen/paramedit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/catalog.h"
#include "core/settings.h"
#include "core/trace.h"
#include "device/devicekind.h"
#include "device/devicesnapshot.h"
#include "device/ztdevice.h"
#include "devicescreen/editvalues.h"
#include "devicescreen/pairing.h"
#include "devicescreen/recordedit.h"
#include "popups/devicemodepickers.h"
#include "popups/deviceports.h"
#include "popups/keyboard.h"
#include "popups/messagepopup.h"
#include "popups/paireddevices.h"
#include "popups/popupservice.h"
#include "popups/segments.h"
#include "popups/setclock.h"
#include "popups/settingpickers.h"
#include "popups/valueedit.h"
#include "core/productid.h"
#include "core/textids.h"

namespace {

constexpr int NUMERIC_MAX_LENGTH = 18;

// The write-back: the record takes the edit under the lock and, for a
// device on the bus, goes to the link.
template <class Edit> void WriteBack(CZTDevice& d, const ParamRecord& record, Edit edit) {
    // The panel's record is changed in place and nothing is sent. For other devices no lock is
    // taken here; WriteRecordBack gets the edit and does the rest.
    if (IsPanelDevice(d)) {
        std::lock_guard guard(d.ParamLock());
        d.EditRecord(record, edit);
        return;
    }
    WriteRecordBack(d, record, edit);
}

void WriteValue(CZTDevice& d, const ParamRecord& record, uint32_t value) {
    WriteBack(d, record, [value](ParamRecord& r) { r.StoreValue(value); });
}

// The choice pickers: title and value in, the choice out after OK.
template <class Dlg> bool RunPicker(Dlg& dlg, const CString& title, uint32_t value) {
    dlg.m_strTitle = title;
    // The cast keeps the bits, and the callers cast back: 0xFFFFFFFF is shown to the picker as -1
    // and stored as 0xFFFFFFFF again.
    dlg.m_nValue = static_cast<int32_t>(value);
    return OpenPopup(dlg) == IDOK;
}

// The segment picker's inputs for the device.
void SegmentInputs(CZTDevice& d, CSegmentsDlg& dlg) {
    const DeviceSnapshot shown = d.Snapshot();
    if (shown.deviceClass == DEVCLASS_SENSOR) {
        dlg.m_wSegmentCount = d.GetHighestSegment();
        dlg.m_wSegmentMask = shown.segmentMask;
        return;
    }
    // Devices other than sensors pass a count of 0 and take the mask from the parameter their
    // product names for it. Only its low 16 bits count: 0x0001000F gives 0x000F. A product without
    // such a parameter, or a device that lacks the record, gives 0.
    dlg.m_wSegmentCount = 0;
    const ProductParams* product = FindProductParams(shown.pid);
    const ParamRecord* mask = product && product->segmentMask != 0 ? d.GetParamByQid(product->segmentMask) : nullptr;
    dlg.m_wSegmentMask = mask ? static_cast<uint16_t>(mask->LoadValue() & 0xFFFFu) : 0;
}

// The typed number is taken only inside the record's limits, where it has
// any (a minimum not above the maximum, not both 0).
bool InsideLimits(const ParamRecord& r, uint32_t value) {
    if (r.VALUE_MIN == 0 && r.VALUE_MAX == 0)
        return true;
    // Compared in 64 bits as the numbers the record's own type makes of the raw values, so signed
    // and unsigned records share one test. Both ends are allowed: with limits 10 and 50, the
    // numbers 10 and 50 pass and 51 fails.
    const int64_t lo = r.Min(), hi = r.Max();
    if (lo > hi)
        return true;
    const int64_t v = r.Number(value);
    return v >= lo && v <= hi;
}

// Converts with Number as InsideLimits does, so the limits in the refusal popup read as they were
// compared.
CString NumberText(const ParamRecord& r, uint32_t raw) {
    CString s;
    s.Format(L"%lld", static_cast<long long>(r.Number(raw)));
    return s;
}

// Fills the keyboard from the copy in shown, and after OK checks the typed text and stores it in
// the live record. Cancel leaves result as it came; a refused input sets refused, writes nothing
// and does not reopen the keyboard.
void EditWithKeyboard(const ParamEditContext& ctx, const ParamRecord& record, const ParamRecord& shown,
                      ParamEditor editor, const CString& name, ParamEditResult& result) {
    CZTDevice& d = *ctx.device;
    CKeybDlg kb(ctx.parent);
    kb.m_strPrompt = name;
    std::string input;
    const bool panel = IsPanelDevice(d);
    int maxLength = NUMERIC_MAX_LENGTH;
    switch (editor) {
    case ParamEditor::Text:
        input = shown.TextValue();
        // NR_OF_ELEM is the record's text length; the clamp keeps a negative or oversized one from
        // reaching the copy into TEXTVALUE below.
        maxLength = std::clamp(shown.NR_OF_ELEM, 0, PARAM_TEXT_MAX);
        break;
    case ParamEditor::Password:
        // The stored password is never handed to the keyboard.
        kb.m_bPassword = 1;
        // The two limits belong to two ways of storing: the panel's password goes through
        // TypeSysParamPassword, another device's is copied into TEXTVALUE like any text.
        maxLength = std::clamp(shown.NR_OF_ELEM, 0, panel ? PARAM_TEXTVALUE_SIZE : PARAM_TEXT_MAX);
        break;
    case ParamEditor::IPv4: {
        const uint32_t v = shown.VALUE;
        Trace("[IPAddress=(dwvalue)%lu/0x%08lX]", static_cast<unsigned long>(v), static_cast<unsigned long>(v));
        input = FormatIPv4(v);
        Trace("[IPAddress=(str)%s]", input.c_str());
        break;
    }
    default:
        input = NumericInput(shown.VALUE);
        kb.m_bNumeric = 1;
        break;
    }
    if (shown.QID == static_cast<uint32_t>(QID_DEVICE_NAME))
        kb.m_bRestricted = 1;
    std::strncpy(kb.m_szInput, input.c_str(), KEYB_INPUT_CHARS);
    // Both lengths start at the end of the prefilled text; for a password that is 0, since input
    // stayed empty.
    kb.m_nLength = kb.m_nShownLength = static_cast<int>(std::strlen(kb.m_szInput));
    kb.m_nMaxLength = maxLength;
    if (OpenPopup(kb) != IDOK)
        return;

    // strnlen bounds the read to the buffer even when the input fills it without a terminating
    // zero.
    const std::string typed(kb.m_szInput, strnlen(kb.m_szInput, KEYB_INPUT_CHARS));
    switch (editor) {
    case ParamEditor::Text:
    case ParamEditor::Password: {
        // Cut to the record's length once more, so the copy below does not depend on the keyboard
        // keeping to its maximum: with a maximum of 8, ten typed characters store the first 8.
        const size_t n = std::min(typed.size(), static_cast<size_t>(std::max(maxLength, 0)));
        if (panel && editor == ParamEditor::Password) {
            // The panel's password row knows it was typed into: whatever was
            // typed (eight stars too) becomes the password when stored.
            std::lock_guard guard(d.ParamLock());
            d.TypeSysParamPassword(record, std::string_view(typed).substr(0, n));
            result.written = true;
            return;
        }
        WriteBack(d, record, [&typed, n](ParamRecord& r) {
            // The whole field is cleared first, so a shorter text leaves no tail of the old one:
            // "AB" over "WXYZ" must not become "ABYZ".
            std::memset(r.TEXTVALUE, 0, sizeof r.TEXTVALUE);
            std::memcpy(r.TEXTVALUE, typed.data(), n);
        });
        result.written = true;
        // The device's own name follows its name parameter (the panel's
        // object keeps its fixed name).
        if (shown.QID == static_cast<uint32_t>(QID_DEVICE_NAME) && !panel)
            d.UpdateDeviceName();
        return;
    }
    case ParamEditor::IPv4: {
        uint32_t v = 0;
        // v is stored only after the whole text parsed; otherwise the user sees the refused text
        // and the record keeps its address.
        if (!ParseIPv4(typed.c_str(), v)) {
            Trace("[IPAddress=(w)INVALID][%s]", typed.c_str());
            ShowRefusedValue(ctx.parent, TIDStringLang(TID_INVALID_INPUT), CString(typed.c_str()));
            result.refused = true;
            return;
        }
        Trace("[IPAddress=(w)%u.%u.%u.%u]", v & 0xFFu, (v >> 8) & 0xFFu, (v >> 16) & 0xFFu, (v >> 24) & 0xFFu);
        Trace("[IPAddress=(dwvalue)%lu/0x%08lX]", static_cast<unsigned long>(v), static_cast<unsigned long>(v));
        WriteValue(d, record, v);
        result.written = true;
        return;
    }
    default: {
        // A number too long for 32 bits is out of range, not wrapped into it.
        bool fits = true;
        const uint32_t v = LeadingDecimal(typed.c_str(), &fits);
        // Overflow is tested first, because a record without limits accepts whatever InsideLimits
        // is given.
        if (!fits || !InsideLimits(shown, v)) {
            CString limits;
            limits.Format(L"%s .. %s", NumberText(shown, shown.VALUE_MIN).GetString(),
                          NumberText(shown, shown.VALUE_MAX).GetString());
            ShowRefusedValue(ctx.parent, TIDStringLang(TID_OUT_OF_RANGE), limits);
            result.refused = true;
            return;
        }
        WriteValue(d, record, v);
        result.written = true;
        return;
    }
    }
}

// The pickers that take nothing but the title and the value.
std::unique_ptr<CChoicePickerDlg> PlainPicker(ParamEditor editor, CWnd* parent) {
    switch (editor) {
    case ParamEditor::OnOff:
        return std::make_unique<COnOffDlg>(parent);
    case ParamEditor::YesNo:
        return std::make_unique<CYesNoDlg>(parent);
    case ParamEditor::Delay:
        return std::make_unique<CDelayDlg>(parent);
    case ParamEditor::Interval:
        return std::make_unique<CIntervalDlg>(parent);
    case ParamEditor::Minutes:
        return std::make_unique<CMinutesDlg>(parent);
    case ParamEditor::Timeout:
        return std::make_unique<CTimeoutDlg>(parent);
    case ParamEditor::DeviceFunction:
        return std::make_unique<CDeviceFunctionDlg>(parent);
    case ParamEditor::Region:
        return std::make_unique<CRegionDlg>(parent);
    case ParamEditor::MessageLevel:
        return std::make_unique<CMessageLevelDlg>(parent);
    case ParamEditor::DateFormat:
        return std::make_unique<CDateFormatDlg>(parent);
    case ParamEditor::Interface:
        return std::make_unique<CInterfaceDlg>(parent);
    case ParamEditor::OeOcMode:
        return std::make_unique<COeOcModeDlg>(parent);
    case ParamEditor::Output:
        return std::make_unique<COutputDlg>(parent);
    // Null is no error: it sends EditParamRecord on to its own switch, where the remaining editors
    // are handled.
    default:
        return nullptr;
    }
}

}  // namespace

void ShowRefusedValue(CWnd* parent, const CString& title, const CString& detail) {
    CMessagePopupDlg popup(parent);
    popup.m_strTitle = title;
    popup.m_strSecondText = detail;
    OpenPopup(popup);
}

// Applies the language the record holds at the moment of the call, taken from its low byte, so a
// new choice must be stored before. False means the record is not the panel's language and nothing
// was changed.
bool ApplyPanelLanguage(PanelSettings& settings, const CZTDevice& device, const ParamRecord& record) {
    if (device.Snapshot().pid != PID_PANEL || record.QID != QID_LANGUAGE)
        return false;
    ChangeLanguage(settings, static_cast<uint8_t>(record.LoadValue() & 0xFFu));
    return true;
}

// Runs the popup to its end before returning. A missing device or a record that is not writable
// returns the untouched default result, with no editor chosen and no popup opened.
ParamEditResult EditParamRecord(const ParamEditContext& ctx, const ParamRecord& record) {
    ParamEditResult result;
    if (ctx.device == nullptr)
        return result;
    CZTDevice& d = *ctx.device;
    // Everything the popup shows and is checked against comes from this copy, so it stays the same
    // while the popup is open. The reference to the live record serves only for writing.
    const ParamRecord shown = CopyRecord(d, record);
    if (!shown.IsWritable())
        return result;
    const DeviceSnapshot facts = d.Snapshot();
    const int32_t kind = facts.deviceClass;
    const uint8_t pid = facts.pid;
    result.editor = ChooseParamEditor(shown, kind);

    CString name;
    CString unit;
    d.Catalogue().GetParamNameAndUnit(shown, name, unit, TRUE);
    // The value before the edit; the pairing cases below need it after the record has already been
    // overwritten.
    const uint32_t value = shown.VALUE;

    // A choice picker: the choice becomes the value after OK.
    auto pick = [&](auto& dlg, const CString& title) {
        if (RunPicker(dlg, title, value)) {
            // OK writes even when the choice equals the old value; only the regulation mode
            // compares first.
            WriteValue(d, record, static_cast<uint32_t>(dlg.m_nValue));
            result.written = true;
        }
        // written is still false when a picker opens, so this tells whether the choice was
        // accepted, and some cases use it to decide on a rebuild.
        return result.written;
    };

    if (std::unique_ptr<CChoicePickerDlg> plain = PlainPicker(result.editor, ctx.parent)) {
        pick(*plain, name);
        return result;
    }
    switch (result.editor) {
    case ParamEditor::ValueEdit: {
        CValueEditDlg dlg(ctx.parent);
        // The popup gets a pointer to a local copy, which outlives it, and not to the live record.
        ParamRecord limits = shown;
        dlg.m_strUnit = unit;
        dlg.m_pRecord = &limits;
        pick(dlg, name);
        break;
    }
    case ParamEditor::Position: {
        CPositionDlg dlg(ctx.parent);
        dlg.m_pFavorites = ctx.favorites;
        pick(dlg, name);
        break;
    }
    case ParamEditor::SpeedMode: {
        CSpeedModeDlg dlg(ctx.parent);
        // An accepted speed mode also asks the caller to rebuild its list, a cancelled one does
        // not.
        result.rebuildList = pick(dlg, name);
        break;
    }
    case ParamEditor::GeneratorModel: {
        CGeneratorModelDlg dlg(ctx.parent);
        if (pick(dlg, name)) {
            // Runs after pick has stored the new model, so that the limits are derived from it and
            // not from the previous one. The lock is taken only now, since pick may take it itself
            // in WriteBack.
            std::lock_guard guard(d.ParamLock());
            d.ApplyTypeVersionLimits();
            result.rebuildList = true;
        }
        break;
    }
    case ParamEditor::Language: {
        CLanguageDlg dlg(ctx.parent);
        pick(dlg, ParamTitle(kind, shown.QID, name));
        break;
    }
    case ParamEditor::ControlMode: {
        CControlModeDlg dlg(ctx.session, ctx.parent);
        dlg.m_pDevice = &d;
        // The product decides which modes are offered, so both adjustments come before pick opens
        // the popup.
        if (pid == PID_DREVAN)
            dlg.RestrictClfb();
        if (pid == PID_BAR && d.IsCountryV2())
            dlg.EnableTestMode();
        pick(dlg, name);
        break;
    }
    case ParamEditor::RegulationMode: {
        CRegulationModeDlg dlg(ctx.parent);
        dlg.m_nMaxValue = static_cast<int>(shown.VALUE_MAX);
        // An unchanged mode writes nothing.
        if (RunPicker(dlg, name, value) && static_cast<uint32_t>(dlg.m_nValue) != value) {
            result.delayedRedraw = 20;
            WriteValue(d, record, static_cast<uint32_t>(dlg.m_nValue));
            {
                // The block ends the lock right after the limits are applied. It cannot start
                // earlier, as WriteValue above does its own locking.
                std::lock_guard guard(d.ParamLock());
                d.ApplyTypeVersionLimits();
            }
            result.written = true;
            result.rebuildList = true;
        }
        break;
    }
    case ParamEditor::RunSource: {
        CRunSourceDlg dlg(ctx.parent);
        dlg.m_pDevice = &d;
        pick(dlg, name);
        break;
    }
    case ParamEditor::PairedDevices: {
        CPairedDevicesDlg dlg(ctx.parent);
        dlg.m_strTitle = name;
        dlg.m_nValue = static_cast<int32_t>(value);
        // The popup edits the unpacked list; after OK it is packed again into the one number the
        // record holds.
        UnpackPairedList(value, dlg.m_Paired);
        dlg.m_pDevice = &d;
        dlg.m_nUnitCount = ctx.unitCount;
        if (OpenPopup(dlg) == IDOK) {
            const uint32_t after = PackPairedList(dlg.m_Paired);
            WriteValue(d, record, after);
            result.written = true;
            // The old and the new list are compared, and each difference is passed to the partner
            // concerned. The 1 lets a device that already has the new unit in its partner list
            // keep it there.
            for (const PartnerChange& c : PartnerListChanges(value, after))
                ChangePairedDevicePorts(d, c.oldUnit, c.newUnit, 1);
        }
        break;
    }
    case ParamEditor::PairedDevicePicker: {
        CPairedDevicePickerDlg dlg(ctx.parent);
        dlg.m_nPages = ctx.unitCount;
        dlg.m_pDevice = &d;
        dlg.m_pTables = d.LinkTables();
        if (RunPicker(dlg, name, value)) {
            // A unit number fits in the low byte, and the rest is dropped on both sides: 0x0105
            // counts as unit 5.
            const uint8_t before = static_cast<uint8_t>(value & 0xFFu);
            const uint8_t chosen = static_cast<uint8_t>(static_cast<uint32_t>(dlg.m_nValue) & 0xFFu);
            WriteValue(d, record, chosen);
            result.written = true;
            // Going from unit 3 to unit 7 takes this device from 3 and gives it to 7. The 0 also
            // removes this choice's unit from the partner list of a device that had it before.
            ChangePairedDevicePorts(d, before, chosen, 0);
        }
        break;
    }
    case ParamEditor::Segments: {
        CSegmentsDlg dlg(ctx.parent);
        // Count and mask must be set before pick opens the popup, as pick itself passes only title
        // and value.
        SegmentInputs(d, dlg);
        pick(dlg, name);
        break;
    }
    case ParamEditor::UserLevel: {
        CUserLevelDlg dlg(ctx.parent);
        if (RunPicker(dlg, name, value)) {
            // Takes effect at once; the panel's record is not on the bus.
            std::lock_guard guard(d.ParamLock());
            d.EditRecord(record, [&dlg](ParamRecord& r) { r.VALUE = static_cast<uint32_t>(dlg.m_nValue); });
            // The setting follows the record in the same step, cut to one byte, so the two do not
            // drift apart.
            ctx.settings.StdbyRunUsrLvl = static_cast<uint8_t>(dlg.m_nValue);
            result.written = true;
        }
        break;
    }
    case ParamEditor::DevicePorts: {
        CDevicePortsDlg dlg(ctx.parent);
        // The popup changes this copy directly, so after a cancel it is simply dropped and the
        // live record was never touched.
        ParamRecord copy = shown;
        dlg.m_strTitle = name;
        dlg.m_pRecord = &copy;
        dlg.m_nUnitCount = ctx.unitCount;
        dlg.m_pTables = d.LinkTables();
        if (OpenPopup(dlg) == IDOK) {
            // Cleaned before the write-back, so entries it clears never reach the record or the
            // link.
            ClearUnknownPorts(copy);
            WriteBack(d, record, [&copy](ParamRecord& r) { r = copy; });
            result.written = true;
        }
        break;
    }
    case ParamEditor::SetClock: {
        CSetClockDlg dlg(ctx.parent);
        if (OpenPopup(dlg) == IDOK) {
            // The edit is empty on purpose: no field changes, and the record still takes the usual
            // way of a write.
            WriteBack(d, record, [](ParamRecord&) {});
            result.written = true;
        }
        break;
    }
    case ParamEditor::Text:
    case ParamEditor::Password:
    case ParamEditor::IPv4:
    case ParamEditor::Numeric:
        EditWithKeyboard(ctx, record, shown, result.editor, name, result);
        break;
    default:  // the plain pickers, above
        break;
    }
    return result;
}
