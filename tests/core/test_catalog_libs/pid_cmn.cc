// Common parameter descriptions for the tests (QIDs 0 to 31).
#include "testlib.h"

namespace {
const TestParam kTable[] = {
    // qid name             nameTid unit   unitTid view edit calib
    {0, L"NONE", 10000, L"", 1088, 2, 5, 0},
    {4, L"Device type version", 10001, L"", 1088, 2, 6, 0},
    {5, L"Calibration offset", 10004, L"mA", 1079, 5, 6, 1},
    {6, L"No texts", 19998, L"", 1088, 3, 3, 0},
    {7, L"Zero TID", 0, L"mm", 1081, 3, 4, 0},
};
}  // namespace

TESTLIB_PARAM_EXPORTS(kTable)
