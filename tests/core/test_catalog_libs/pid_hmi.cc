// Panel parameter descriptions for the tests (QIDs 32 and up).
#include "testlib.h"

namespace {
const TestParam kTable[] = {
    {58, L"Language", 10010, L"", 1088, 2, 2, 0},
    {60, L"Panel only", 10002, L"mA", 1079, 3, 4, 0},
};
}  // namespace

TESTLIB_PARAM_EXPORTS(kTable)
