// The snapshots of device objects the screens draw from.
#include "device/devicesnapshot.h"

#include "device/backplane.h"
#include "device/ztdevice.h"

// Takes no lock, and the loads are separate, so fields can come from different moments, such as a
// new status byte beside the old alarm mask.
DeviceSnapshot CZTDevice::Snapshot() const {
    DeviceSnapshot s;
    s.deviceClass = m_nDeviceClass.load();
    s.pid = m_nPID.load();
    s.unit = m_nUnit.load();
    s.devState = m_DevState.load();
    s.status = m_StatusByte.load();
    s.warningMask = m_WarningMask.load();
    s.alarmMask = m_AlarmMask.load();
    s.paramsValid = m_bParamsValid.load() != 0;
    s.paramsRestoring = m_bParamsRestoring.load() != 0;
    s.paramIndex = m_nParamIndex.load();
    s.timeoutCount = m_DevTimeoutCntr.load();
    s.instance = m_nInstance;
    s.options = m_nOptions.load();
    s.segmentMask = m_nSegmentMask.load();
    s.control = m_ControlByte.load();
    s.calibCountdown = m_nCalibCntr.load();
    // Only the low half of the count word: 0x00030010 gives 16 records, and the store count 3 is
    // dropped.
    s.paramCount = m_nParams.load();
    return s;
}

// Any nonzero flag becomes true; a summary changing between these loads can give a mixed answer.
MainUnitAlerts CZTDeviceBackplane::Alerts() const {
    MainUnitAlerts a;
    a.alarm = m_bAlrm.load() != 0;
    a.warning = m_bWarn.load() != 0;
    a.portAlarm = m_bDevAlrm.load() != 0;
    a.portWarning = m_bDevWarn.load() != 0;
    return a;
}
