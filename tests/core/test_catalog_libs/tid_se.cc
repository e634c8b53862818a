// Swedish text catalogue for the tests.
#include "testlib.h"

namespace {
const TestText kTexts[] = {
    {1316, L"Enhetsparametrar sparade"},
};
}  // namespace

TESTLIB_EXPORT BOOL GetTIDString(int tid, CString* text)
{
    return FindText(kTexts, tid, text);
}
