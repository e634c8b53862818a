/*
 * Plays the main units of an installation, units 0 to 4 with six ports each, as peers on the
 * simulated bus. Install hooks reply functions into the bus, and these answer from the same state
 * that the setters change, under m_mutex. The port devices themselves live in the script; here a
 * port holds only a PID, and the device is found by that PID and a unit number worked out from
 * main unit and port. Frames queued for the panel wait in m_unsolicited until a poll of unit 0
 * fetches them.
 */
#include "sim/simmainunits.h"

#include <algorithm>

namespace sim {

namespace {

// Only modes 1 and 2 are taken over; 0 and 3 leave the status as it was. Status 0x05 with control
// 0x82 becomes 0x06, since the bits above the mode are kept.
void TakeMode(uint8_t& status, uint8_t control) {
    const uint8_t mode = control & 0x03;
    if (mode == 1 || mode == 2)
        status = static_cast<uint8_t>((status & ~0x03) | mode);
}

// A main unit reports a new device (warning bit 0) or a changed port (bit 1)
// until the panel acknowledges it.
void RaisePortWarning(SimMainUnit& u, uint32_t bit) {
    u.warningMask |= bit;
    // Status bit 2 goes with a non-empty warning mask; AnswerMainUnit drops it when an
    // acknowledgement leaves the mask at 0.
    u.status = static_cast<uint8_t>(u.status | 0x04);
}

// Ports count from 1, so main unit 0 has device units 1 to 6, and port 3 of main unit 2 is unit
// 15. No two ports share a number; the highest is 30.
uint8_t PortUnit(uint8_t main, int port) {
    return static_cast<uint8_t>(main * 6 + port);
}

}  // namespace

void CSimMainUnits::AddMainUnit(uint8_t unit, const std::string& name) {
    if (unit >= 5)
        return;
    std::lock_guard lock(m_mutex);
    m_units[unit].present = true;
    m_units[unit].name = name;
}

void CSimMainUnits::AddPortDevice(uint8_t main, int port, SimDevice dev) {
    if (main >= 5 || port < 1 || port > 6)
        return;
    uint8_t old = 0;
    {
        std::lock_guard lock(m_mutex);
        old = m_units[main].portPid[port - 1];
        m_units[main].portPid[port - 1] = dev.pid;
        // Devices plugged in before Install belong to the starting state and raise no warning.
        // Afterwards an empty port being filled sets bit 0, and a port that already held a device
        // sets bit 1.
        if (m_bus != nullptr)
            RaisePortWarning(m_units[main], old == 0 ? 0x1u : 0x2u);
    }
    dev.unit = PortUnit(main, port);
    // The script finds devices by PID and unit, so a device of another PID would not take the old
    // one's place by itself. Calls into the script are made with m_mutex released.
    if (old != 0 && old != dev.pid)
        m_script.Remove(old, dev.unit);
    m_script.Add(dev);
    // RegisterPid locks m_mutex itself, so it must be called outside the block above. Before
    // Install there is no bus yet, and Install then collects the PIDs from the ports.
    if (m_bus != nullptr)
        RegisterPid(dev.pid);
}

void CSimMainUnits::SetParams(uint8_t unit, std::vector<SimParam> params) {
    if (unit >= 5)
        return;
    std::lock_guard lock(m_mutex);
    m_units[unit].params = std::move(params);
}

bool CSimMainUnits::MainUnitName(uint8_t unit, std::string& name) const {
    if (unit >= 5)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_units[unit].present)
        return false;
    // The same ReportedName call builds the reply to CMD_GET_DEVICE_NAME, so this is the name the
    // panel is given.
    name = ReportedName(m_units[unit].params, m_units[unit].name);
    return true;
}

void CSimMainUnits::EmptyPort(uint8_t main, int port) {
    if (main >= 5 || port < 1 || port > 6)
        return;
    uint8_t old = 0;
    {
        std::lock_guard lock(m_mutex);
        old = m_units[main].portPid[port - 1];
        m_units[main].portPid[port - 1] = 0;
        RaisePortWarning(m_units[main], 0x2u);
    }
    if (old != 0)
        m_script.Remove(old, PortUnit(main, port));
}

