// Sensor parameter descriptions for the tests.
#include "testlib.h"

namespace {
const TestParam kTable[] = {
    {32, L"Output current", 10002, L"mA", 1079, 2, 3, 0},
    {33, L"Mount distance", 10030, L"mm", 1081, 2, 4, 1},
    {60, L"Sensor 60", 10003, L"s", 1070, 4, 11, 0},
};
}  // namespace

TESTLIB_PARAM_EXPORTS(kTable)
