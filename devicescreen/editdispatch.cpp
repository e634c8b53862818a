/*
 * Maps a parameter record and its device's kind to the editor that handles it. ChooseParamEditor
 * walks the constant table from the top and returns at the first match, so moving a row can change
 * the editor of records that fit several rows. The table holds no state, and a new editor normally
 * needs only a row.
 */
#include "devicescreen/editdispatch.h"

#include "core/paramrecord.h"
#include "device/ztdevice.h"

namespace {

// Repeats the value in all four places, because the search compares all four; a place left at 0
// would match a field of 0.
constexpr EditDispatchRow One(EditMatch m, int32_t v, ParamEditor e, int32_t cls = 0) {
    return EditDispatchRow{m, {v, v, v, v}, cls, e};
}

}  // namespace

// The row count must equal EDIT_DISPATCH_ROWS: missing rows would be zero-filled and match records
// of TYPE 0 as OnOff.
const EditDispatchRow EditDispatchTable[EDIT_DISPATCH_ROWS] = {
    One(EditMatch::Type, PARAM_TYPE_ONOFF, ParamEditor::OnOff),
    One(EditMatch::Type, PARAM_TYPE_YESNO, ParamEditor::YesNo),
    {EditMatch::ViewAs, {11, 4, 5, 6}, 0, ParamEditor::ValueEdit},
    One(EditMatch::ViewAs, 33, ParamEditor::Delay),
    One(EditMatch::ViewAs, 15, ParamEditor::Interval),
    One(EditMatch::ViewAs, 16, ParamEditor::Minutes),
    One(EditMatch::ViewAs, 38, ParamEditor::Timeout),
    One(EditMatch::Qid, QID_FAVORITES_SCREENPOS, ParamEditor::Position),
    One(EditMatch::ViewAs, 26, ParamEditor::SpeedMode),
    One(EditMatch::ViewAs, 32, ParamEditor::DeviceFunction),
    One(EditMatch::ViewAs, 40, ParamEditor::GeneratorModel),
    One(EditMatch::ViewAs, 27, ParamEditor::Region),
    One(EditMatch::ViewAs, 34, ParamEditor::Language),
    One(EditMatch::ViewAs, 17, ParamEditor::ControlMode),
    One(EditMatch::ViewAs, 31, ParamEditor::RegulationMode),
    One(EditMatch::ViewAs, 21, ParamEditor::RunSource),
    One(EditMatch::ViewAs, 39, ParamEditor::MessageLevel),
    One(EditMatch::ViewAs, 35, ParamEditor::PairedDevices),
    One(EditMatch::ViewAs, 24, ParamEditor::PairedDevicePicker),
    One(EditMatch::ViewAs, 12, ParamEditor::Segments),
    One(EditMatch::ViewAs, 22, ParamEditor::DateFormat),
    One(EditMatch::ViewAs, 28, ParamEditor::Interface, DEVCLASS_BACKPLANE),
    One(EditMatch::ViewAs, 29, ParamEditor::OeOcMode, DEVCLASS_BACKPLANE),
    One(EditMatch::ViewAs, 30, ParamEditor::Output),
    One(EditMatch::ViewAs, 37, ParamEditor::UserLevel, DEVCLASS_PANEL),
    One(EditMatch::Type, PARAM_TYPE_TEXT, ParamEditor::Text),
    One(EditMatch::Type, PARAM_TYPE_PASSWORD, ParamEditor::Password),
    One(EditMatch::Type, PARAM_TYPE_BYTELIST, ParamEditor::DevicePorts),
    {EditMatch::Type,
     {PARAM_TYPE_DATETIME_BE, PARAM_TYPE_DATETIME, PARAM_TYPE_DATETIME_BE, PARAM_TYPE_DATETIME_BE},
     0,
     ParamEditor::SetClock},
    One(EditMatch::Type, PARAM_TYPE_IPV4_ADDRESS, ParamEditor::IPv4),
};

ParamEditor ChooseParamEditor(const ParamRecord& record, int32_t deviceClass) {
    for (const EditDispatchRow& row : EditDispatchTable) {
        // A row for another device kind is passed over, not treated as a failure. A text record
        // with VIEW_AS 37 on a device other than a panel goes on to the Text row.
        if (row.deviceClass != 0 && row.deviceClass != deviceClass)
            continue;
        int32_t field = 0;
        switch (row.match) {
        case EditMatch::Type:
            field = record.TYPE;
            break;
        case EditMatch::ViewAs:
            field = record.VIEW_AS;
            break;
        case EditMatch::Qid:
            field = static_cast<int32_t>(record.QID);
            break;
        }
        for (int32_t v : row.values)
            if (v == field)
                return row.editor;
    }
    // Reached when no row fits, so the caller gets an editor for any record.
    return ParamEditor::Numeric;
}