void CSimMainUnits::SetSilent(uint8_t unit, bool silent) {
    if (unit >= 5)
        return;
    std::lock_guard lock(m_mutex);
    // Silencing unit 0 also stops the remote-I/O replies. The devices on the unit's ports keep
    // their own silent flag, which is not touched here.
    m_units[unit].silent = silent;
}

void CSimMainUnits::SetStatus(uint8_t unit, uint8_t status, uint32_t warnings, uint32_t alarms) {
    if (unit >= 5)
        return;
    std::lock_guard lock(m_mutex);
    // The three values go in as given: status bit 2 is not derived from the warnings, so a caller
    // that wants both passes both.
    m_units[unit].status = status;
    m_units[unit].warningMask = warnings;
    m_units[unit].alarmMask = alarms;
}

void CSimMainUnits::SetFieldbusMode(uint8_t mode) {
    std::lock_guard lock(m_mutex);
    m_fieldbusMode = mode;
}

void CSimMainUnits::QueueFieldbusControls(uint8_t global, uint32_t runMask, uint32_t resetAlarms) {
    // Byte 0 is the global control, bytes 1 to 4 the run mask and 5 to 8 the alarm resets, low
    // byte first: a run mask of 0x0102 puts 0x02 in byte 1 and 0x01 in byte 2.
    Bytes b(9, 0);
    b[0] = global;
    PutLE32(b, 1, runMask);
    PutLE32(b, 5, resetAlarms);
    std::lock_guard lock(m_mutex);
    m_unsolicited.push_back(MakeFrame(PID_BACKPLANE, PID_PANEL, 0, CMD_BP_FIELDBUS_CONTROLS, b));
}

void CSimMainUnits::QueueGatewayCommand(uint8_t unit, uint8_t dstPid, const Bytes& data) {
    std::lock_guard lock(m_mutex);
    // The source is the gateway and the destination the device, although the frame goes out in
    // reply to the panel's poll. AnswerForwarded takes the command when it arrives on the bus with
    // that source unchanged.
    m_unsolicited.push_back(MakeFrame(ADDR_FIELDBUS, dstPid, unit, CMD_FIELDBUS_SET_RT_CMD, data));
}

void CSimMainUnits::QueueRemoteIoStatus(uint8_t inputs) {
    std::lock_guard lock(m_mutex);
    m_unsolicited.push_back(MakeFrame(PID_BACKPLANE, PID_PANEL, 0, CMD_BP_REMOTE_IO_STATUS, {inputs}));
}

std::size_t CSimMainUnits::QueuedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_unsolicited.size();
}

int CSimMainUnits::MainUnitsPresent() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(std::begin(m_units), std::end(m_units), [](const SimMainUnit& u) { return u.present; }));
}

int CSimMainUnits::MainUnitListsRead() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(std::begin(m_units), std::end(m_units),
                                          [](const SimMainUnit& u) { return u.present && u.listEndsSent > 0; }));
}

std::vector<QlxFrame> CSimMainUnits::ForwardedToDevices() const {
    std::lock_guard lock(m_mutex);
    return m_forwarded;
}

std::vector<QlxFrame> CSimMainUnits::GatewayReceived() const {
    std::lock_guard lock(m_mutex);
    return m_gatewayHeard;
}

void CSimMainUnits::RegisterPid(uint8_t pid) {
    {
        std::lock_guard lock(m_mutex);
        // One hook serves all devices of a PID, so a second registration ends here.
        if (!m_registered.insert(pid).second)
            return;
    }
    // The script answers every other command of the PID; an exact command
    // wins over the script's catch-all.
    m_bus->OnRequest(pid, CMD_FIELDBUS_SET_RT_CMD, [this](const Request& r) { return AnswerForwarded(r); });
}

