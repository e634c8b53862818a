// Simulated main units for CSimBus: the backplane (unit 0) and extension
// boxes 1 to 4, each with six ports, the fieldbus gateway (0x9D) behind the
// backplane, and the scenarios a panel meets: a box that disappears and
// returns, a port emptied and refilled, a device swapped for another type,
// fieldbus controls and forwarded fieldbus commands.
//
// The port devices themselves are CSimScript peers; this class keeps the
// main units' side and registers the replies of PID 0x73, of the broadcast
// address and of the forwarded command (27) for the port devices' PIDs.
// Install it after CSimScript::Install.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/simbus.h"
#include "sim/simpeers.h"

namespace sim {

enum : uint8_t {
    CMD_FIELDBUS_SET_RT_CMD = 27,
    CMD_BP_SET_SHIFTREG = 0x43,
    CMD_BP_REMOTE_IO_STATUS = 0x44,
    CMD_BP_FIELDBUS_MODE = 0x45,
    CMD_BP_FIELDBUS_CONTROLS = 0x47,
    CMD_BP_REBOOT = 0xB1,
};

struct SimMainUnit {
    bool present = false;
    bool silent = false;  // vanished: answers nothing
    std::string version = "V1.2.0";
    std::string name;       // the name it starts with; its name record, once it has one, is the name it reports
    uint8_t status = 0x02;  // bits 0-1 mode, 0x04 warning, 0x08 alarm, 0x10 remote on
    uint32_t warningMask = 0;
    uint32_t alarmMask = 0;
    uint8_t portPid[6] = {};
    uint8_t controlByte = 0;
    // The parameter list (index = position); empty: the list ends at once.
    std::vector<SimParam> params;
    // How often the end of the list was answered: once per whole read.
    int listEndsSent = 0;
};

class CSimMainUnits {
public:
    explicit CSimMainUnits(CSimScript& script) : m_script(script) {}

    // A main unit 0 to 4 with its name.
    void AddMainUnit(uint8_t unit, const std::string& name);
    // A device on port 1 to 6 of a main unit: its unit number is set to
    // 6 x main + port and it is added to the script.
    void AddPortDevice(uint8_t main, int port, SimDevice dev);
    // The port reports no device any more (the device is taken off the bus).
    void EmptyPort(uint8_t main, int port);
    // The device on the port is replaced (or the empty port filled).
    void FillPort(uint8_t main, int port, SimDevice dev) { AddPortDevice(main, port, dev); }

    // The box stops answering, or answers again (the backplane, unit 0,
    // on the remote-I/O link too).
    void SetSilent(uint8_t unit, bool silent);
    void SetStatus(uint8_t unit, uint8_t status, uint32_t warnings = 0, uint32_t alarms = 0);
    // The parameter list the main unit answers with.
    void SetParams(uint8_t unit, std::vector<SimParam> params);
    // The name a main unit that is there reports; false for one that is not.
    bool MainUnitName(uint8_t unit, std::string& name) const;

    // Byte 0 of the backplane's fieldbus-mode reply (2: active).
    void SetFieldbusMode(uint8_t mode);
    // Frames the backplane sends instead of its answer to the next polls
    // (BUMP) of unit 0, one per poll, in order.
    void QueueFieldbusControls(uint8_t global, uint32_t runMask, uint32_t resetAlarms = 0);
    void QueueGatewayCommand(uint8_t unit, uint8_t dstPid, const Bytes& data);
    void QueueRemoteIoStatus(uint8_t inputs);
    std::size_t QueuedFrames() const;
    // The main units there, and those of them that have answered the end
    // of their parameter list at least once.
    int MainUnitsPresent() const;
    int MainUnitListsRead() const;

    // Forwarded commands the port devices received (source 0x9D), and the
    // devices' answers the gateway heard on the bus (destination 0x9D).
    std::vector<QlxFrame> ForwardedToDevices() const;
    std::vector<QlxFrame> GatewayReceived() const;

    void Install(CSimBus& bus);

private:
    std::vector<QlxFrame> AnswerMainUnit(const Request& req);
    std::vector<QlxFrame> AnswerBroadcast(const Request& req);
    std::vector<QlxFrame> AnswerForwarded(const Request& req);
    void RegisterPid(uint8_t pid);

    CSimScript& m_script;
    CSimBus* m_bus = nullptr;
    mutable std::mutex m_mutex;
    SimMainUnit m_units[5];
    uint8_t m_fieldbusMode = 0;
    std::deque<QlxFrame> m_unsolicited;
    std::vector<QlxFrame> m_forwarded;
    std::vector<QlxFrame> m_gatewayHeard;
    std::set<uint8_t> m_registered;
};

// An installation for the scenarios: a backplane and extension boxes 1 and
// 2; a sensor (0x75) on port 1 and a bar (0x76) on port 2 of the backplane,
// a bar on port 1 of box 1 (unit 7) and a DREVAN (0x78) on port 3 of box 2
// (unit 15).
void AddScenarioInstallation(CSimMainUnits& units);

}  // namespace sim
