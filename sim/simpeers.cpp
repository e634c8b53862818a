/*
 * Answers bus requests from a table of device records keyed by PID and unit. Install hooks the
 * PIDs found in the table, the broadcast address and the remote-I/O link to this object, so peers
 * with a new PID have to be added first. A request then runs through Answer, which applies the
 * silent, wrong-reply and stale behaviours before AnswerDevice builds the normal reply, with help
 * from the builders in sim/simreplies for parameters and polls. The table is shared with the code
 * that sets up the peers and is used under m_mutex; AnswerDevice relies on its caller holding that
 * lock.
 */
#include "sim/simpeers.h"

namespace sim {

namespace {

// Modes 1 and 2 replace bits 0-1 of the status and leave the warning and alarm bits alone: status
// 0x06 with control 0x01 becomes 0x05. Modes 0 and 3 are recorded in controlByte but change no
// mode.
void ApplyControl(SimDevice& d, uint8_t control) {
    d.controlByte = control;
    const uint8_t mode = control & 0x03;
    if ((mode == 1 || mode == 2) && !d.fixedMode)
        d.status = static_cast<uint8_t>((d.status & ~0x03) | mode);
}

}  // namespace

void CSimScript::Add(const SimDevice& dev) {
    std::lock_guard lock(m_mutex);
    m_devices[{dev.pid, dev.unit}] = dev;
}

void CSimScript::Remove(uint8_t pid, uint8_t unit) {
    std::lock_guard lock(m_mutex);
    m_devices.erase({pid, unit});
}

void CSimScript::SetRemoteInputWord(uint16_t w) {
    std::lock_guard lock(m_mutex);
    m_inputWord = w;
}

uint16_t CSimScript::LastOutputWord() const {
    std::lock_guard lock(m_mutex);
    return m_outputWord;
}

void CSimScript::Install(CSimBus& bus) {
    // The PIDs are copied out first, so that the bus is called without the script's lock held.
    std::vector<uint8_t> pids;
    {
        std::lock_guard lock(m_mutex);
        // The map is sorted by PID before unit, so equal PIDs are neighbours and a look at the
        // last one collected is enough to register each PID once.
        for (const auto& [key, dev] : m_devices)
            if (pids.empty() || pids.back() != key.first)
                pids.push_back(key.first);
    }
    for (uint8_t pid : pids)
        bus.OnRequest(pid, -1, [this](const Request& r) { return Answer(r); });
    bus.OnRequest(ADDR_BROADCAST, -1, [this](const Request& r) { return Broadcast(r); });
    bus.OnBelIo([this](uint16_t out) { return AnswerRemoteIo(out); });
}

std::optional<uint16_t> CSimScript::AnswerRemoteIo(uint16_t outputWord) {
    std::lock_guard lock(m_mutex);
    // A silent backplane also leaves the last output word as it was. With no backplane in the
    // table the link still answers.
    auto bp = m_devices.find({PID_BACKPLANE, 0});
    if (bp != m_devices.end() && bp->second.silent)
        return std::nullopt;
    m_outputWord = outputWord;
    return m_inputWord;
}

std::vector<QlxFrame> CSimScript::Broadcast(const Request& req) {
    std::lock_guard lock(m_mutex);
    // Silent devices take the broadcast control too; silence only holds back their answers.
    if (req.Cmd() == CMD_SET_CONTROL)
        for (auto& [key, dev] : m_devices)
            ApplyControl(dev, req.Data(0));
    return {};  // nobody answers a broadcast
}

std::vector<QlxFrame> CSimScript::Answer(const Request& req) {
    std::lock_guard lock(m_mutex);
    auto it = m_devices.find({req.Dst(), req.Unit()});
    if (it == m_devices.end() || it->second.silent)
        return {};
    SimDevice& d = it->second;
    // Polls and status requests do not use up the counter. With wrongReplies 2 and wrongReplyCmd
    // 3, the next two GET_PARAM requests get a status and the third is answered normally.
    if (d.wrongReplies > 0 && req.Cmd() != CMD_BUMP && req.Cmd() != CMD_GET_STATUS &&
        (d.wrongReplyCmd < 0 || req.Cmd() == d.wrongReplyCmd)) {
        --d.wrongReplies;
        return {MakeReply(req, CMD_GET_STATUS, StatusReplyData(d))};
    }
    // Once a frame is kept, the request no longer reaches AnswerDevice, so it changes nothing in
    // the device either.
    if (d.stale && d.hasStaleFrame)
        return {d.staleFrame};
    std::vector<QlxFrame> replies = AnswerDevice(req, d);
    if (d.stale && !replies.empty()) {
        d.staleFrame = replies.front();
        d.hasStaleFrame = true;
    }
    return replies;
}

std::vector<QlxFrame> CSimScript::AnswerDevice(const Request& req, SimDevice& d) {
    switch (req.Cmd()) {
    case CMD_GET_VERSION:
        return {MakeReply(req, CMD_GET_VERSION, Text18(d.version))};
    case CMD_GET_DEVICE_NAME:
        return {MakeReply(req, CMD_GET_DEVICE_NAME, Text18(ReportedName(d.params, d.name)))};
    case CMD_GET_SYSTEM_IDENT: {
        Bytes b(6, 0);
        b[0] = d.pid;
        b[1] = d.storedUnit;
        PutLE32(b, 2, d.systemIdent);
        return {MakeReply(req, CMD_GET_SYSTEM_IDENT, b)};
    }
    case CMD_SET_SYSTEM_IDENT:
        // The unit written is the one the device reports back; byte 6 is the
        // unit it came from when it was moved.
        d.storedUnit = req.Data(1);
        d.originalUnit = req.Data(6);
        d.systemIdent = static_cast<uint32_t>(req.Data(2)) | static_cast<uint32_t>(req.Data(3)) << 8 |
                        static_cast<uint32_t>(req.Data(4)) << 16 | static_cast<uint32_t>(req.Data(5)) << 24;
        return {MakeReply(req, CMD_SET_SYSTEM_IDENT)};
    case CMD_SET_CONTROL:
        ApplyControl(d, req.Data(0));
        return {MakeReply(req, CMD_SET_CONTROL, {req.Data(0)})};
    case CMD_GET_STATUS:
        return {MakeReply(req, CMD_GET_STATUS, StatusReplyData(d))};
    case CMD_BUMP:
        return {BumpReply(req, d)};
    case CMD_GET_PARAM:
        // Only the property read (sub-command 3) counts, so reading names, units or values past
        // the end does not. With seven records, index 7 is the first that counts.
        if (req.Data(0) == 3 && req.Data(1) >= d.params.size())
            ++d.listEndsSent;
        return {ParamReply(req, d.params)};
    case CMD_SET_PARAM:
        StoreParam(req, d.params);
        return {MakeReply(req, req.Cmd())};
    case 21:  // engineering command
        d.lastEngCommand = req.Data(0);
        return {MakeReply(req, req.Cmd())};
    case 0xB2:  // factory settings
        return {MakeReply(req, req.Cmd())};
    case CMD_SET_RTC:
        return {MakeReply(req, req.Cmd())};
    case CMD_BP_GET_DEVICE_PID:
        return {MakeReply(req, CMD_BP_GET_DEVICE_PID, Bytes(d.portPid, d.portPid + 6))};
    case CMD_BP_GET_DEVICE_STATUS: {
        Bytes b(7, 0);
        // Port index 2 of unit 2 is looked up as unit 2 * 6 + 2 + 1 = 15. An empty port, or one
        // whose device is not in the table, keeps status 0.
        for (int port = 0; port < 6; ++port) {
            if (d.portPid[port] == 0)
                continue;
            // Port devices are numbered 1 to 30: six per main unit.
            auto dev = m_devices.find({d.portPid[port], static_cast<uint8_t>(d.unit * 6 + port + 1)});
            if (dev != m_devices.end())
                b[static_cast<std::size_t>(port)] = dev->second.status;
        }
        b[6] = d.status;
        return {MakeReply(req, CMD_BP_GET_DEVICE_STATUS, b)};
    }
    default:
        return {};
    }
}

// The PIDs in portPid and the units of the port devices have to match: portPid[1] stands for port
// 2, whose device is unit 2, or the backplane's device status finds nothing there.
void AddDemoInstallation(CSimScript& script) {
    SimDevice bp;
    bp.pid = PID_BACKPLANE;
    bp.unit = 0;
    bp.version = "V1.2.0";
    bp.name = "Manager";
    bp.status = 0x02;
    bp.portPid[0] = PID_SENSOR;
    bp.portPid[1] = PID_BAR;
    script.Add(bp);

    SimDevice sensor;
    sensor.pid = PID_SENSOR;
    sensor.unit = 1;
    sensor.version = "V1.0.3";
    sensor.name = "Sensor 1";
    script.Add(sensor);

    SimDevice bar;
    bar.pid = PID_BAR;
    bar.unit = 2;
    bar.version = "V1.0.7";
    bar.name = "Bar 2";
    script.Add(bar);
}

}  // namespace sim
