// Charger parameter descriptions for the tests, listing QID 4 itself.
#include "testlib.h"

namespace {
const TestParam kTable[] = {
    {4, L"Device type version", 10001, L"", 1088, 2, 4, 0},
    {32, L"Charger 32", 10002, L"mA", 1079, 3, 5, 0},
};
}  // namespace

TESTLIB_PARAM_EXPORTS(kTable)
