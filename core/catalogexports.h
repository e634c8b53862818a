// The exports of the catalogue libraries, as the main program calls them.
// Every text catalogue exports GetTIDString; every parameter description
// library exports the five GetQID* functions. All take the id widened to a
// 32-bit int and return TRUE when their table lists it (outputs written), FALSE
// when not (outputs left as they were). String outputs are the caller's CString
// objects, assigned by value: the caller owns the copy, which stays valid after
// the library is freed.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

extern "C" {
using GetTIDStringFn = BOOL (*)(int tid, CString* text);
using GetQIDCheckIsCalibParamFn = BOOL (*)(int qid, int* flag);
using GetQIDSecurityLevelEditFn = BOOL (*)(int qid, int* level);
using GetQIDSecurityLevelViewFn = BOOL (*)(int qid, int* level);
using GetQIDStringsFn = BOOL (*)(int qid, CString* name, CString* unit);
using GetQIDStringsTIDFn = BOOL (*)(int qid, WORD* nameTid, WORD* unitTid);
}

constexpr const char GET_TID_STRING_EXPORT[] = "GetTIDString";
constexpr const char GET_QID_CHECK_IS_CALIB_PARAM_EXPORT[] = "GetQIDCheckIsCalibParam";
constexpr const char GET_QID_SECURITY_LEVEL_EDIT_EXPORT[] = "GetQIDSecurityLevelEdit";
constexpr const char GET_QID_SECURITY_LEVEL_VIEW_EXPORT[] = "GetQIDSecurityLevelView";
constexpr const char GET_QID_STRINGS_EXPORT[] = "GetQIDStrings";
constexpr const char GET_QID_STRINGS_TID_EXPORT[] = "GetQIDStringsTID";
