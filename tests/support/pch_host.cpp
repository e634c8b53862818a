// The program the test programs' precompiled header is made for; it has no
// tests of its own.
#include <gtest/gtest.h>
