// A shared library that exports none of the catalogue functions.
#include "testlib.h"

TESTLIB_EXPORT int SomethingElse(int x)
{
    return x + 1;
}
