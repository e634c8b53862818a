// The device screens' shared pictures of a test program: the one set that its
// fixtures and the screens they open share, as the main screen hands its set
// to the screens it opens.
#pragma once

#include "devicescreen/infosettingsdlg.h"

inline DeviceScreenPictures& TestScreenPictures() {
    // Kept to the end of the process: fixtures keep screens of the set for
    // the whole program, and the pictures go with the window layer's objects.
    static auto* pictures = new DeviceScreenPictures;
    return *pictures;
}
