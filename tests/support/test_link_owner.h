// An owner of a test's own link (a TestLink or any DeviceLink), for the
// all-devices command its devices and screens give: it records each command
// and, when asked to, sets the mode of the link's devices as the device
// layer's owner does. It is the link's owner while it lives.
#pragma once

#include <vector>

#include "device/backplane.h"
#include "device/devicelayer.h"
#include "device/devicelink.h"
#include "device/devicetables.h"

class TestLinkOwner final : public DeviceLayerAccess {
public:
    // record: where each command's run goes (null: nowhere); apply: whether
    // the command reaches the link's devices.
    TestLinkOwner(DeviceLink& link, std::vector<int>* record, bool apply)
        : m_link(link), m_record(record), m_apply(apply) {
        m_link.Owner = this;
    }
    ~TestLinkOwner() { m_link.Owner = nullptr; }
    TestLinkOwner(const TestLinkOwner&) = delete;
    TestLinkOwner& operator=(const TestLinkOwner&) = delete;

    DeviceLink& Link() override { return m_link; }
    CZTDeviceBackplane* Unit(int unit) const override {
        return unit >= 0 && unit < MAIN_UNIT_COUNT ? &m_link.Tables.MainDevices[unit] : nullptr;
    }
    void SetStateAllDevices(int run) override {
        if (m_record)
            m_record->push_back(run);
        if (m_apply)
            SetRunModeAllDevices(m_link.Tables, run);
    }

private:
    DeviceLink& m_link;
    std::vector<int>* m_record;
    bool m_apply;
};