void CSimMainUnits::Install(CSimBus& bus) {
    // Set first because RegisterPid below goes through m_bus. The hooks capture this, so the
    // object must outlive their use by the bus.
    m_bus = &bus;
    bus.OnRequest(PID_BACKPLANE, -1, [this](const Request& r) { return AnswerMainUnit(r); });
    bus.OnRequest(ADDR_BROADCAST, -1, [this](const Request& r) { return AnswerBroadcast(r); });
    // The remote-I/O link ends in the backplane: it falls silent with it.
    bus.OnBelIo([this](uint16_t out) -> std::optional<uint16_t> {
        {
            std::lock_guard lock(m_mutex);
            if (!m_units[0].present || m_units[0].silent)
                return std::nullopt;
        }
        return m_script.AnswerRemoteIo(out);
    });
    std::vector<uint8_t> pids;
    {
        std::lock_guard lock(m_mutex);
        for (const SimMainUnit& u : m_units)
            for (uint8_t pid : u.portPid)
                if (pid != 0)
                    pids.push_back(pid);
    }
    // These PIDs are hooked even if no port holds such a device; doubles from the ports are
    // dropped in RegisterPid.
    for (uint8_t pid : {PID_SENSOR, PID_BAR, PID_DREVAN, PID_TALMOR})
        pids.push_back(pid);
    for (uint8_t pid : pids)
        RegisterPid(pid);
}

std::vector<QlxFrame> CSimMainUnits::AnswerMainUnit(const Request& req) {
    const uint8_t unit = req.Unit();
    if (unit >= 5)
        return {};
    SimMainUnit u;
    uint8_t fieldbusMode = 0;
    {
        std::lock_guard lock(m_mutex);
        SimMainUnit& live = m_units[unit];
        if (!live.present || live.silent)
            return {};
        // Asking for an index past the last parameter is how a reader finds the end of the list:
        // with 4 parameters, indexes 0 to 3 exist and a request for 4 counts. MainUnitListsRead
        // relies on this.
        if (req.Cmd() == CMD_GET_PARAM && req.Data(0) == 3 && req.Data(1) >= live.params.size())
            ++live.listEndsSent;
        if (req.Cmd() == CMD_SET_PARAM)
            StoreParam(req, live.params);
        if (req.Cmd() == CMD_SET_CONTROL) {
            TakeMode(live.status, req.Data(0));
            live.controlByte = req.Data(0);
            // The acknowledge bit clears the new-device and port-changed warnings.
            if (req.Data(0) & 0x80) {
                // Other warnings survive the acknowledgement: a mask of 0x5 becomes 0x4 and status
                // bit 2 stays, while 0x3 becomes 0 and the bit goes.
                live.warningMask &= ~0x3u;
                if (live.warningMask == 0)
                    live.status = static_cast<uint8_t>(live.status & ~0x04);
            }
        }
        // The backplane passes on what the fieldbus side has for the panel
        // in place of its answer to a poll.
        if (req.Cmd() == CMD_BUMP && unit == 0 && !m_unsolicited.empty()) {
            // One frame leaves per poll, oldest first, so with two queued the third poll is the
            // first to get the status. A silent unit has returned above, which keeps the queue
            // intact through a loss.
            QlxFrame f = m_unsolicited.front();
            m_unsolicited.pop_front();
            return {f};
        }
        // The reply is built from a copy taken after the changes, so it shows their effect and the
        // script can be called below without holding the lock.
        u = live;
        fieldbusMode = m_fieldbusMode;
    }
    switch (req.Cmd()) {
    case CMD_GET_VERSION:
        return {MakeReply(req, CMD_GET_VERSION, Text18(u.version))};
    case CMD_GET_DEVICE_NAME:
        return {MakeReply(req, CMD_GET_DEVICE_NAME, Text18(ReportedName(u.params, u.name)))};
    case CMD_GET_PARAM:
        return {ParamReply(req, u.params)};
    case CMD_SET_PARAM:
    case CMD_SET_RTC:
    case CMD_SET_SYSTEM_IDENT:
        return {MakeReply(req, req.Cmd())};
    case CMD_SET_CONTROL:
        return {MakeReply(req, CMD_SET_CONTROL, {req.Data(0)})};
    case CMD_GET_STATUS:
    case CMD_BUMP: {
        // Status in byte 0, warnings in bytes 9 to 12, alarms in 13 to 16, the rest zero. A poll
        // gets this same reply, under CMD_GET_STATUS.
        Bytes b(17, 0);
        b[0] = u.status;
        PutLE32(b, 9, u.warningMask);
        PutLE32(b, 13, u.alarmMask);
        return {MakeReply(req, CMD_GET_STATUS, b)};
    }
    case CMD_BP_GET_DEVICE_PID:
        return {MakeReply(req, CMD_BP_GET_DEVICE_PID, Bytes(u.portPid, u.portPid + 6))};
    case CMD_BP_GET_DEVICE_STATUS: {
        // Bytes 0 to 5 are for ports 1 to 6, an empty port leaving 0; byte 6 is the main unit's
        // own status.
        Bytes b(7, 0);
        for (int port = 1; port <= 6; ++port) {
            const uint8_t pid = u.portPid[port - 1];
            if (pid != 0)
                m_script.Change(pid, PortUnit(unit, port),
                                [&](SimDevice& d) { b[static_cast<std::size_t>(port - 1)] = d.status; });
        }
        b[6] = u.status;
        return {MakeReply(req, CMD_BP_GET_DEVICE_STATUS, b)};
    }
    case CMD_BP_FIELDBUS_MODE:
        return {MakeReply(req, CMD_BP_FIELDBUS_MODE, Bytes{fieldbusMode, 0, 0, 0, 0, 0})};
    default:
        return {};
    }
}

