// The test program of the panel's end on a signal: like Ostrel.exe, it
// routes the end signals to the main screen before any other thread exists,
// so a SIGTERM sent to the process takes the program's own road.
#include <gtest/gtest.h>

#include "app/ostreldlg.h"

int main(int argc, char** argv) {
    COstrelDlg::ListenForEndRequests();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
