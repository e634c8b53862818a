// The program state and the popup requests of a test program: the one
// ProgramState and the one PopupRequests that its fixtures, the links they
// wire devices to and the screens they open share, as a program's owner
// hands its state to all of them.
#pragma once

#include "core/popuprequests.h"
#include "device/programstate.h"

inline ProgramState& TestProgram() {
    static ProgramState program;
    return program;
}

inline PopupRequests& TestPopupRequests() {
    static PopupRequests requests;
    return requests;
}
