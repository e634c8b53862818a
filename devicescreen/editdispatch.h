// Which editor edits a parameter of the device screen: one table, read top
// to bottom, the first row whose condition holds wins. Value types 1 and 2
// come before every display-type row, QID 10 after display type 38, and the
// rows that also ask for the device kind come late.
#pragma once

#include <cstdint>

struct ParamRecord;

// The value type of an IPv4 address: four bytes in VALUE, the first lowest.
constexpr int32_t PARAM_TYPE_IPV4_ADDRESS = 29;

enum class ParamEditor : int {
    OnOff,
    YesNo,
    ValueEdit,
    Delay,
    Interval,
    Minutes,
    Timeout,
    Position,
    SpeedMode,
    DeviceFunction,
    GeneratorModel,
    Region,
    Language,
    ControlMode,
    RegulationMode,
    RunSource,
    MessageLevel,
    PairedDevices,
    PairedDevicePicker,
    Segments,
    DateFormat,
    Interface,
    OeOcMode,
    Output,
    UserLevel,
    Text,
    Password,
    DevicePorts,
    SetClock,
    IPv4,
    Numeric,
};

// What a row looks at.
enum class EditMatch : int {
    Type,    // the record's TYPE equals one of the values
    ViewAs,  // its VIEW_AS equals one of the values
    Qid,     // its QID equals the value
};

struct EditDispatchRow {
    EditMatch match;
    int32_t values[4];    // the values that match (unused places repeat the first)
    int32_t deviceClass;  // 0: any device; else only a device of this kind
    ParamEditor editor;
};

constexpr int EDIT_DISPATCH_ROWS = 30;
extern const EditDispatchRow EditDispatchTable[EDIT_DISPATCH_ROWS];

// The editor for a record of a device of the given kind: the first row that
// matches, or the numeric keyboard when none does.
ParamEditor ChooseParamEditor(const ParamRecord& record, int32_t deviceClass);
