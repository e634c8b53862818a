// A parameter library with only some of the exports: the view level and the
// English strings, no edit level, no TIDs, no calibration flag.
#include "testlib.h"

namespace {
const TestParam kTable[] = {
    {32, L"Partial 32", 10002, L"V", 1076, 3, 9, 0},
};
}  // namespace

TESTLIB_EXPORT BOOL GetQIDSecurityLevelView(int qid, int* level)
{
    const TestParam* e = FindParamInfo(kTable, qid);
    return e ? (*level = e->view, TRUE) : FALSE;
}

TESTLIB_EXPORT BOOL GetQIDStrings(int qid, CString* name, CString* unit)
{
    const TestParam* e = FindParamInfo(kTable, qid);
    return e ? (*name = e->name, *unit = e->unit, TRUE) : FALSE;
}
