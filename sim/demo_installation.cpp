#include "sim/demo_installation.h"

#include <cmath>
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
// segment n), version, run source, paired device (a unit number),
// operation mode.
enum : uint8_t {
    V_WHOLE = 0,
    V_1DEC = 4,
    V_SEGMENTS = 12,
    V_VERSION = 23,
    V_RUNSOURCE = 21,
    V_PAIRED = 24,
    V_MODE = 26,
};

// The run sources of QID 9.
constexpr uint32_t kContinuous = 0;
constexpr uint32_t kRemote = 1;

constexpr uint32_t Date(uint32_t year, uint32_t month, uint32_t day) {
    return year | month << 16 | day << 24;
}
constexpr uint32_t Neg(int32_t v) {
    return static_cast<uint32_t>(v);
}

// One record of a parameter list. Measured records start at 0; the device
// layer fills them from the measured and sensor data.
struct Row {
    uint8_t qid;
    uint8_t type;
    uint8_t viewAs;
    uint8_t rdwr;
    uint32_t value;
    uint32_t min;
    uint32_t max;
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
    {11, T_RUNTIME, V_WHOLE, RO, 412, 0, 0, 7 | 45 << 8},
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
    {39, T_S16, V_1DEC, RO, 0, Neg(-300), 300},     // web voltage average
    {40, T_S16, V_1DEC, RO, 0, Neg(-300), 300},     // web voltage peak (avg)
    {44, T_U8, V_WHOLE, RW, 5, 0, 60},              // warning/alarm delay, s
    {45, T_U16, V_SEGMENTS, RO, 0x00FF, 0, 0xFFFF}, // available segments
    {46, T_U16, V_SEGMENTS, RW, 0x00FF, 0, 0xFFFF}, // enabled segments
    {47, T_U8, V_WHOLE, RO, 1, 0, 2},               // country: scaled values
    {48, T_S16, V_1DEC, RW, Neg(-150), Neg(-300), 0},
    {49, T_S16, V_1DEC, RW, Neg(-250), Neg(-300), 0},
    {144, T_S16, V_1DEC, RO, 0, 0, 0}, {145, T_S16, V_1DEC, RO, 0, 0, 0},
    {146, T_S16, V_1DEC, RO, 0, 0, 0}, {147, T_S16, V_1DEC, RO, 0, 0, 0},
    {148, T_S16, V_1DEC, RO, 0, 0, 0}, {149, T_S16, V_1DEC, RO, 0, 0, 0},
    {150, T_S16, V_1DEC, RO, 0, 0, 0}, {151, T_S16, V_1DEC, RO, 0, 0, 0},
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
    {39, T_S8, V_WHOLE, RO, 0, Neg(-100), 100},     // balance offset
    {43, T_S16, V_1DEC, RO, 0, 0, 0},               // web voltage
    {44, T_S16, V_1DEC, RO, 0, 0, 0},               // web voltage peak
    {45, T_U8, V_WHOLE, RO, 0, 0, 100},             // ionisation efficiency
    {46, T_U16, V_WHOLE, RO, 0, 0, 0},              // ionisation current
    {47, T_U8, V_WHOLE, RO, 0, 0, 255},             // primary current
    {48, T_U16, V_WHOLE, RW, 1200, 100, 5000},      // web width, mm
    {49, T_U16, V_WHOLE, RW, 250, 1, 1000},         // web speed, m/min
    {50, T_U16, V_SEGMENTS, RO, 0x000F, 0, 0xFFFF}, // available segments
    {52, T_U8, V_WHOLE, RO, 1, 0, 2},               // country
    {55, T_U16, V_WHOLE, RO, 120, 0, 1000},         // current-, µA
    {56, T_U16, V_WHOLE, RO, 110, 0, 1000},         // current+
    {57, T_NEG16, V_1DEC, RO, 65, 0, 100},          // output voltage negative, kV
    {58, T_POS16, V_1DEC, RO, 72, 0, 100},
    {59, T_U16, V_WHOLE, RO, 0, 0, 1000},
    {60, T_U16, V_WHOLE, RO, 0, 0, 1000},
    {63, T_U8, V_WHOLE, RO, 0, 0, 100},             // internal temperature
    {65, T_U8, V_WHOLE, RO, 0, 0, 48},              // power supply voltage
};

// Extended bar: its values come as those of the bar.
const Row kExtBarRows[] = {
    {6, T_U16, V_WHOLE, RW, 80, 20, 500},
    {27, T_U8, V_WHOLE, RO, 0, 0, 100},             // internal temperature
    {32, T_U8, V_MODE, RW, 0, 0, 2},
    {33, T_U8, V_WHOLE, RW, 50, 0, 100},
    {43, T_S16, V_1DEC, RO, 0, 0, 0},
    {45, T_U8, V_WHOLE, RO, 0, 0, 100},
};

