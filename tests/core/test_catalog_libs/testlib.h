// Small catalogue libraries for the tests: the same exports as the delivered
// ones over tables of a few entries each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/catalogexports.h"

// C linkage keeps the plain function name as the symbol, so a lookup by name finds it, and default
// visibility keeps it exported even in a build that hides symbols. It also rules out overloads, so
// a library defines each export once.
#define TESTLIB_EXPORT extern "C" __attribute__((visibility("default")))

struct TestText {
    int tid;
    const wchar_t* text;
};

// One row of a parameter table. The tables fill rows by position, so moving a field here shifts
// their values, silently where the types still fit.
struct TestParam {
    int qid;
    const wchar_t* name;
    // 16 bits wide to match the WORD outputs of GetQIDStringsTID. A 0 is handed out like any other
    // value: QID 7 in pid_cmn.cc still gives TRUE.
    uint16_t nameTid;
    const wchar_t* unit;
    uint16_t unitTid;
    int view;
    int edit;
    int calib;
};

// Scans from the front, so the first of two equal TIDs wins. N is deduced from the argument, which
// must therefore be a real array and not a pointer. `text` is written only on a hit.
template <size_t N> BOOL FindText(const TestText (&table)[N], int tid, CString* text) {
    for (const TestText& e : table) {
        if (e.tid == tid) {
            *text = e.text;
            return TRUE;
        }
    }
    return FALSE;
}

// The result points into `table` itself and is valid only as long as that table, so the exports
// copy the fields out before they return.
template <size_t N> const TestParam* FindParamInfo(const TestParam (&table)[N], int qid) {
    for (const TestParam& e : table) {
        if (e.qid == qid)
            return &e;
    }
    // The exports turn this null into FALSE and leave their outputs untouched.
    return nullptr;
}

// Defines the five parameter exports over `table`.
#define TESTLIB_PARAM_EXPORTS(table)                                                                                   \
    TESTLIB_EXPORT BOOL GetQIDCheckIsCalibParam(int qid, int* flag) {                                                  \
        const TestParam* e = FindParamInfo(table, qid);                                                                \
        return e ? (*flag = e->calib, TRUE) : FALSE;                                                                   \
    }                                                                                                                  \
    TESTLIB_EXPORT BOOL GetQIDSecurityLevelEdit(int qid, int* level) {                                                 \
        const TestParam* e = FindParamInfo(table, qid);                                                                \
        return e ? (*level = e->edit, TRUE) : FALSE;                                                                   \
    }                                                                                                                  \
    TESTLIB_EXPORT BOOL GetQIDSecurityLevelView(int qid, int* level) {                                                 \
        const TestParam* e = FindParamInfo(table, qid);                                                                \
        return e ? (*level = e->view, TRUE) : FALSE;                                                                   \
    }                                                                                                                  \
    TESTLIB_EXPORT BOOL GetQIDStrings(int qid, CString* name, CString* unit) {                                         \
        const TestParam* e = FindParamInfo(table, qid);                                                                \
        return e ? (*name = e->name, *unit = e->unit, TRUE) : FALSE;                                                   \
    }                                                                                                                  \
    TESTLIB_EXPORT BOOL GetQIDStringsTID(int qid, WORD* nameTid, WORD* unitTid) {                                      \
        const TestParam* e = FindParamInfo(table, qid);                                                                \
        return e ? (*nameTid = e->nameTid, *unitTid = e->unitTid, TRUE) : FALSE;                                       \
    }
