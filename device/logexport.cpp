// The log-export thread's pass over the logs of every device object. Kept apart
// from the Data log so that only the program's thread loop pulls in the export.
#include "core/usbexport.h"
#include "device/backplane.h"
#include "device/logexport.h"
#include "device/ztdevice.h"

// ---- the log-export thread -------------------------------------------------------------

void FlushAllDeviceLogs() {
    for (CZTDevice& dev : MainDevices) {
        dev.m_ActionLog.Flush();
        dev.m_DataLog.FlushBuffer();
    }
    for (CZTDevice& dev : PortDevices) {
        dev.m_ActionLog.Flush();
        dev.m_DataLog.FlushBuffer();
    }
}

void LogExportThreadStep(CUsbExport& exportState) {
    LogExportPass(exportState, &FlushAllDeviceLogs);
}
