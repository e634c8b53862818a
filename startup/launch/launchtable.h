// The launcher's program table: what it starts, under which guard title and
// how it is shown.
#pragma once

#include "platform/types.h"

struct LaunchEntry {
    int autoStart;        // 1: started by "Start All" and by the automatic start
    LPCTSTR label;        // the button's caption
    LPCTSTR windowTitle;  // a shown window with this title stops a start
    LPCTSTR path;         // the program file
    int showCommand;      // 0 hidden, 1 normal
};

constexpr int LAUNCH_TABLE_ROWS = 7;
extern const LaunchEntry LaunchTable[LAUNCH_TABLE_ROWS];
