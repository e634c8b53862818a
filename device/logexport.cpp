// The log-export thread's pass over the logs of every device object. Kept apart
// from the Data log so that only the program's thread loop pulls in the export.
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/devicelink.h"
#include "device/deviceparts.h"
#include "device/devicetables.h"
#include "device/logexport.h"
#include "device/ztdevice.h"

// ---- the log-export thread -------------------------------------------------------------

void FlushAllDeviceLogs(DeviceTables& tables) {
    for (CZTDevice& dev : tables.MainDevices) {
        DeviceParts::Logs(dev).m_ActionLog.Flush();
        DeviceParts::Logs(dev).m_DataLog.FlushBuffer();
    }
    for (CZTDevice& dev : tables.PortDevices) {
        DeviceParts::Logs(dev).m_ActionLog.Flush();
        DeviceParts::Logs(dev).m_DataLog.FlushBuffer();
    }
}

void LogExportThreadStep(CUsbExport& exportState, DeviceTables& tables, PopupRequests& requests) {
    LogExportPass(exportState, requests, [&tables] { FlushAllDeviceLogs(tables); });
}
