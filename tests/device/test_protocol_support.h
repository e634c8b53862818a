// A port device for the protocol and status tests: a bar (PID 0x76) on unit 7
// wired to a serial port that is never opened (so a request is built and kept
// in m_TxFrame but goes nowhere), events at every level, and helpers to put a
// reply into QlxRxFrame and to read back the events and traces it caused.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/deviceparts.h"
#include "device/protocol.h"
#include "test_ztdevice_support.h"

namespace prototest {

using Bytes = std::vector<uint8_t>;

// A frame from `src` to the panel.
inline QlxFrame ReplyFrame(uint8_t src, uint8_t unit, uint8_t cmd, const Bytes& data) {
    std::array<uint8_t, QLX_BLOCK_SIZE> block{};
    block[1] = unit;
    block[2] = cmd;
    for (std::size_t i = 0; i < data.size() && i < QLX_DATA_SIZE; ++i)
        block[3 + i] = data[i];
    QlxFrame f{};
    BuildQlxFrameFrom(src, PID_PANEL, block, f);
    return f;
}

inline Bytes Text(const std::string& s, std::size_t at = 0) {
    Bytes b(at, 0);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

inline void PutLE32(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline Bytes StatusData(uint8_t status, uint32_t warnings = 0, uint32_t alarms = 0) {
    Bytes b(17, 0);
    b[0] = status;
    PutLE32(b, 9, warnings);
    PutLE32(b, 13, alarms);
    return b;
}

class ProtocolTest : public devtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        TheSettings().ActLogLevel = 0;
        dev_ = MakeDevice(7);
        dev_->AttachPort(link, &com_, 1, 1);  // unit 7
        DeviceParts::Identity(*dev_).m_nPID = 0x76;
        DeviceParts::Identity(*dev_).m_nDeviceClass = DEVCLASS_NEUTRALISER;
        std::strcpy(DeviceParts::Identity(*dev_).m_szDeviceName, "Bar 7");
        Events();    // forget the start-up lines
        NewTrace();  // and their trace
    }
    void TearDown() override {
        dev_.reset();
        DeviceTest::TearDown();
    }

    // The request the reply is judged against.
    void Requested(uint8_t cmd) {
        DeviceParts::LinkState(*dev_).m_TxFrame = QlxFrame{};
        DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_SRC] = PID_PANEL;
        DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_DST] = DeviceParts::Identity(*dev_).m_nPID;
        DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_UNIT] = DeviceParts::Identity(*dev_).m_nUnit;
        DeviceParts::LinkState(*dev_).m_TxFrame[QLX_POS_CMD] = cmd;
    }
    // Puts the reply into QlxRxFrame and interprets it.
    int Reply(uint8_t cmd, const Bytes& data = {}) {
        Wire.QlxRxFrame.Store(
            ReplyFrame(DeviceParts::Identity(*dev_).m_nPID, DeviceParts::Identity(*dev_).m_nUnit, cmd, data));
        return dev_->InterpretRxQlxMsg();
    }
    int Exchange(uint8_t request, uint8_t reply, const Bytes& data = {}) {
        Requested(request);
        return Reply(reply, data);
    }

    // The events recorded since the last call, as "LVL:text" from the system log.
    std::vector<std::string> Events() {
        system_.FlushBuffer();
        const std::string all = panel_.Log("System_20261213.Action.csv");
        std::vector<std::string> out;
        std::size_t pos = std::min(eventsSeen_, all.size());
        while (true) {
            const std::size_t end = all.find("\r\n", pos);
            if (end == std::string::npos)
                break;
            const std::string line = all.substr(pos, end - pos);
            pos = end + 2;
            std::vector<std::string> fields;
            for (std::size_t a = 0, b; a <= line.size(); a = b + 1) {
                b = line.find(';', a);
                if (b == std::string::npos || fields.size() == 8)
                    b = line.size();
                fields.push_back(line.substr(a, b - a));
            }
            if (fields.size() < 9 || fields[0] == "Date")
                continue;
            const std::string rest = fields[7] + ":" + fields[8];
            out.push_back(rest);
        }
        eventsSeen_ = pos;
        return out;
    }
    // The trace written since the last call.
    std::string NewTrace() { return panel_.NewTraceText(); }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    CCom com_{Wire};  // never opened
    std::unique_ptr<CZTDevice> dev_;
    std::size_t eventsSeen_ = 0;
};

}  // namespace prototest
