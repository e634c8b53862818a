/*
 * Builds the data of the replies a simulated device sends and stores the parameters written to it.
 * The reply functions take no lock and work on records their caller protects. Parameter numbers
 * and the warning and alarm masks go out low byte first, measured and sensor values high byte
 * first. ParamReply, StoreParam and ReportedName work on the same record list, so a write shows in
 * the next read and in the device's name. BumpReply steps through a device's poll sequence and
 * picks the builder for each entry.
 */
#include "sim/simreplies.h"

#include "sim/simpeers.h"

namespace sim {

namespace {

// An index of 255 in a reply marks the end of the list, so the marker is unambiguous only while
// the records stay at positions 0 to 254.
constexpr uint8_t kLastIndex = 255;
constexpr uint8_t kQidDeviceName = 1;

// Grows the buffer when it is too short, so the write stays inside it. 0x12345678 is stored as 78
// 56 34 12.
void LE32(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Signed values are cast by the callers and keep their two's complement form: -65 goes out as FF
// BF.
void BE16(Bytes& b, std::size_t at, uint16_t v) {
    if (b.size() < at + 2)
        b.resize(at + 2, 0);
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// A text in a reply from data byte `at`: at most 18 bytes, NUL-terminated when shorter.
void PutText(Bytes& b, std::size_t at, const std::string& s) {
    if (b.size() < at + 18)
        b.resize(at + 18, 0);
    for (std::size_t i = 0; i < 18; ++i)
        b[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

// Type 31 is a byte list, but it is kept in the same string as the texts and sent the same way.
bool IsText(uint8_t type) {
    return type == 9 || type == 17 || type == 31;
}

bool IsTime7(uint8_t type) {
    return type == 12 || type == 16 || type == 18 || type == 21;
}

}  // namespace

// Works in int, so the product fits for the whole 16-bit range, and the division cuts towards
// zero: -300 gives -12, 30 gives 1.
int32_t WebVoltageTenths(int16_t raw) {
    return raw * 4 / 100;
}

Bytes StatusReplyData(const SimDevice& d) {
    // The two masks fill bytes 9-12 and 13-16; bytes 1-8 stay zero.
    Bytes b(17, 0);
    b[0] = d.status;
    LE32(b, 9, d.warningMask);
    LE32(b, 13, d.alarmMask);
    return b;
}

Bytes MeasuredReplyData(const SimMeasured& m) {
    // Bytes 14-17 stay zero, because the balance has its place in byte 18.
    Bytes b(19, 0);
    BE16(b, 0, static_cast<uint16_t>(m.volt));
    BE16(b, 2, m.curr);
    BE16(b, 4, static_cast<uint16_t>(m.voltMax));
    BE16(b, 6, m.currMax);
    b[8] = m.temperature;
    b[9] = m.supplyVoltage;
    b[10] = m.primaryCurrent;
    b[11] = m.efficiency;
    BE16(b, 12, static_cast<uint16_t>(m.webVoltageRaw));
    b[18] = static_cast<uint8_t>(m.balance);
    return b;
}

Bytes SensorReplyData(const SimDevice& d, bool high) {
    Bytes b(20, 0);
    b[0] = static_cast<uint8_t>(high ? d.segmentMask >> 8 : d.segmentMask & 0xFF);
    for (int k = 0; k < 9; ++k) {
        // The low half takes entries 0-7 and then jumps to 16, the high half takes 8-16, so both
        // end with the average. The ninth value lands in bytes 18-19 and byte 1 stays zero.
        const int e = high ? 8 + k : (k < 8 ? k : 16);
        BE16(b, 2 + 2 * static_cast<std::size_t>(k), static_cast<uint16_t>(d.sensorValues[e]));
    }
    return b;
}

QlxFrame ParamReply(const Request& req, const std::vector<SimParam>& params) {
    const uint8_t sub = req.Data(0);
    const uint8_t index = req.Data(1);
    // An empty list ends at index 0 already. Reading sub-command 3 at index 7 of seven records
    // returns just the two bytes 3 and 255.
    if (index >= params.size())
        return MakeReply(req, CMD_GET_PARAM, {sub, kLastIndex});
    const SimParam& p = params[index];
    Bytes b(QLX_DATA_SIZE, 0);
    b[0] = sub;
    b[1] = index;
    switch (sub) {
    case 3:
        b[2] = p.type;
        b[3] = p.qid;
        b[4] = p.viewAs;
        b[5] = p.rdwr;
        b[6] = p.nrOfElem;
        LE32(b, 8, p.dflt);
        LE32(b, 12, p.min);
        LE32(b, 16, p.max);
        break;
    case 1:
        PutText(b, 2, p.name);
        break;
    case 2:
        PutText(b, 2, p.units);
        break;
    // Any other sub-command reads the value. A number fills bytes 2-5 and a 7-byte time goes on in
    // bytes 6-8, so a valueExt of 0x030201 adds 01 02 03.
    default:
        if (IsText(p.type)) {
            PutText(b, 2, p.text);
        } else {
            LE32(b, 2, p.value);
            if (IsTime7(p.type))
                for (std::size_t i = 0; i < 3; ++i)
                    b[6 + i] = static_cast<uint8_t>(p.valueExt >> (8 * i));
        }
        break;
    }
    return MakeReply(req, CMD_GET_PARAM, b);
}

void StoreParam(const Request& req, std::vector<SimParam>& params) {
    const uint8_t index = req.Data(1);
    // A write past the end of the list changes nothing; the list never grows through a write.
    if (index >= params.size())
        return;
    SimParam& p = params[index];
    if (IsText(p.type)) {
        // Cleared first, so that a shorter text leaves no tail of the old one. Data bytes 2-19
        // give at most 18 characters, and a zero in byte 2 leaves a text empty.
        p.text.clear();
        // A text ends at its terminator; a byte list keeps every byte.
        for (std::size_t i = 2; i < 20 && (p.type == 31 || req.Data(i) != 0); ++i)
            p.text.push_back(static_cast<char>(req.Data(i)));
    } else {
        p.value = static_cast<uint32_t>(req.Data(2)) | static_cast<uint32_t>(req.Data(3)) << 8 |
                  static_cast<uint32_t>(req.Data(4)) << 16 | static_cast<uint32_t>(req.Data(5)) << 24;
    }
}

// The first matching record decides, even when its text is empty; `initial` is not used as a
// substitute for an empty name.
std::string ReportedName(const std::vector<SimParam>& params, const std::string& initial) {
    for (const SimParam& p : params)
        if (p.qid == kQidDeviceName && IsText(p.type))
            return p.text;
    return initial;
}

QlxFrame BumpReply(const Request& req, SimDevice& d) {
    uint8_t cmd = CMD_GET_STATUS;
    // The position wraps round: with three entries, four polls in a row send entries 0, 1, 2 and
    // 0.
    if (!d.bumpReplies.empty())
        cmd = d.bumpReplies[d.bumpNext++ % d.bumpReplies.size()];
    switch (cmd) {
    case CMD_GET_MEASURED_DATA_NEG:
        return MakeReply(req, cmd, MeasuredReplyData(d.measuredNeg));
    case CMD_GET_MEASURED_DATA_POS:
        return MakeReply(req, cmd, MeasuredReplyData(d.measuredPos));
    case CMD_GET_SENSOR_DATA0_7:
    case CMD_GET_SENSOR_DATA8_15:
        return MakeReply(req, cmd, SensorReplyData(d, cmd == CMD_GET_SENSOR_DATA8_15));
    case CMD_GET_STATUS:
        return MakeReply(req, CMD_GET_STATUS, StatusReplyData(d));
    case CMD_BUMP:  // the poll comes back as it went out, an echo on the line
        return req.frame;
    default:  // any other message, e.g. one the panel ignores as an answer
        return MakeReply(req, cmd);
    }
}

}  // namespace sim

namespace sim {

namespace {

// The starting value is also the default. An rdwr of 0x01 has bit 1 clear, which makes the record
// read-only.
SimParam Number(uint8_t qid, uint8_t type, uint32_t value, uint32_t min, uint32_t max, uint8_t rdwr = 0x03) {
    SimParam p;
    p.qid = qid;
    p.type = type;
    p.value = value;
    p.dflt = value;
    p.min = min;
    p.max = max;
    p.rdwr = rdwr;
    return p;
}

SimParam TextParam(uint8_t qid, const std::string& text) {
    SimParam p;
    p.qid = qid;
    p.type = 9;
    p.nrOfElem = 18;
    p.text = text;
    return p;
}

}  // namespace

void AddDemoDeviceData(CSimScript& script) {
    // Change does nothing for a missing peer, so the demo installation has to be added first. The
    // function runs under the script's lock and must not call the script again.
    script.Change(PID_SENSOR, 1, [](SimDevice& d) {
        d.params = {TextParam(1, d.name),
                    Number(5, 1, 1, 0, 1),
                    Number(22, 6, 10, 5, 60),
                    Number(34, 6, 150, 20, 500),
                    Number(38, 6, 0x00FF, 0, 0xFFFF),
                    Number(47, 4, 1, 0, 2)};
        d.segmentMask = 0x00FF;
        // The eight values run from -500 down to -780; their average, -640, goes into entry 16.
        for (int i = 0; i < 8; ++i)
            d.sensorValues[i] = static_cast<int16_t>(-500 - 40 * i);
        d.sensorValues[16] = -640;
        d.bumpReplies = {CMD_GET_STATUS, CMD_GET_SENSOR_DATA0_7, CMD_GET_SENSOR_DATA8_15};
    });
    script.Change(PID_BAR, 2, [](SimDevice& d) {
        d.measuredNeg = {-65, 120, -70, 140, 36, 24, 80, 92, -300, 2};
        d.measuredPos = {72, 110, 75, 130, 36, 24, 80, 92, 0, 2};
        // The web voltage and efficiency records hold what the measured data say.
        const auto web = static_cast<uint32_t>(WebVoltageTenths(d.measuredNeg.webVoltageRaw));
        // The raw web voltage -300 becomes -12, stored as 0xFFFFFFF4, which reads as -12 again
        // when taken as a signed 32-bit number. The measured data have to be set before these
        // records are built from them.
        d.params = {TextParam(1, d.name),
                    Number(5, 1, 1, 0, 1),
                    Number(6, 6, 100, 20, 500),
                    Number(22, 6, 10, 5, 60),
                    Number(32, 4, 0, 0, 3),
                    Number(43, 5, web, 0, 0, 0x01),
                    Number(45, 4, d.measuredNeg.efficiency, 0, 100, 0x01)};
        d.bumpReplies = {CMD_GET_STATUS, CMD_GET_MEASURED_DATA_NEG, CMD_GET_MEASURED_DATA_POS};
    });
}

}  // namespace sim
