#include "sim/demo_installation.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sim/simmainunits.h"
#include "sim/simpeers.h"
#include "core/productid.h"

namespace sim {

namespace {

// Parameter types and access bits as the devices report them.
enum : uint8_t {
    T_ONOFF = 1,
    T_S8 = 3,
    T_U8 = 4,
    T_S16 = 5,
    T_U16 = 6,
    T_TEXT = 9,
    T_RUNTIME = 12,
    T_DATE = 14,
    T_NEG16 = 24,
    T_POS16 = 25,
};
enum : uint8_t { RO = 0x01, RW = 0x03 };
// Display formats: whole number, one decimal, segment mask (bit n-1 for
// segment n), control mode (0 Fixed, 1 AutoTune, 2 Manual, 3 CLFB), version,
// run source, paired device (a unit number), a bar's operation mode (0 Speed,
// 1 Hybrid, 2 Distance: a bar's own table), a main unit's port interface
// (serial or analog I/O) and its outputs' OE/OC mode.
enum : uint8_t {
    V_WHOLE = 0,
    V_1DEC = 4,
    V_SEGMENTS = 12,
    V_CONTROL = 17,
    V_VERSION = 23,
    V_RUNSOURCE = 21,
    V_PAIRED = 24,
    V_MODE = 26,
    V_INTERFACE = 28,
    V_OEOC = 29,
};

// The run sources of QID 9.
constexpr uint32_t kContinuous = 0;
constexpr uint32_t kRemote = 1;

constexpr uint32_t Date(uint32_t year, uint32_t month, uint32_t day) {
    return year | month << 16 | day << 24;
}
// A signed value as a record holds it.
constexpr uint32_t Neg(int32_t v) {
    return static_cast<uint32_t>(v);
}

// The measured value a record reports: the device keeps it in the record
// too, so that a read of the record and its measured data agree. Web
// voltages are in tenths of a kV, as the records hold them.
enum Measure : uint8_t {
    M_NONE,        // a setting or a fixed value: the row's value
    M_WEB,         // the web voltage: the negative side's, the positive side's in operation mode 1
    M_EFFICIENCY,  // ionisation efficiency, %
    M_CURR_NEG,    // the negative and positive side's current
    M_CURR_POS,
    M_VOLT_NEG,  // the negative side's output voltage, as a magnitude
    M_VOLT_POS,
    M_PRIMARY,      // primary current
    M_BALANCE,      // balance offset, signed
    M_SUPPLY,       // power supply voltage
    M_TEMPERATURE,  // internal temperature
    M_SENSOR_AVG,   // the sensor's average over its segments
    M_SEGMENT1,     // the web voltage of segment 1; segment n is M_SEGMENT1 + n - 1
};
constexpr Measure Segment(int n) {
    return static_cast<Measure>(M_SEGMENT1 + n - 1);
}

// One record of a parameter list.
struct Row {
    uint8_t qid;
    uint8_t type;
    uint8_t viewAs;
    uint8_t rdwr;
    uint32_t value;
    uint32_t min;
    uint32_t max;
    Measure measure = M_NONE;
    uint32_t valueExt = 0;  // value bytes 4-6 of the running time
};

// The records every kind has: name, position, type, data logging (on, so
// the device keeps a Data log), calibration date, autorun, run source,
// favourites slot, time running (412 days 7:45), firmware, last warning and
// alarm, graphic refresh time. The texts of QIDs 1, 2 and 3 and the run
// source come from the device and its kind.
// clang-format off
const Row kCommonRows[] = {
    {1, T_TEXT, V_WHOLE, RW, 0, 0, 0},
    {2, T_TEXT, V_WHOLE, RW, 0, 0, 0},
    {3, T_TEXT, V_WHOLE, RO, 0, 0, 0},
    {5, T_ONOFF, V_WHOLE, RW, 1, 0, 1},
    {7, T_DATE, V_WHOLE, RO, Date(2026, 3, 12), 0, 0},
    {8, T_ONOFF, V_WHOLE, RW, 1, 0, 1},
    {9, T_U8, V_RUNSOURCE, RW, 0, 0, 4},
    {10, T_U8, V_WHOLE, RW, 0, 0, 6},
    {11, T_RUNTIME, V_WHOLE, RO, 412, 0, 0, M_NONE, 7 | 45 << 8},
    {13, T_U16, V_VERSION, RO, 12, 0, 0},
    {18, T_U8, V_WHOLE, RO, 4, 0, 32},
    {19, T_U8, V_WHOLE, RO, 0, 0, 32},
    {22, T_U16, V_WHOLE, RW, 10, 5, 60},
};
// clang-format on

// clang-format off
// Sensor, 8 segments: levels in tenths of a kV.
const Row kSensorRows[] = {
    {32, T_U8, V_PAIRED, RW, 2, 0, 30},             // paired device: the bar on unit 2
    {34, T_U16, V_WHOLE, RW, 150, 20, 500},         // mounting distance, mm
    {35, T_U8, V_WHOLE, RO, 8, 1, 16},
    {36, T_S16, V_1DEC, RW, 150, 0, 300},           // warning maximum level, 15.0 kV
    {37, T_S16, V_1DEC, RW, 250, 0, 300},           // alarm maximum level
    {38, T_U16, V_SEGMENTS, RW, 0x00FF, 0, 0xFFFF}, // active segments
    {39, T_S16, V_1DEC, RO, 0, Neg(-300), 300, M_SENSOR_AVG},  // web voltage average
    {40, T_S16, V_1DEC, RO, 0, Neg(-300), 300},     // web voltage peak (avg)
    {44, T_U8, V_WHOLE, RW, 5, 0, 60},              // warning/alarm delay, s
    {45, T_U16, V_SEGMENTS, RO, 0x00FF, 0, 0xFFFF}, // available segments
    {46, T_U16, V_SEGMENTS, RW, 0x00FF, 0, 0xFFFF}, // enabled segments
    {47, T_U8, V_WHOLE, RO, 1, 0, 2},               // country: scaled values
    {48, T_S16, V_1DEC, RW, Neg(-150), Neg(-300), 0},
    {49, T_S16, V_1DEC, RW, Neg(-250), Neg(-300), 0},
    {144, T_S16, V_1DEC, RO, 0, 0, 0, Segment(1)}, {145, T_S16, V_1DEC, RO, 0, 0, 0, Segment(2)},
    {146, T_S16, V_1DEC, RO, 0, 0, 0, Segment(3)}, {147, T_S16, V_1DEC, RO, 0, 0, 0, Segment(4)},
    {148, T_S16, V_1DEC, RO, 0, 0, 0, Segment(5)}, {149, T_S16, V_1DEC, RO, 0, 0, 0, Segment(6)},
    {150, T_S16, V_1DEC, RO, 0, 0, 0, Segment(7)}, {151, T_S16, V_1DEC, RO, 0, 0, 0, Segment(8)},
    {160, T_S16, V_1DEC, RO, 0, 0, 0}, {161, T_S16, V_1DEC, RO, 0, 0, 0},
    {162, T_S16, V_1DEC, RO, 0, 0, 0}, {163, T_S16, V_1DEC, RO, 0, 0, 0},
    {164, T_S16, V_1DEC, RO, 0, 0, 0}, {165, T_S16, V_1DEC, RO, 0, 0, 0},
    {166, T_S16, V_1DEC, RO, 0, 0, 0}, {167, T_S16, V_1DEC, RO, 0, 0, 0},
};

// Bar of the first country variant, 4 segments, run by the remote input.
const Row kBarRows[] = {
    {6, T_U16, V_WHOLE, RW, 100, 20, 500},          // mounting distance, mm
    {32, T_U8, V_MODE, RW, 0, 0, 2},                // operation mode
    {33, T_U8, V_WHOLE, RW, 60, 0, 100},            // clean bar warning level, %
    {34, T_U8, V_WHOLE, RO, 0, 0, 255},
    {35, T_U8, V_PAIRED, RW, 1, 0, 30},             // paired sensor: unit 1
    {37, T_U16, V_SEGMENTS, RW, 0x000F, 0, 0xFFFF}, // enabled segments
    {39, T_S8, V_WHOLE, RO, 0, Neg(-100), 100, M_BALANCE},  // balance offset
    {43, T_S16, V_1DEC, RO, 0, 0, 0, M_WEB},        // web voltage
    {44, T_S16, V_1DEC, RO, 0, 0, 0},               // web voltage peak
    {45, T_U8, V_WHOLE, RO, 0, 0, 100, M_EFFICIENCY},  // ionisation efficiency
    {46, T_U16, V_WHOLE, RO, 0, 0, 0},              // ionisation current
    {47, T_U8, V_WHOLE, RO, 0, 0, 255, M_PRIMARY},  // primary current
    {48, T_U16, V_WHOLE, RW, 1200, 100, 5000},      // web width, mm
    {49, T_U16, V_WHOLE, RW, 250, 1, 1000},         // web speed, m/min
    {50, T_U16, V_SEGMENTS, RO, 0x000F, 0, 0xFFFF}, // available segments
    {52, T_U8, V_WHOLE, RO, 1, 0, 2},               // country
    {55, T_U16, V_WHOLE, RO, 0, 0, 1000, M_CURR_NEG},  // current-, µA
    {56, T_U16, V_WHOLE, RO, 0, 0, 1000, M_CURR_POS},  // current+
    {57, T_NEG16, V_1DEC, RO, 0, 0, 100, M_VOLT_NEG},  // output voltage negative, kV
    {58, T_POS16, V_1DEC, RO, 0, 0, 100, M_VOLT_POS},
    {59, T_U16, V_WHOLE, RO, 0, 0, 1000, M_CURR_NEG},  // ionisation current neg
    {60, T_U16, V_WHOLE, RO, 0, 0, 1000, M_CURR_POS},  // ionisation current pos
    {63, T_U8, V_WHOLE, RO, 0, 0, 100, M_TEMPERATURE},  // internal temperature
    {65, T_U8, V_WHOLE, RO, 0, 0, 48, M_SUPPLY},    // power supply voltage
};

// Extended bar: its values come as those of the bar.
const Row kExtBarRows[] = {
    {6, T_U16, V_WHOLE, RW, 80, 20, 500},
    {27, T_U8, V_WHOLE, RO, 0, 0, 100, M_TEMPERATURE},  // internal temperature
    {32, T_U8, V_MODE, RW, 0, 0, 2},
    {33, T_U8, V_WHOLE, RW, 50, 0, 100},
    {43, T_S16, V_1DEC, RO, 0, 0, 0, M_WEB},
    {45, T_U8, V_WHOLE, RO, 0, 0, 100, M_EFFICIENCY},
};

// Bar with pollution level.
const Row kDrevanRows[] = {
    {27, T_U8, V_WHOLE, RO, 0, 0, 100, M_TEMPERATURE},
    {32, T_U8, V_CONTROL, RW, 0, 0, 3},             // operation mode: Fixed
    {36, T_S8, V_WHOLE, RO, 0, Neg(-100), 100, M_BALANCE},  // HV balance offset
    {37, T_U16, V_WHOLE, RW, 50, 20, 100},          // HV output frequency, Hz
    {38, T_U8, V_PAIRED, RW, 0, 0, 30},             // paired sensor: none
    {54, T_U8, V_WHOLE, RO, 0, 0, 255, M_PRIMARY},
    {55, T_U8, V_WHOLE, RW, 60, 0, 100},            // clean bar warning level, %
    {57, T_U16, V_SEGMENTS, RW, 0x003F, 0, 0xFFFF}, // enabled segments
    {58, T_U16, V_SEGMENTS, RO, 0x003F, 0, 0xFFFF}, // available segments
    {61, T_U16, V_WHOLE, RO, 0, 0, 0},
    {62, T_S16, V_1DEC, RO, 0, 0, 0, M_WEB},        // web voltage
    {63, T_S16, V_1DEC, RO, 0, 0, 0},
    {71, T_U8, V_WHOLE, RO, 0, 0, 100, M_EFFICIENCY},  // bar efficiency
};

// Nozzle: output and air pressure.
const Row kNozzleRows[] = {
    {34, T_U16, V_1DEC, RO, 0, 0, 100, M_VOLT_POS},  // output voltage, kV
    {35, T_U16, V_WHOLE, RO, 0, 0, 20, M_CURR_POS},  // output current, mA
    {36, T_ONOFF, V_WHOLE, RW, 0, 0, 1},            // activate I/O mode
    {37, T_U8, V_WHOLE, RW, 1, 0, 3},               // HV OK output source
    {38, T_U16, V_WHOLE, RO, 2400, 0, 10000},       // air pressure, mbar
    {39, T_S8, V_WHOLE, RO, 0, Neg(-100), 100, M_BALANCE},  // HV balance offset
};

// The main units (backplane and extension boxes): name, firmware and the
// backplane's own settings. QID 33 holds the unit's number.
const Row kMainUnitRows[] = {
    {1, T_TEXT, V_WHOLE, RW, 0, 0, 0},
    {13, T_U16, V_VERSION, RO, 12, 0, 0xFFFF},
    {32, T_U16, V_WHOLE, RO, 0x1A2B, 0, 0xFFFF},    // system ID
    {33, T_U8, V_WHOLE, RO, 0, 0, 4},               // port ID: the unit
    {34, T_U8, V_INTERFACE, RW, 0, 0, 1},           // port 5 mode: serial
    {35, T_U8, V_INTERFACE, RW, 1, 0, 1},           // port 6 mode: analog I/O
    {36, T_U8, V_OEOC, RW, 0, 0, 1},                // OE/OC mode: OE
    {37, T_U8, V_WHOLE, RW, 5, 0, 60},              // device timeout, s
    {39, T_U16, V_WHOLE, RO, 0x0005, 0, 0xFFFF},    // DIP switch
    {40, T_U8, V_WHOLE, RO, 1, 0, 1},               // remote IN
};
// clang-format on

// The measured values of a kind at the middle of their drift: output
// voltages in tenths of a kV, currents in µA (the nozzle's in mA), the
// efficiency in %, the web voltage in the raw form it is sent (25 per tenth
// of a kV); the bars' currents, efficiency and web voltage drift.
struct KindMeasured {
    int16_t voltNeg;
    int16_t voltPos;
    int16_t voltNegMax;
    int16_t voltPosMax;
    uint16_t currNeg;
    uint16_t currPos;
    uint8_t efficiency;
    int16_t webRaw;
    int8_t balance;
    bool drifts;
};

struct Kind {
    uint8_t pid;
    const char* typeText;  // QID 3
    const char* position;  // QID 2
    uint32_t runSource;    // QID 9
    const Row* rows;       // after the common rows
    std::size_t count;
    KindMeasured measured;  // not for the sensor, which sends sensor data
};

const Kind kKinds[] = {
    {PID_SENSOR, "SENSOR", "Unwinder", kContinuous, kSensorRows, std::size(kSensorRows), {}},
    {PID_BAR,
     "BAR",
     "Coater exit",
     kRemote,
     kBarRows,
     std::size(kBarRows),
     {-65, 72, -70, 75, 120, 110, 92, -300, 2, true}},
    {PID_EXBAR,
     "EXBAR",
     "Laminator",
     kRemote,
     kExtBarRows,
     std::size(kExtBarRows),
     {-65, 72, -70, 75, 95, 90, 88, -300, 2, true}},
    {PID_DREVAN,
     "DREVAN",
     "Rewinder",
     kContinuous,
     kDrevanRows,
     std::size(kDrevanRows),
     {-65, 72, -70, 75, 140, 150, 81, -300, 2, true}},
    {PID_NOZZLE,
     "NOZZLE",
     "Infeed",
     kContinuous,
     kNozzleRows,
     std::size(kNozzleRows),
     {0, 42, 0, 45, 0, 3, 0, 0, -2, false}},
};

const Kind* FindKind(uint8_t pid) {
    for (const Kind& k : kKinds)
        if (k.pid == pid)
            return &k;
    return nullptr;
}

// The warnings of the demo: a device sets the mask from `from` to `to`
// seconds into every cycle.
struct ScheduledWarning {
    uint8_t pid;
    uint8_t unit;
    uint32_t mask;
    int from;
    int to;
};
constexpr uint8_t kQidLastWarning = 18;
const ScheduledWarning kWarnings[] = {
    {PID_BAR, 2, 0x00000008, 15, 30},      // warning 4, "Clean bar"
    {PID_DREVAN, 15, 0x00000400, 40, 50},  // warning 11, "High temperature"
};

// The sensor's segments: web voltage in the raw form it sends (25 per
// tenth of a kV), a slope across the web.
int16_t SensorRaw(int segment, double wobble) {
    return static_cast<int16_t>(-500 - 40 * segment + static_cast<int>(std::lround(60 * wobble)));
}

SimParam ToParam(const Row& r, const std::string& text) {
    SimParam p;
    p.qid = r.qid;
    p.type = r.type;
    p.viewAs = r.viewAs;
    p.rdwr = r.rdwr;
    p.value = r.value;
    p.dflt = r.value;
    p.min = r.min;
    p.max = r.max;
    p.valueExt = r.valueExt;
    if (r.type == T_TEXT) {
        p.nrOfElem = 18;
        p.text = text;
    }
    return p;
}

SimParam ToParam(const Row& r, const Kind& k, const SimDevice& dev) {
    SimParam p = ToParam(r, r.qid == 1 ? dev.name : r.qid == 2 ? k.position : k.typeText);
    if (r.qid == 9)
        p.value = p.dflt = k.runSource;
    return p;
}

void SetMeasured(SimDevice& d, const Kind& k, double wobble) {
    const KindMeasured& m = k.measured;
    const double drift = m.drifts ? wobble : 0;
    const int dc = static_cast<int>(std::lround(8 * drift));
    const auto efficiency = static_cast<uint8_t>(m.efficiency + static_cast<int>(std::lround(3 * drift)));
    const auto neg = static_cast<uint16_t>(m.currNeg + dc);
    const auto pos = static_cast<uint16_t>(m.currPos - dc);
    const auto web = static_cast<int16_t>(m.webRaw + static_cast<int>(std::lround(50 * drift)));
    d.measuredNeg = {m.voltNeg,  neg, m.voltNegMax, static_cast<uint16_t>(neg + 20), 36, 24, 80,
                     efficiency, web, m.balance};
    d.measuredPos = {m.voltPos,  pos, m.voltPosMax, static_cast<uint16_t>(pos + 20), 36, 24, 80,
                     efficiency, 0,   m.balance};
}

void SetSensor(SimDevice& d, double wobble) {
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        d.sensorValues[i] = SensorRaw(i, wobble);
        sum += d.sensorValues[i];
    }
    d.sensorValues[16] = static_cast<int16_t>(sum / 8);
}

// Whether the device's operation mode (QID 32, where it has one) has it
// report its second web voltage, that of the positive side.
bool SecondWebVoltage(const SimDevice& d) {
    for (const SimParam& p : d.params)
        if (p.qid == 32 && (p.viewAs == V_MODE || p.viewAs == V_CONTROL))
            return p.value == 1;
    return false;
}

// A record's value as the device's measured values give it.
uint32_t MeasuredValue(const SimDevice& d, Measure m) {
    const SimMeasured& neg = d.measuredNeg;
    const SimMeasured& pos = d.measuredPos;
    switch (m) {
    case M_WEB:
        return Neg(WebVoltageTenths(SecondWebVoltage(d) ? pos.webVoltageRaw : neg.webVoltageRaw));
    case M_EFFICIENCY:
        return neg.efficiency;
    case M_CURR_NEG:
        return neg.curr;
    case M_CURR_POS:
        return pos.curr;
    case M_VOLT_NEG:
        return static_cast<uint32_t>(std::abs(neg.volt));
    case M_VOLT_POS:
        return Neg(pos.volt);
    case M_PRIMARY:
        return neg.primaryCurrent;
    case M_BALANCE:
        return Neg(neg.balance);
    case M_SUPPLY:
        return neg.supplyVoltage;
    case M_TEMPERATURE:
        return neg.temperature;
    case M_SENSOR_AVG:
        return Neg(WebVoltageTenths(d.sensorValues[16]));
    case M_NONE:
        return 0;
    default:  // a segment
        return Neg(WebVoltageTenths(d.sensorValues[m - M_SEGMENT1]));
    }
}

// The kind's measured records follow the values the device sends now.
void StoreMeasuredRecords(SimDevice& d, const Kind& k) {
    for (std::size_t i = 0; i < k.count; ++i) {
        const Row& r = k.rows[i];
        if (r.measure == M_NONE)
            continue;
        for (SimParam& p : d.params)
            if (p.qid == r.qid)
                p.value = MeasuredValue(d, r.measure);
    }
}

// The measured values or sensor data of the device at a point of their
// drift (wobble -1 to 1), and its records with them.
void SetDeviceData(SimDevice& d, const Kind& k, double wobble) {
    if (d.pid == PID_SENSOR)
        SetSensor(d, wobble);
    else
        SetMeasured(d, k, wobble);
    StoreMeasuredRecords(d, k);
}

}  // namespace