std::vector<QlxFrame> CSimMainUnits::AnswerBroadcast(const Request& req) {
    if (req.Cmd() != CMD_SET_CONTROL)
        return {};
    // Ports are gathered under the lock and their devices changed after it is released. A silent
    // main unit is passed over together with its devices.
    std::vector<std::pair<uint8_t, uint8_t>> ports;
    {
        std::lock_guard lock(m_mutex);
        for (uint8_t m = 0; m < 5; ++m) {
            SimMainUnit& u = m_units[m];
            if (!u.present || u.silent)
                continue;
            TakeMode(u.status, req.Data(0));
            for (int port = 1; port <= 6; ++port)
                if (u.portPid[port - 1] != 0)
                    ports.emplace_back(u.portPid[port - 1], PortUnit(m, port));
        }
    }
    for (const auto& [pid, unit] : ports)
        m_script.Change(pid, unit, [&](SimDevice& d) {
            d.controlByte = req.Data(0);
            TakeMode(d.status, req.Data(0));
        });
    return {};  // nobody answers a broadcast
}

std::vector<QlxFrame> CSimMainUnits::AnswerForwarded(const Request& req) {
    if (req.Src() != ADDR_FIELDBUS)
        return {};
    bool present = false;
    // Change serves as a lookup: present turns true only if the script runs the function on a
    // device that is not silent.
    m_script.Change(req.Dst(), req.Unit(), [&](SimDevice& d) { present = !d.silent; });
    if (!present)
        return {};
    // The device answers the gateway with the command's first data bytes and
    // its status.
    Bytes data{req.Data(0), req.Data(1), req.Data(2), req.Data(3)};
    const QlxFrame answer = MakeReply(req, CMD_FIELDBUS_SET_RT_CMD, data);
    std::lock_guard lock(m_mutex);
    // Both lists grow together, so a command and its answer stand at the same index.
    m_forwarded.push_back(req.frame);
    m_gatewayHeard.push_back(answer);
    return {answer};
}

// The numbers in the device names are their unit numbers: port 2 of unit 0 is 2, port 1 of unit 1
// is 7, port 3 of unit 2 is 15.
void AddScenarioInstallation(CSimMainUnits& units) {
    units.AddMainUnit(0, "Manager");
    units.AddMainUnit(1, "Box 1");
    units.AddMainUnit(2, "Box 2");

    SimDevice sensor;
    sensor.pid = PID_SENSOR;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 1";
    units.AddPortDevice(0, 1, sensor);

    SimDevice bar;
    bar.pid = PID_BAR;
    bar.version = "V1.0.7";
    bar.name = "Bar 2";
    units.AddPortDevice(0, 2, bar);

    // AddPortDevice takes its device by value and sets the unit on that copy, so bar can be used
    // again with only the name changed.
    bar.name = "Bar 7";
    units.AddPortDevice(1, 1, bar);

    SimDevice drevan;
    drevan.pid = PID_DREVAN;
    drevan.version = "V2.0.10";
    drevan.name = "Drevan 15";
    units.AddPortDevice(2, 3, drevan);
}

}  // namespace sim
