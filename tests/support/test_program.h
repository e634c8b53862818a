// The program state of a test program: the one ProgramState that its
// fixtures, the links they wire devices to and the screens they open share,
// as a program's owner hands its state to all of them.
#pragma once

#include "device/programstate.h"

inline ProgramState& TestProgram() {
    static ProgramState program;
    return program;
}
