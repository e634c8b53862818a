// How many units one bus holds: the main units (the backplane, unit 0, and
// the extension boxes 1 to 4), the device ports of each, and the unit table
// that lists them all (the main units first, then the port devices).
#pragma once

constexpr int MAIN_UNIT_COUNT = 5;
constexpr int PORTS_PER_UNIT = 6;
constexpr int PORT_DEVICE_COUNT = MAIN_UNIT_COUNT * PORTS_PER_UNIT;   // 30
constexpr int UNIT_TABLE_SIZE = MAIN_UNIT_COUNT + PORT_DEVICE_COUNT;  // 35
