// The product ids of the installation's devices and the families they fall
// in. A device's product id is also its bus address and the type that names
// its log files, so the panel's one name serves all three.
#pragma once

#include <cstdint>

constexpr uint8_t PID_PANEL = 0x71;
constexpr uint8_t PID_BACKPLANE = 0x73;  // the backplane and the extension boxes
constexpr uint8_t PID_SENSOR = 0x75;
constexpr uint8_t PID_BAR = 0x76;
constexpr uint8_t PID_EXBAR = 0x77;
constexpr uint8_t PID_DREVAN = 0x78;
constexpr uint8_t PID_CHARGER_81 = 0x81;
constexpr uint8_t PID_CHARGER_82 = 0x82;
constexpr uint8_t PID_GARVEL = 0x83;    // a charger
constexpr uint8_t PID_TELVORIN = 0x84;  // the detector
constexpr uint8_t PID_NOZZLE = 0x85;    // the BRIXOLAN nozzle
constexpr uint8_t PID_VORNIX = 0x87;    // a neutraliser
constexpr uint8_t PID_TALMOR = 0x89;    // the charger of the ZT-COM family
constexpr uint8_t PID_ANALOG_CHARGER = 0x92;
constexpr uint8_t PID_ANALOG_DEVICE = 0x9C;

// The three neutralising bars.
constexpr bool IsBar(unsigned pid) {
    return pid == PID_BAR || pid == PID_EXBAR || pid == PID_DREVAN;
}
// The bar and the extended bar, which share their rows, logs and commands.
constexpr bool IsBarOrExBar(unsigned pid) {
    return pid == PID_BAR || pid == PID_EXBAR;
}
// The three chargers.
constexpr bool IsCharger(unsigned pid) {
    return pid == PID_CHARGER_81 || pid == PID_CHARGER_82 || pid == PID_TALMOR;
}
// The chargers that report their web voltage.
constexpr bool IsWebCharger(unsigned pid) {
    return pid == PID_CHARGER_82 || pid == PID_TALMOR;
}
// The chargers that report their temperature and supply voltage.
constexpr bool IsChargerWithTemperature(unsigned pid) {
    return pid == PID_CHARGER_81 || pid == PID_CHARGER_82;
}
