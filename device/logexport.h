// The log-export thread's pass (device/logexport.cpp).
#pragma once

class CUsbExport;
class DeviceTables;
struct PopupRequests;

// The action and data log buffers of the link's 5 main units and 30 port devices.
void FlushAllDeviceLogs(DeviceTables& tables);
// One pass of the log-export thread: on the export's flush request every
// device log, the system log and the trace are flushed; then one export step,
// the USB popup request to requests, and a 100 ms wait.
void LogExportThreadStep(CUsbExport& exportState, DeviceTables& tables, PopupRequests& requests);
