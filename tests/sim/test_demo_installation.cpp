// The demo installation's devices over the simulated bus: each kind's
// parameter list is read whole and gives a parameter file with every
// writable record, and the records a device reports agree with the
// measured values it sends.
#include <fstream>
#include <sstream>

#include "device/deviceparts.h"
#include "sim/demo_installation.h"
#include "test_link_fixture.h"

namespace linktest {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A device of each kind of the installation.
struct Case {
    uint8_t pid;
    uint8_t unit;
    const char* name;
    const char* block;  // a block of its parameter file: QID, access, type, view, value
};
const Case kCases[] = {
    {0x75, 1, "Sensor 1", "QID=36\nRD_WR=3\nTYPE=5\nVIEW_AS=4\nNR_OF_ELEM=1\nVALUE=150\n"},
    {0x76, 2, "Bar 2", "QID=9\nRD_WR=3\nTYPE=4\nVIEW_AS=21\nNR_OF_ELEM=1\nVALUE=1\n"},
    {0x77, 3, "Exbar 3", "QID=9\nRD_WR=3\nTYPE=4\nVIEW_AS=21\nNR_OF_ELEM=1\nVALUE=1\n"},
    {0x78, 15, "Drevan 15", "QID=37\nRD_WR=3\nTYPE=6\nVIEW_AS=0\nNR_OF_ELEM=1\nVALUE=50\n"},
    {0x85, 5, "Nozzle 5", "QID=37\nRD_WR=3\nTYPE=4\nVIEW_AS=0\nNR_OF_ELEM=1\nVALUE=1\n"},
};

class DemoInstallation : public LinkFixture {
protected:
    // The device of each case on the bus; the peers as they were added.
    std::vector<sim::SimDevice> AddEveryKind() {
        std::vector<sim::SimDevice> peers;
        for (const Case& c : kCases) {
            sim::SimDevice d;
            d.pid = c.pid;
            d.unit = c.unit;
            d.name = c.name;
            sim::AddKindData(d);
            EXPECT_FALSE(d.params.empty()) << c.name;
            script.Add(d);
            peers.push_back(d);
        }
        return peers;
    }
};

TEST_F(DemoInstallation, EveryKindIsReadWholeAndWritesItsWritableParametersToItsFile) {
    const std::vector<sim::SimDevice> peers = AddEveryKind();
    Start();
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        CZTDevice& dev = PortDevices[c.unit - 1];
        DeviceParts::Identity(dev).m_nPID = c.pid;
        ASSERT_TRUE(RunUntil(
            dev, [&] { return Idle(dev); }, 20000));
        EXPECT_EQ(DeviceParts::Params(dev).m_nParams, peers[i].params.size());
        // Data logging is on.
        const ParamRecord* logging = dev.GetParamByQid(5);
        ASSERT_NE(logging, nullptr);
        EXPECT_EQ(logging->VALUE, 1u);

        ASSERT_EQ(dev.SaveDeviceParams(0), 1);
        char file[16];
        std::snprintf(file, sizeof file, "%02X_%02u.par", c.pid, c.unit);
        const std::string par = ReadFile(std::filesystem::path(root->Host()) / "StorageCard" / "DevData" / file);
        std::size_t writable = 0;
        for (const sim::SimParam& p : peers[i].params)
            writable += (p.rdwr & 0x02) != 0;
        EXPECT_GT(writable, 5u);
        EXPECT_EQ(Count(par, "PARAM["), writable) << par;
        EXPECT_NE(par.find(std::string("DEVICE_NAME=") + c.name + "\n"), std::string::npos) << par;
        EXPECT_NE(par.find("QID=1\nRD_WR=3\nTYPE=9\nVIEW_AS=0\nNR_OF_ELEM=18\nTEXTVALUE=" + std::string(c.name) + "\n"),
                  std::string::npos)
            << par;
        EXPECT_NE(par.find(c.block), std::string::npos) << par;
    }
}

// The panel writes a device's measured values into the records that show
// them; every record then holds what the device itself reports for it, the
// measured ones included, at any point of the devices' drift, and a device
// with a warning names it as its last warning.
TEST_F(DemoInstallation, EveryKindsRecordsAgreeWithTheMeasuredValuesAndTheWarningItSends) {
    AddEveryKind();
    sim::StepDemoInstallation(script, 45);  // the values drifted to an end, the DREVAN's warning on
    Start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CZTDevice& dev = PortDevices[c.unit - 1];
        DeviceParts::Identity(dev).m_nPID = c.pid;
        ASSERT_TRUE(RunUntil(
            dev, [&] { return Idle(dev); }, 20000));
        // Two rounds of its answers to the polls (status and two kinds of
        // data), the last of them taken in.
        std::size_t answered = 0;
        ASSERT_TRUE(RunUntil(dev, [&] {
            script.Change(c.pid, c.unit, [&](sim::SimDevice& d) { answered = d.bumpNext; });
            return answered > 6;
        }));
        std::vector<sim::SimParam> reported;
        uint32_t warnings = 0;
        script.Change(c.pid, c.unit, [&](sim::SimDevice& d) {
            reported = d.params;
            warnings = d.warningMask;
        });
        ASSERT_EQ(DeviceParts::Params(dev).m_nParams, reported.size());
        for (std::size_t i = 0; i < reported.size(); ++i) {
            const ParamRecord& r = DeviceParts::Params(dev).m_Params[i];
            if (IsTextParamType(static_cast<int32_t>(r.TYPE)))
                continue;
            EXPECT_EQ(static_cast<int32_t>(r.LoadValue()), static_cast<int32_t>(reported[i].value)) << "QID " << r.QID;
        }
        if (c.pid == 0x78) {  // warning 11, "High temperature", from 40 s to 50 s of the demo's minute
            EXPECT_EQ(warnings, 0x400u);
            ASSERT_NE(dev.GetParamByQid(18), nullptr);
            EXPECT_EQ(dev.GetParamByQid(18)->LoadValue(), 11u);
        }
    }
}

}  // namespace
}  // namespace linktest
