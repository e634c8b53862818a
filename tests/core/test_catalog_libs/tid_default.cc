// Default text catalogue for the tests.
#include "testlib.h"

namespace {
const TestText kTexts[] = {
    {1000, L"Ostrel"},       {1088, L""},          {1070, L"s"},       {1079, L"mA"},
    {1081, L"mm"},           {1316, L"Device params stored"},           {2001, L"unknown"},
    {10001, L"Device type"}, {10002, L"Output current"},               {10003, L"Dutch only in NL"},
    {10010, L"Port mode"},   {10050, L"Ümlaut änd"},
};
}  // namespace

// TID 1088 gives TRUE with an empty text, while 10004, which the table lacks, gives FALSE and
// leaves `text` as it was.
TESTLIB_EXPORT BOOL GetTIDString(int tid, CString* text)
{
    return FindText(kTexts, tid, text);
}
