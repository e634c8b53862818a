#include "device/devicetables.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "core/catalog.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"

// Raw room for the objects; they are built in it by the constructor.
struct DeviceTables::Storage {
    alignas(CZTDeviceBackplane) std::byte main[MAIN_UNIT_COUNT][sizeof(CZTDeviceBackplane)];
    alignas(CZTDevice) std::byte ports[PORT_DEVICE_COUNT][sizeof(CZTDevice)];
};

namespace {

// The catalogue libraries that every device object reads are loaded before
// main and stay until the program ends, whatever links come and go.
struct CatalogueHold {
    CatalogueHold() { CCatalogLibs::Acquire(); }
    ~CatalogueHold() { CCatalogLibs::Release(); }
    CatalogueHold(const CatalogueHold&) = delete;
    CatalogueHold& operator=(const CatalogueHold&) = delete;
} g_catalogueHold;

static_assert(alignof(CZTDeviceBackplane) <= alignof(std::max_align_t) &&
                  alignof(CZTDevice) <= alignof(std::max_align_t),
              "calloc's storage must suit the device objects");

// Builds count objects in the slots, numbered from firstInstance; the first one.
template <class Device, std::size_t Size> Device* Build(std::byte (*slots)[Size], int count, int firstInstance) {
    Device* first = nullptr;
    for (int i = 0; i < count; ++i) {
        Device* d = new (slots[i]) Device(TablePlace{static_cast<uint16_t>(firstInstance + i)});
        if (first == nullptr)
            first = d;
    }
    return first;
}

}  // namespace

// A block that starts zeroed; calloc leaves the pages of a fresh mapping
// untouched.
DeviceTables::Storage* DeviceTables::ZeroedStorage() {
    void* p = std::calloc(1, sizeof(Storage));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<Storage*>(p);
}

DeviceTables::DeviceTables()
    : m_pStorage(ZeroedStorage()),
      MainDevices(Build<CZTDeviceBackplane>(m_pStorage->main, MAIN_UNIT_COUNT, 0), MAIN_UNIT_COUNT),
      PortDevices(Build<CZTDevice>(m_pStorage->ports, PORT_DEVICE_COUNT, MAIN_UNIT_COUNT), PORT_DEVICE_COUNT) {}

DeviceTables::~DeviceTables() {
    for (std::size_t i = PortDevices.size(); i-- > 0;)
        PortDevices[i].~CZTDevice();
    for (std::size_t i = MainDevices.size(); i-- > 0;)
        MainDevices[i].~CZTDeviceBackplane();
    std::free(m_pStorage);
}

CZTDevice* DeviceTables::UnitTableDevice(int entry) const {
    if (entry < 0 || entry >= UNIT_TABLE_SIZE)
        return nullptr;
    return UnitTable[entry].Device();
}

CZTDevice* DeviceTables::FindPortDeviceByUnit(int unit) const {
    if (unit < 1 || unit > PORT_DEVICE_COUNT)
        return nullptr;
    return UnitTableDevice(MAIN_UNIT_COUNT + unit - 1);
}

// ---- wiring ---------------------------------------------------------------------------------

void WireUnits(DeviceLink& link, CCom* port) {
    DeviceTables& tables = link.Tables;
    for (int m = 0; m < MAIN_UNIT_COUNT; ++m) {
        CZTDeviceBackplane& main = tables.MainDevices[m];
        tables.UnitTable[m] = UnitTableEntry{static_cast<uint8_t>(m), &main, nullptr};
        main.AttachMain(link, port, static_cast<uint8_t>(m));
        for (int p = 1; p <= PORTS_PER_UNIT; ++p) {
            CZTDevice& dev = tables.PortDevices[PORTS_PER_UNIT * m + p - 1];
            DeviceParts::MainUnit(main).m_pChildren[p].store(&dev, std::memory_order_release);
            dev.AttachPort(link, port, static_cast<uint8_t>(p), static_cast<uint8_t>(m));
            tables.UnitTable[MAIN_UNIT_COUNT + PORTS_PER_UNIT * m + p - 1] = UnitTableEntry{
                static_cast<uint8_t>(PORTS_PER_UNIT * m + p), nullptr, &DeviceParts::MainUnit(main).m_pChildren[p]};
        }
    }
}

// ---- a device object's look at the tables of its link ---------------------------------------

DeviceTables* CZTDevice::LinkTables() const {
    return m_pLink ? &m_pLink->Tables : nullptr;
}

CZTDevice* CZTDevice::UnitTableDevice(int entry) const {
    return m_pLink ? m_pLink->Tables.UnitTableDevice(entry) : nullptr;
}

CZTDevice* CZTDevice::FindPortDeviceByUnit(int unit) const {
    return m_pLink ? m_pLink->Tables.FindPortDeviceByUnit(unit) : nullptr;
}
