/*
 * Checks the text format in which a device's parameter records are saved and loaded again, from
 * the exact bytes written to the handling of damaged input. A Device fixture lends its buffers to
 * the writer through Source and to the reader through Target, and Rec fills single records. Tests
 * that touch files first create a TempPanelRoot and keep it for the whole test; those that only
 * build paths or parse text in memory do without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "device/paramfiles.h"
#include "platform/files.h"
#include "platform/testroot.h"

namespace {

// Stands in for a device's storage. The name holds 18 characters and a terminator. Target hands
// out no version buffer, so a SOFTWARE_VERSION line has nowhere to go when a file is loaded.
struct Device {
    char version[21] = "V1.2.3";
    char name[19] = "Bar 7";
    uint16_t nParams = 0;
    ParamRecord recs[PARAM_RECORDS_PER_DEVICE];
    // Clears padding bytes too, because some tests compare the whole record array with memcmp.
    Device() { std::memset(recs, 0, sizeof recs); }
    ParamFileSource Source() const { return {version, name, nParams, recs}; }
    ParamFileTarget Target() { return {name, &nParams, recs, 3}; }
};

// Gives a record with fixed limits and view settings; the caller picks what its test varies. An
// all-zero record, as Device leaves it, gets no block in the file, so a test must fill each record
// it wants written.
ParamRecord Rec(uint8_t index, uint32_t qid, uint8_t rdwr, int32_t type, uint32_t value) {
    ParamRecord r;
    std::memset(&r, 0, sizeof r);
    r.INDEX = index;
    r.QID = qid;
    r.RD_WR = rdwr;
    r.TYPE = type;
    r.VIEW_AS = 2;
    r.NR_OF_ELEM = 1;
    r.VALUE = value;
    r.VALUE_DFLT = 1;
    r.VALUE_MIN = 0;
    r.VALUE_MAX = 100;
    r.USER_VIEW = 0x10002;  // only the low 16 bits go into the file
    r.USER_EDIT = 3;
    return r;
}

std::string ReadHost(const std::string& host) {
    // Binary mode keeps line ends as they are on disk, so a stray carriage return would show in
    // the comparison. A file that can't be opened gives an empty string.
    std::ifstream in(host, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first number is printed as two hex digits, the second as decimal with at least two digits:
// 0x76 and 7 give 76_07, while 123 keeps its three digits. The flag selects the backup folder.
TEST(ParamFiles, PathNames) {
    EXPECT_STREQ(ParamFilePath(0x76, 7, false).GetString(), L"\\StorageCard\\DevData\\76_07.par");
    EXPECT_STREQ(ParamFilePath(0x73, 0, true).GetString(), L"\\HardDisk\\BackupHMI\\73_00.par");
    EXPECT_STREQ(ParamFilePath(0x00, 123, true).GetString(), L"\\HardDisk\\BackupHMI\\00_123.par");
}

TEST(ParamFiles, WriterIsByteExact) {
    TempPanelRoot root;
    Device d;
    d.nParams = 5;
    d.recs[0] = Rec(0, 8, PARAM_RDWR_READ, PARAM_TYPE_ONOFF, 1);  // read-only: skipped
    // The value is printed unsigned even for a signed type: -5 is stored as 2^32 - 5 and appears
    // as 4294967291. NR_OF_ELEM, in contrast, keeps its sign.
    d.recs[1] = Rec(1, 0, 3, PARAM_TYPE_INT16, static_cast<uint32_t>(-5));
    // A line feed inside a name would split the NAME line in two, so the writer is expected to put
    // a question mark in its place.
    std::strcpy(d.recs[1].NAME, "Offset\nX");
    std::strcpy(d.recs[1].UNITS, "mm");
    d.recs[1].NR_OF_ELEM = -1;
    // A text record gets a TEXTVALUE line in place of VALUE, its default and its limits.
    d.recs[2] = Rec(2, 40, 3, PARAM_TYPE_TEXT, PARAM_TEXT_VALUE_MARK);
    std::strcpy(reinterpret_cast<char*>(d.recs[2].TEXTVALUE), "Line 4");
    d.recs[4] = Rec(4, 41, 2, PARAM_TYPE_BYTELIST, 0);
    // The bytes wrap from FF to 00 at k = 16. The zero in the middle shows that all 20 bytes are
    // written and that the list doesn't end at a zero as a string would.
    for (int k = 0; k < 20; ++k)
        d.recs[4].TEXTVALUE[k] = static_cast<uint8_t>(0xF0 + k);
    d.recs[6] = Rec(6, 50, 3, PARAM_TYPE_UINT8, 9);  // beyond NR_OF_PARAMS: not written
    const CString path = ParamFilePath(0x76, 7, false);
    ASSERT_TRUE(WriteParamFile(path, d.Source()));
    const std::string expected =
        "SOFTWARE_VERSION=V1.2.3\n"
        "DEVICE_NAME=Bar 7\n"
        "NR_OF_PARAMS=5\n"
        "PARAM[001]\nINDEX=1\nQID=0\nNAME=Offset?X\nUNITS=mm\nRD_WR=3\nTYPE=5\nVIEW_AS=2\nNR_OF_ELEM=-1\n"
        "VALUE=4294967291\nVALUE_DFLT=1\nVALUE_MIN=0\nVALUE_MAX=100\nUSER_VIEW=2\nUSER_EDIT=3\n"
        "PARAM[002]\nINDEX=2\nQID=40\nRD_WR=3\nTYPE=9\nVIEW_AS=2\nNR_OF_ELEM=1\nTEXTVALUE=Line 4\n"
        "USER_VIEW=2\nUSER_EDIT=3\n"
        "PARAM[004]\nINDEX=4\nQID=41\nRD_WR=2\nTYPE=31\nVIEW_AS=2\nNR_OF_ELEM=1\n"
        "HEXVALUE=F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF 00 01 02 03\n"
        "USER_VIEW=2\nUSER_EDIT=3\n";
    EXPECT_EQ(ReadHost(root.HostPath("StorageCard/DevData/76_07.par")), expected);
}

// NR_OF_PARAMS stays at the device's count of 2 although no block follows; it isn't the number of
// blocks written.
TEST(ParamFiles, NoWritableRecordGivesHeaderOnly) {
    Device d;
    d.nParams = 2;
    d.recs[0] = Rec(0, 8, PARAM_RDWR_READ, PARAM_TYPE_ONOFF, 1);
    EXPECT_EQ(BuildParamFileText(d.Source()), "SOFTWARE_VERSION=V1.2.3\nDEVICE_NAME=Bar 7\nNR_OF_PARAMS=2\n");
}

TEST(ParamFiles, FailedWriteIsReported) {
    // Only the Flash folder exists here, so the backup path has no place to be created and the
    // write must return false.
    TempPanelRoot root({L"\\Flash"});  // no storage card, no stick
    Device d;
    EXPECT_FALSE(WriteParamFile(ParamFilePath(0x76, 7, true), d.Source()));
}

TEST(ParamFiles, SaveThenLoadRoundTripsEveryType) {
    TempPanelRoot root;
    const int32_t types[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31};
    Device d;
    // One more than the records filled, so the last counted record is all zero and the save has to
    // cope with it.
    d.nParams = static_cast<uint16_t>(std::size(types) + 1);
    int i = 0;
    for (int32_t type : types) {
        ParamRecord& r = d.recs[i];
        // Values have the top bit set, so a reader that parsed them as signed 32-bit numbers would
        // lose them. Record 3 gets QID 0 and is the one with its own name and units.
        r = Rec(static_cast<uint8_t>(i), i == 3 ? 0u : 100u + i, 3, type, 0x80000000u + 7u * i);
        r.NR_OF_ELEM = -i;
        r.VALUE_MIN = static_cast<uint32_t>(-i);
        r.USER_VIEW = 5;
        if (i == 3) {
            std::strcpy(r.NAME, "Own name");
            std::strcpy(r.UNITS, "kV");
        }
        // 18 letters and the terminator fill 19 bytes, the length compared for text below.
        if (type == PARAM_TYPE_TEXT || type == PARAM_TYPE_PASSWORD)
            std::strcpy(reinterpret_cast<char*>(r.TEXTVALUE), "abcdefghijklmnopqr");
        if (type == PARAM_TYPE_BYTELIST)
            for (int k = 0; k < 20; ++k)
                r.TEXTVALUE[k] = static_cast<uint8_t>(0x80 + 3 * k);
        ++i;
    }
    const CString path = ParamFilePath(0x76, 7, false);
    ASSERT_TRUE(WriteParamFile(path, d.Source()));

    Device back;
    // Stale contents in the target show which fields the load really replaces.
    back.nParams = 42;
    std::strcpy(back.name, "old");
    for (int j = 0; j < i; ++j) {
        back.recs[j].INDEX = 0xEE;  // every field written must come back
        back.recs[j].VALUE_DFLT = 0xEE;
    }
    EXPECT_EQ(ReadParamFile(path, back.Target()), 1);
    EXPECT_EQ(back.nParams, 42);  // the header's count is not taken
    EXPECT_STREQ(back.name, "Bar 7");
    for (int j = 0; j < i; ++j) {
        const ParamRecord& a = d.recs[j];
        const ParamRecord& b = back.recs[j];
        SCOPED_TRACE(a.TYPE);
        EXPECT_EQ(b.INDEX, a.INDEX);
        EXPECT_EQ(b.QID, a.QID);
        EXPECT_STREQ(b.NAME, a.NAME);
        EXPECT_STREQ(b.UNITS, a.UNITS);
        EXPECT_EQ(b.RD_WR, a.RD_WR);
        EXPECT_EQ(b.TYPE, a.TYPE);
        EXPECT_EQ(b.VIEW_AS, a.VIEW_AS);
        EXPECT_EQ(b.NR_OF_ELEM, a.NR_OF_ELEM);
        EXPECT_EQ(b.USER_VIEW, a.USER_VIEW);
        EXPECT_EQ(b.USER_EDIT, a.USER_EDIT);
        // Text types have no VALUE lines in the file, so their numeric fields keep the stale
        // contents and aren't compared. A byte list uses all 20 bytes, a text 19.
        if (IsTextParamType(a.TYPE)) {
            EXPECT_EQ(0, std::memcmp(a.TEXTVALUE, b.TEXTVALUE, a.TYPE == PARAM_TYPE_BYTELIST ? 20 : 19));
        } else {
            EXPECT_EQ(b.VALUE, a.VALUE);
            EXPECT_EQ(b.VALUE_DFLT, a.VALUE_DFLT);
            EXPECT_EQ(b.VALUE_MIN, a.VALUE_MIN);
            EXPECT_EQ(b.VALUE_MAX, a.VALUE_MAX);
        }
    }
}

TEST(ParamFiles, CrLfReadsLikeLf) {
    Device a, b;
    const std::string lf = "DEVICE_NAME=N\nPARAM[002]\nQID=7\nVALUE=12\n";
    std::string crlf;
    // Turns each line feed into a carriage return and line feed. A carriage return left on a line
    // would end up in the name, which is why the name is checked too.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(ReadParamFileText(lf, a.Target()));
    EXPECT_TRUE(ReadParamFileText(crlf, b.Target()));
    EXPECT_STREQ(b.name, "N");
    EXPECT_EQ(b.recs[2].QID, 7u);
    EXPECT_EQ(b.recs[2].VALUE, 12u);
    EXPECT_EQ(0, std::memcmp(a.recs, b.recs, sizeof a.recs));
}

// Bad files: each fails (result 0) or skips what is bad; nothing outside the
// 150 records changes.
struct BadCase {
    const char* what;
    std::string text;
    // The expected return value. False doesn't mean that nothing was stored: the truncated case
    // fails, yet QID 9 has already reached record 3.
    bool ok;
    int rec;       // a record to look at, -1 none
    uint32_t qid;  // its expected QID afterwards
};

TEST(ParamFiles, BadFiles) {
    // Valid block numbers run from 0 to 149. The huge one is 2^32 + 3, which would land in record
    // 3 if it were cut to 32 bits. The garbage text passes its length of 16 because it contains a
    // zero byte that would otherwise end the string early.
    const BadCase cases[] = {
        {"empty", "", true, -1, 0},
        {"blank lines", "\n\n\r\n", true, -1, 0},
        {"truncated in a block", "SOFTWARE_VERSION=V1\nPARAM[003]\nQID=9\nVAL", false, 3, 9},
        {"no final line feed", "PARAM[003]\nQID=9", true, 3, 9},
        {"count of 150 and more", "NR_OF_PARAMS=151\nPARAM[001]\nQID=4\n", false, 1, 4},
        {"block 150", "PARAM[150]\nQID=4\n", false, -1, 0},
        {"huge block", "PARAM[4294967299]\nQID=4\n", false, -1, 0},
        {"block without digits", "PARAM[]\nQID=4\nPARAM[x1]\nQID=5\n", false, -1, 0},
        {"lines after a bad block are skipped", "PARAM[2]\nQID=1\nPARAM[ab]\nQID=4\nPARAM[5]\nQID=6\n", false, 2, 1},
        {"duplicate key keeps the first", "PARAM[002]\nQID=1\nQID=2\n", false, 2, 1},
        {"duplicate block", "PARAM[002]\nQID=1\nPARAM[002]\nQID=2\n", false, 2, 1},
        {"unknown key", "PARAM[002]\nQID=1\nCOLOUR=3\n", false, 2, 1},
        {"value not a number", "PARAM[002]\nQID=x\n", false, 2, 0},
        {"key inside a text value", "PARAM[002]\nTEXTVALUE=QID=77\n", true, 2, 0},
        {"key not at line start", "PARAM[002]\n QID=77\nXQID=78\n", false, 2, 0},
        {"index of 150", "PARAM[002]\nINDEX=150\nQID=3\n", false, 2, 3},
        {"binary garbage", std::string("\x01\xff=\x80\0PARAM[\x02]\n\xfe\n", 16), false, -1, 0},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Device d;
        d.nParams = 10;
        // Taken before the read, so cases without a record to look at can require the whole array
        // to be unchanged.
        Device before = d;
        EXPECT_EQ(ReadParamFileText(c.text, d.Target()), c.ok);
        EXPECT_STREQ(d.version, before.version);
        if (c.rec >= 0)
            EXPECT_EQ(d.recs[c.rec].QID, c.qid);
        else
            EXPECT_EQ(0, std::memcmp(d.recs, before.recs, sizeof d.recs));
        // Holds for the case with an NR_OF_PARAMS line as well: the count is never taken from the
        // text.
        EXPECT_EQ(d.nParams, 10);
    }
}

TEST(ParamFiles, LongLinesAreCutAndNamesBounded) {
    Device d;
    const std::string longName(400, 'N');
    // The tail of the over-long line is no key line: flagged.
    EXPECT_FALSE(ReadParamFileText("DEVICE_NAME=" + longName + "\n", d.Target()));
    EXPECT_EQ(std::string(d.name), std::string(18, 'N'));
    // The rest of a 254-character line is a line of its own.
    Device e;
    // TEXTVALUE= has 10 characters and the letters add 244, which makes 254. QID=5 therefore
    // starts the next piece and is read as a key of the same block.
    const std::string line = "PARAM[001]\nTEXTVALUE=" + std::string(244, 'a') + "QID=5\n";
    EXPECT_TRUE(ReadParamFileText(line, e.Target()));
    EXPECT_EQ(e.recs[1].QID, 5u);
}

// Each hex number keeps its low byte, so 1FF becomes FF, and bytes after the last number are set
// to zero. If no number can be read, as with zz, the old bytes stay and the read still succeeds.
TEST(ParamFiles, HexValueTakesLowBytesAndZeroFills) {
    Device d;
    std::memset(d.recs[1].TEXTVALUE, 0x55, 20);
    EXPECT_TRUE(ReadParamFileText("PARAM[1]\nHEXVALUE=1FF 0a\n", d.Target()));
    EXPECT_EQ(d.recs[1].TEXTVALUE[0], 0xFF);
    EXPECT_EQ(d.recs[1].TEXTVALUE[1], 0x0A);
    EXPECT_EQ(d.recs[1].TEXTVALUE[2], 0);
    std::memset(d.recs[2].TEXTVALUE, 0x55, 20);
    EXPECT_TRUE(ReadParamFileText("PARAM[2]\nHEXVALUE=zz\n", d.Target()));
    EXPECT_EQ(d.recs[2].TEXTVALUE[0], 0x55);
}

// An absent file gives 1, the same result as a successful load, so the result alone doesn't tell a
// caller that anything was read.
TEST(ParamFiles, MissingFileReadsAsNothingToDo) {
    TempPanelRoot root;
    Device d;
    d.recs[0].QID = 3;
    EXPECT_EQ(ReadParamFile(ParamFilePath(0x85, 7, false), d.Target()), 1);
    EXPECT_EQ(d.recs[0].QID, 3u);
}

// The result is 0 both for an absent file and for a different version; only the flag, set in the
// second case, tells them apart.
TEST(ParamFiles, VersionCheck) {
    TempPanelRoot root;
    Device d;
    const CString path = ParamFilePath(0x76, 7, false);
    bool other = false;
    EXPECT_EQ(ParamFileHasVersion(path, "V1.2.3", &other, 0), 0);
    EXPECT_FALSE(other);
    ASSERT_TRUE(WriteParamFile(path, d.Source()));
    EXPECT_EQ(ParamFileHasVersion(path, "V1.2.3", &other, 0), 1);
    EXPECT_FALSE(other);
    EXPECT_EQ(ParamFileHasVersion(path, "V1.2.4", &other, 0), 0);
    EXPECT_TRUE(other);
}

// The clean-up runs straight after the write, so a file just saved must survive it.
TEST(ParamFiles, FreshFilesStayAtTheCleanUp) {
    TempPanelRoot root;
    Device d;
    const CString path = ParamFilePath(0x76, 7, false);
    ASSERT_TRUE(WriteParamFile(path, d.Source()));
    DeleteOldParFiles();
    EXPECT_TRUE(FileExists(path));
}

}  // namespace