void AddKindData(SimDevice& dev) {
    const Kind* k = FindKind(dev.pid);
    if (k == nullptr)
        return;
    dev.params.clear();
    for (const Row& r : kCommonRows)
        dev.params.push_back(ToParam(r, *k, dev));
    for (std::size_t i = 0; i < k->count; ++i)
        dev.params.push_back(ToParam(k->rows[i], *k, dev));
    if (dev.pid == PID_SENSOR) {
        dev.segmentMask = 0x00FF;
        dev.bumpReplies = {CMD_GET_STATUS, CMD_GET_SENSOR_DATA0_7, CMD_GET_SENSOR_DATA8_15};
    } else {
        dev.bumpReplies = {CMD_GET_STATUS, CMD_GET_MEASURED_DATA_NEG, CMD_GET_MEASURED_DATA_POS};
    }
    SetDeviceData(dev, *k, 0);
}

void AddMainUnitData(CSimMainUnits& units) {
    for (uint8_t unit = 0; unit < 5; ++unit) {
        std::string name;
        if (!units.MainUnitName(unit, name))
            continue;
        std::vector<SimParam> params;
        for (const Row& r : kMainUnitRows) {
            SimParam p = ToParam(r, name);
            if (r.qid == 33)
                p.value = p.dflt = unit;
            params.push_back(p);
        }
        units.SetParams(unit, std::move(params));
    }
}