// Bar with pollution level.
const Row kDrevanRows[] = {
    {27, T_U8, V_WHOLE, RO, 0, 0, 100},
    {32, T_U8, V_MODE, RW, 0, 0, 2},
    {36, T_S8, V_WHOLE, RO, 0, Neg(-100), 100},     // HV balance offset
    {37, T_U16, V_WHOLE, RW, 50, 20, 100},          // HV output frequency, Hz
    {38, T_U8, V_PAIRED, RW, 0, 0, 30},             // paired sensor: none
    {54, T_U8, V_WHOLE, RO, 0, 0, 255},
    {55, T_U8, V_WHOLE, RW, 60, 0, 100},            // clean bar warning level, %
    {57, T_U16, V_SEGMENTS, RW, 0x003F, 0, 0xFFFF}, // enabled segments
    {58, T_U16, V_SEGMENTS, RO, 0x003F, 0, 0xFFFF}, // available segments
    {61, T_U16, V_WHOLE, RO, 0, 0, 0},
    {62, T_S16, V_1DEC, RO, 0, 0, 0},
    {63, T_S16, V_1DEC, RO, 0, 0, 0},
    {71, T_U8, V_WHOLE, RO, 0, 0, 100},             // bar efficiency
};

// Nozzle: output and air pressure.
const Row kNozzleRows[] = {
    {34, T_U16, V_1DEC, RO, 42, 0, 100},            // output voltage, kV
    {35, T_U16, V_WHOLE, RO, 3, 0, 20},             // output current, mA
    {36, T_ONOFF, V_WHOLE, RW, 0, 0, 1},            // activate I/O mode
    {37, T_U8, V_WHOLE, RW, 1, 0, 3},               // HV OK output source
    {38, T_U16, V_WHOLE, RO, 2400, 0, 10000},       // air pressure, mbar
    {39, T_S8, V_WHOLE, RO, Neg(-2), Neg(-100), 100},  // HV balance offset
};

// The main units (backplane and extension boxes): name, firmware and the
// backplane's own settings. QID 33 holds the unit's number.
const Row kMainUnitRows[] = {
    {1, T_TEXT, V_WHOLE, RW, 0, 0, 0},
    {13, T_U16, V_VERSION, RO, 12, 0, 0xFFFF},
    {32, T_U16, V_WHOLE, RO, 0x1A2B, 0, 0xFFFF},    // system ID
    {33, T_U8, V_WHOLE, RO, 0, 0, 4},               // port ID: the unit
    {34, T_U8, V_WHOLE, RW, 0, 0, 2},               // port 5 mode
    {35, T_U8, V_WHOLE, RW, 1, 0, 2},               // port 6 mode
    {36, T_U8, V_WHOLE, RW, 0, 0, 1},               // OE/OC mode
    {37, T_U8, V_WHOLE, RW, 5, 0, 60},              // device timeout, s
    {39, T_U16, V_WHOLE, RO, 0x0005, 0, 0xFFFF},    // DIP switch
    {40, T_U8, V_WHOLE, RO, 1, 0, 1},               // remote IN
};
// clang-format on

struct Kind {
    uint8_t pid;
    const char* typeText;  // QID 3
    const char* position;  // QID 2
    uint32_t runSource;    // QID 9
    const Row* rows;       // after the common rows
    std::size_t count;
    uint8_t efficiency;  // the bars' measured values, % and µA
    uint16_t currNeg;
    uint16_t currPos;
};

const Kind kKinds[] = {
    {PID_SENSOR, "SENSOR", "Unwinder", kContinuous, kSensorRows, std::size(kSensorRows), 0, 0, 0},
    {PID_BAR, "BAR", "Coater exit", kRemote, kBarRows, std::size(kBarRows), 92, 120, 110},
    {PID_EXBAR, "EXBAR", "Laminator", kRemote, kExtBarRows, std::size(kExtBarRows), 88, 95, 90},
    {PID_DREVAN, "DREVAN", "Rewinder", kContinuous, kDrevanRows, std::size(kDrevanRows), 81, 140, 150},
    {PID_NOZZLE, "NOZZLE", "Infeed", kContinuous, kNozzleRows, std::size(kNozzleRows), 0, 0, 0},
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
    const int dc = static_cast<int>(std::lround(8 * wobble));
    const auto efficiency = static_cast<uint8_t>(k.efficiency + static_cast<int>(std::lround(3 * wobble)));
    const auto neg = static_cast<uint16_t>(k.currNeg + dc);
    const auto pos = static_cast<uint16_t>(k.currPos - dc);
    const auto web = static_cast<int16_t>(-300 + static_cast<int>(std::lround(50 * wobble)));
    d.measuredNeg = {-65, neg, -70, static_cast<uint16_t>(neg + 20), 36, 24, 80, efficiency, web, 2};
    d.measuredPos = {72, pos, 75, static_cast<uint16_t>(pos + 20), 36, 24, 80, efficiency, 0, 2};
}

void SetSensor(SimDevice& d, double wobble) {
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        d.sensorValues[i] = SensorRaw(i, wobble);
        sum += d.sensorValues[i];
    }
    d.sensorValues[16] = static_cast<int16_t>(sum / 8);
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
        SetSensor(dev, 0);
        dev.bumpReplies = {CMD_GET_STATUS, CMD_GET_SENSOR_DATA0_7, CMD_GET_SENSOR_DATA8_15};
    } else {
        SetMeasured(dev, *k, 0);
        dev.bumpReplies = {CMD_GET_STATUS, CMD_GET_MEASURED_DATA_NEG, CMD_GET_MEASURED_DATA_POS};
    }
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
        });
    }
    const double wobble = std::sin(2 * 3.14159265358979 * seconds / kDemoCycleSeconds);
    script.ForEach([&](SimDevice& d) {
        const Kind* k = FindKind(d.pid);
        if (k == nullptr || d.params.empty())
            return;
        if (d.pid == PID_SENSOR)
            SetSensor(d, wobble);
        else
            SetMeasured(d, *k, wobble);
    });
}

}  // namespace sim
