// The replies of a scripted port device beyond its identity: its parameter
// list (properties, name, units and value of each record, and the writes),
// its measured values and sensor data, what it sends in answer to a poll,
// and a device that answers every request with the same stale frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/simbus.h"

namespace sim {

struct SimDevice;
struct SimParam;

// Command ids of the device's own messages.
enum : uint8_t {
    CMD_GET_MEASURED_DATA_NEG = 17,
    CMD_GET_MEASURED_DATA_POS = 18,
    CMD_GET_SENSOR_DATA0_7 = 19,
    CMD_GET_SENSOR_DATA8_15 = 20,
};

// One side's measured data (replies 17 and 18).
struct SimMeasured {
    int16_t volt = 0;  // tenths of a kV
    uint16_t curr = 0;
    int16_t voltMax = 0;
    uint16_t currMax = 0;
    uint8_t temperature = 0;
    uint8_t supplyVoltage = 0;
    uint8_t primaryCurrent = 0;
    uint8_t efficiency = 0;
    int16_t webVoltageRaw = 0;
    int8_t balance = 0;
};

// A web voltage as a device reports it in its records, in tenths of a kV,
// from the raw form its measured and sensor data carry (25 per tenth).
int32_t WebVoltageTenths(int16_t raw);

// The reply data of a device's own messages.
Bytes StatusReplyData(const SimDevice& d);
Bytes MeasuredReplyData(const SimMeasured& m);
// Replies 19 and 20: half of the segment mask and nine values (entries 0-7
// and 16, or 8-16).
Bytes SensorReplyData(const SimDevice& d, bool high);

// The answers of a port device or a main unit from its parameter list
// (under its owner's lock); SimParam is declared with SimDevice in
// sim/simpeers.h. A write changes the record it names, and the device
// reports the record as written from then on, as a device keeps what it
// was sent.
QlxFrame ParamReply(const Request& req, const std::vector<SimParam>& params);
void StoreParam(const Request& req, std::vector<SimParam>& params);
// The name a device reports: the text of its name record (QID 1), which a
// write changes; `initial` for a device without one.
std::string ReportedName(const std::vector<SimParam>& params, const std::string& initial);
QlxFrame BumpReply(const Request& req, SimDevice& d);

}  // namespace sim

namespace sim {

class CSimScript;

// Gives the demo installation's sensor (unit 1) and bar (unit 2) parameter
// lists, measured values and sensor data, and makes them answer polls with
// their data in turn with their status.
void AddDemoDeviceData(CSimScript& script);

}  // namespace sim