void AddPanelDemoInstallation(CSimMainUnits& units, CSimScript& script) {
    AddScenarioInstallation(units);
    script.ForEach([](SimDevice& d) { AddKindData(d); });
    AddMainUnitData(units);
    script.SetRemoteInputWord(kDemoRemoteInputWord);
    StepDemoInstallation(script, 0);
}

void StepDemoInstallation(CSimScript& script, double seconds) {
    const double inCycle = std::fmod(seconds, kDemoCycleSeconds);
    for (const ScheduledWarning& w : kWarnings) {
        const bool on = inCycle >= w.from && inCycle < w.to;
        script.Change(w.pid, w.unit, [&](SimDevice& d) {
            d.warningMask = on ? d.warningMask | w.mask : d.warningMask & ~w.mask;
            d.status = static_cast<uint8_t>(d.warningMask != 0 ? d.status | 0x04 : d.status & ~0x04);
            // Its "Last warning" record names the warning it raised last
            // (bit n - 1 of the mask: warning n).
            if (on)
                for (SimParam& p : d.params)
                    if (p.qid == kQidLastWarning)
                        p.value = static_cast<uint32_t>(std::countr_zero(w.mask) + 1);
        });
    }
    const double wobble = std::sin(2 * 3.14159265358979 * seconds / kDemoCycleSeconds);
    script.ForEach([&](SimDevice& d) {
        const Kind* k = FindKind(d.pid);
        if (k == nullptr || d.params.empty())
            return;
        SetDeviceData(d, *k, wobble);
    });
}

}  // namespace sim
