// Dutch text catalogue for the tests: a part of the default TIDs.
#include "testlib.h"

namespace {
const TestText kTexts[] = {
    {1316, L"Apparaatparameters opgeslagen"},
    {10002, L"Uitgangsstroom"},
    {10003, L"Alleen NL"},
    {10050, L"één"},
};
}  // namespace

TESTLIB_EXPORT BOOL GetTIDString(int tid, CString* text)
{
    return FindText(kTexts, tid, text);
}
