// The device object's parameter files: save, load, the file check of a new
// device and the take-over of a moved device's parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "core/popuprequests.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/globals.h"
#include "device/paramfiles.h"
#include "device/programstate.h"
#include "device/ztdevice.h"
#include "platform/files.h"
#include "platform/testroot.h"
#include "tests/support/test_program.h"

namespace {

void MakeBar(CZTDevice& d, const char* version) {
    d.Init();
    DeviceParts::Identity(d).m_nPID = 0x76;
    DeviceParts::Identity(d).m_nUnit = 29;  // not wired in this test program: no other object serves it
    DeviceParts::Identity(d).m_nDeviceClass = DEVCLASS_NEUTRALISER;
    std::strcpy(DeviceParts::Identity(d).m_szVersion, version);
    std::strcpy(DeviceParts::Identity(d).m_szDeviceName, "Bar 29");
}

TEST(ParamFilesDevice, SaveLoadAndNewDeviceCheck) {
    TempPanelRoot root;
    ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
    CZTDevice a;
    MakeBar(a, "V1.0.7");
    a.SetRecordCount(2);
    a.EditRecord(1, [&](ParamRecord& rec) { rec.QID = 30; });
    a.EditRecord(1, [&](ParamRecord& rec) { rec.RD_WR = 3; });
    a.EditRecord(1, [&](ParamRecord& rec) { rec.TYPE = PARAM_TYPE_UINT16; });
    a.EditRecord(1, [&](ParamRecord& rec) { rec.VALUE = 640; });
    ASSERT_EQ(a.SaveDeviceParams(0), 1);
    EXPECT_TRUE(FileExists(L"\\StorageCard\\DevData\\76_29.par"));
    EXPECT_EQ(a.SaveDeviceParams(1), 0);  // no USB stick folder

    // The new-device check clears the lost bit of the program its link serves.
    DeviceLink link{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
    CZTDevice b;
    MakeBar(b, "V1.0.7");
    b.AttachLink(link);
    b.SetRecordCount(9);
    TestProgram().Lost.LostDeviceMask = 1u << 28;
    b.CheckNewDevice(0);
    // The look at the file is answered at a later turn of the device, once
    // the file layer has read it.
    WaitForFileSyncs();
    EXPECT_TRUE(b.FinishParamFileCheck());
    EXPECT_EQ(DeviceParts::Params(b).m_bRestoreFromFile.load(), 1);
    EXPECT_EQ(DeviceParts::Params(b).m_bRestoreFromMem.load(), 0);
    EXPECT_EQ(TestProgram().Lost.LostDeviceMask.load(), 0u);
    EXPECT_EQ(b.LoadDeviceParams(29, 0), 1);
    EXPECT_EQ(DeviceParts::Params(b).m_Params[1].VALUE, 640u);
    EXPECT_EQ(DeviceParts::Params(b).m_nParams, 9);  // the header's count is not taken
    EXPECT_STREQ(DeviceParts::Identity(b).m_szDeviceName, "Bar 29");

    CZTDevice c;
    MakeBar(c, "V2.0.0");
    c.AttachLink(link);
    c.CheckNewDevice(0);
    WaitForFileSyncs();
    EXPECT_TRUE(c.FinishParamFileCheck());
    EXPECT_EQ(DeviceParts::Params(c).m_bRestoreFromFile.load(), 0);
    EXPECT_EQ(TestPopupRequests().ParamsNotCopiedPopupRequest.load(), 1);
    ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
}

TEST(ParamFilesDevice, CopyTakesOverTheMovedDevice) {
    TempPanelRoot root;
    CZTDevice src, dst;
    MakeBar(src, "V1.0.7");
    MakeBar(dst, "");
    DeviceParts::Identity(src).m_nSystemIdent = PANEL_SYSTEM_IDENT;
    DeviceParts::Requests(src).m_ControlByte = CONTROL_MODE_RUN;
    src.SetRecordCount(3);
    DeviceParts::Params(src).m_bParamsValid = 1;
    src.EditRecord(2, [&](ParamRecord& rec) { rec.VALUE = 55; });
    dst.CopyDeviceParams(3, &src);
    EXPECT_EQ(DeviceParts::Identity(dst).m_nSystemIdent, PANEL_SYSTEM_IDENT);
    EXPECT_EQ(DeviceParts::Requests(dst).m_ControlByte, CONTROL_MODE_RUN);
    EXPECT_STREQ(DeviceParts::Identity(dst).m_szVersion, "V1.0.7");
    EXPECT_EQ(DeviceParts::Params(dst).m_Params[2].VALUE, 55u);
    EXPECT_EQ(DeviceParts::Params(dst).m_nParams, 3);
    EXPECT_EQ(DeviceParts::Params(dst).m_bParamsValid.load(), 1);
    EXPECT_EQ(DeviceParts::LinkState(dst).m_nSnapshotCntr, 100);
}

}  // namespace

namespace {

TEST(ParamFilesDevice, DamagedFileIsNeverOfferedForRestore) {
    TempPanelRoot root;
    ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
    CreateDirectory(L"\\StorageCard\\DevData", nullptr);
    const std::string text = "SOFTWARE_VERSION=V1.0.7\nPARAM[001]\nQID=30\nVALUE=oops\n";
    ASSERT_TRUE(WriteFileAtomic(L"\\StorageCard\\DevData\\76_29.par", text.data(), text.size()));
    DeviceLink link{TestProgram(), TestPopupRequests(), TheSettings(), TheUserSession(), TheServiceValues()};
    CZTDevice d;
    MakeBar(d, "V1.0.7");
    d.AttachLink(link);
    DeviceParts::LinkState(d).m_ThreadState = THREAD_STATE_POPUP_WND_RESTORE_PARAMS_FROM_FILE;
    d.CommThread();  // the file goes to the file layer to be read
    WaitForFileSyncs();
    d.CommThread();
    EXPECT_EQ(DeviceParts::LinkState(d).m_ThreadState, THREAD_STATE_GET_PARAMS_INIT);  // its own list is read instead
    EXPECT_EQ(TestPopupRequests().RestoreFromFilePopupRequest.load(), 0);
    EXPECT_EQ(TestPopupRequests().RestoreQuestionsOpen.load(), 0);
    ResetDeviceGlobalsForTest(TestProgram(), TestPopupRequests());
}

}  // namespace
