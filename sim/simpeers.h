// Scripted bus peers for CSimBus: the backplane, extension boxes and port
// devices answer the requests a panel makes while it finds and polls them.
// Each peer is plain data that a test or the sim program sets up and may
// change while the bus runs (under the script's lock).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/simbus.h"
#include "sim/simreplies.h"

namespace sim {

// Command ids of the requests the peers answer.
enum : uint8_t {
    CMD_GET_VERSION = 1,
    CMD_SET_PARAM = 2,
    CMD_GET_PARAM = 3,
    CMD_SET_RTC = 4,
    CMD_GET_DEVICE_NAME = 7,
    CMD_SET_SYSTEM_IDENT = 8,
    CMD_GET_SYSTEM_IDENT = 9,
    CMD_SET_CONTROL = 10,
    CMD_GET_STATUS = 11,
    CMD_BP_GET_DEVICE_PID = 0x40,
    CMD_BP_GET_DEVICE_STATUS = 0x42,
    CMD_BUMP = 0x99,
};

// One parameter record of a simulated device, as GET_PARAM reports it.
struct SimParam {
    uint8_t type = 4;  // ParamType
    uint8_t qid = 0;
    uint8_t viewAs = 0;
    uint8_t rdwr = 3;  // bit 1: writable
    uint8_t nrOfElem = 1;
    uint32_t dflt = 0, min = 0, max = 0;
    uint32_t value = 0;     // numeric types; value bytes 0-3 of the time types
    uint32_t valueExt = 0;  // value bytes 4-6 of the 7-byte time types
    std::string text;       // types 9, 17 and 31
    std::string name;       // QID 0 only
    std::string units;
};

struct SimDevice {
    uint8_t pid = PID_SENSOR;
    uint8_t unit = 1;
    std::string version = "V1.0.0";
    // The name the device starts with. A device with a name record (QID 1)
    // reports that record's text as its name, so that a name the panel
    // writes is the name it reports from then on.
    std::string name;
    uint8_t status = 0x01;  // bits 0-1 mode (1 standby, 2 run), bit 2 warning, bit 3 alarm
    uint32_t warningMask = 0;
    uint32_t alarmMask = 0;
    uint32_t systemIdent = 0;  // as written by SET_SYSTEM_IDENT
    uint8_t storedUnit = 0;
    uint8_t originalUnit = 0;  // the unit it was moved from, as last written
    uint8_t controlByte = 0;   // last SET_CONTROL
    bool silent = false;       // present on its port but never answers
    bool fixedMode = false;    // keeps the mode of `status` whatever SET_CONTROL asks
    // Answers its next `wrongReplies` requests other than polls with its
    // status: a well-formed frame, but not the answer that was asked for.
    // With `wrongReplyCmd` set (not -1), only requests of that command.
    int wrongReplies = 0;
    int wrongReplyCmd = -1;
    // Main units only: the PIDs on ports 1-6 (0: empty).
    uint8_t portPid[6] = {};
    // The parameter list (index = position); empty: the list ends at once.
    std::vector<SimParam> params;
    // How often the end of the list was answered: once per whole read.
    int listEndsSent = 0;
    uint8_t lastEngCommand = 0;
    // Measured values of the negative and positive side, and sensor data.
    SimMeasured measuredNeg;
    SimMeasured measuredPos;
    int16_t sensorValues[17] = {};  // raw as sent: segments 1-16, then the average
    uint16_t segmentMask = 0;
    // What the device sends in answer to a poll, in turn (11 status, 17, 18,
    // 19, 20; 0x99 echoes the poll, any other id is sent without data);
    // empty: always its status.
    std::vector<uint8_t> bumpReplies;
    std::size_t bumpNext = 0;
    // Answers every request with the same frame: the first reply it sends
    // after this is set.
    bool stale = false;
    bool hasStaleFrame = false;
    QlxFrame staleFrame{};
};

class CSimScript {
public:
    // Adds or replaces the peer with this PID and unit.
    void Add(const SimDevice& dev);
    void Remove(uint8_t pid, uint8_t unit);
    // Runs fn on the peer under the script's lock; false when there is none.
    template <class Fn> bool Change(uint8_t pid, uint8_t unit, Fn fn) {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find({pid, unit});
        if (it == m_devices.end())
            return false;
        fn(it->second);
        return true;
    }
    // Runs fn on every peer under the script's lock.
    template <class Fn> void ForEach(Fn fn) {
        std::lock_guard lock(m_mutex);
        for (auto& [key, dev] : m_devices)
            fn(dev);
    }
    // Registers the reply functions of every PID added so far (and the
    // broadcast address) on the bus. Call after the Adds.
    void Install(CSimBus& bus);
    // The remote-I/O input word the backplane sends back.
    void SetRemoteInputWord(uint16_t w);
    uint16_t LastOutputWord() const;
    // The backplane's answer on the remote-I/O link to an output word: the
    // input word, or none while the script's backplane (unit 0) is silent.
    std::optional<uint16_t> AnswerRemoteIo(uint16_t outputWord);

private:
    std::vector<QlxFrame> Answer(const Request& req);
    std::vector<QlxFrame> AnswerDevice(const Request& req, SimDevice& d);
    std::vector<QlxFrame> Broadcast(const Request& req);

    mutable std::mutex m_mutex;
    std::map<std::pair<uint8_t, uint8_t>, SimDevice> m_devices;
    uint16_t m_inputWord = 0;
    uint16_t m_outputWord = 0;
};

// The peers of a small installation: a backplane (unit 0) with a sensor
// (0x75) on port 1 and a bar (0x76) on port 2, numbered as units 1 and 2.
void AddDemoInstallation(CSimScript& script);

}  // namespace sim
