#include "startup/launch/launchtable.h"

// Rows 3 and 4 are tools that take the panel's screen and bus like the main
// program does, so they share its guard title.
const LaunchEntry LaunchTable[LAUNCH_TABLE_ROWS] = {
    {1, L"Taskorin", L"Taskorin", L"\\Flash\\Taskorin_arm.exe", 0},
    {1, L"DalFtpServer", L"DalFtpSvr", L"\\Flash\\DalFtpSvr.exe", 0},
    {1, L"Ostrel", L"Ostrel", L"\\Flash\\Ostrel.exe", 1},
    {0, L"Ostrel_SensorCal", L"Ostrel", L"\\Flash\\Ostrel_SensorCal.exe", 1},
    {0, L"Ostrel_DevCalib", L"Ostrel", L"\\Flash\\Ostrel_DevCalib.exe", 1},
    {0, L"Flashwick", L"Flashwick", L"\\Flash\\Flashwick.exe", 1},
    {0, L"Flashwick", L"Flashwick", L"\\HardDisk\\Backplane\\Flashwick.exe", 1},
};
