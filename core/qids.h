// The QIDs the panel reads or treats apart, each named once. QIDs 1 to 31
// mean the same on every device; from 32 up a QID belongs to its device
// type, so one number can carry a name per product that gives it a meaning
// of its own.
#pragma once

#include <cstdint>

// ---- every device (the common range) ----------------------------------------------
constexpr int QID_UNLISTED = 0;               // a record no catalogue lists: the device sends its name and units
constexpr int QID_DEVICE_NAME = 1;            // the device's name, shown on its tile
constexpr int QID_TYPE_VERSION = 4;           // the device type version (0x89: polarity and range)
constexpr int QID_DATA_LOGGING = 5;           // non-zero: the device writes a data log
constexpr int QID_MOUNTING_DISTANCE = 6;      // the mounting distance of every device but the sensor
constexpr int QID_LAST_CALIBRATION = 7;       // the last calibration date; 0 on a bar: never calibrated
constexpr int QID_AUTORUN = 8;                // 0: the device stays in standby after its list is read
constexpr int QID_REMOTE_CHECK = 9;           // the remote on/off source; 0: no remote input
constexpr int QID_FAVORITES_SCREENPOS = 10;   // the device's place on the favourites view; 0: none
constexpr int QID_TIME_RUNNING = 11;          // the running time, refreshed daily
constexpr int QID_SETPOINT_VOLTAGE = 14;      // the voltage set point
constexpr int QID_SETPOINT_CURRENT = 15;      // the current set point
constexpr int QID_OUTPUT_VOLTAGE_LIMIT = 16;  // the output voltage limit
constexpr int QID_OUTPUT_CURRENT_LIMIT = 17;  // the output current limit
constexpr int QID_LAST_WARNING = 18;          // the last warning, refreshed daily
constexpr int QID_LAST_ALARM = 19;            // the last alarm, refreshed daily
constexpr int QID_BLANK = 21;                 // a record without name or value: only its properties are read
constexpr int QID_GRAPHIC_REFRESH = 22;       // the snapshot interval, in units of nine ticks
constexpr int QID_SUPPLY_VOLTAGE = 23;        // the power supply voltage
constexpr int QID_PRIMARY_CURRENT = 25;       // the primary current
constexpr int QID_TEMPERATURE = 27;           // the internal temperature
constexpr int QID_COMMON_LAST = 31;           // the last QID of the common range

// ---- bars and chargers -------------------------------------------------------------
constexpr int QID_OPERATION_MODE = 32;  // the device's mode (bars 0x76-0x78, chargers)

// ---- the sensor (0x75) -------------------------------------------------------------
constexpr int QID_SENSOR_MOUNTING_DISTANCE = 34;  // the sensor's mounting distance
constexpr int QID_ACTIVE_SEGMENTS = 38;           // the mask of the segments in use
constexpr int QID_WEB_VOLTAGE_AVERAGE = 39;       // the web voltage, average of all segments
constexpr int QID_WEB_VOLTAGE_PEAK_AVERAGE = 40;  // the web voltage peaks, average of all segments
constexpr int QID_AVAILABLE_SEGMENTS = 45;        // the mask of the segments the sensor has
constexpr int QID_ENABLED_SEGMENTS = 46;          // the mask of the segments switched on
constexpr int QID_SENSOR_COUNTRY = 47;            // 2: the country version 2, which sends raw sensor values
constexpr int QID_MIRROR_VIEW = 50;               // non-zero: the segment bars are drawn mirrored, the average first
constexpr uint32_t REFRESH_QID_FIRST = 112;       // the running time of segment 1, refreshed daily
constexpr int REFRESH_QID_COUNT = 16;             // QIDs 112 to 127: segments 1 to 16
constexpr int QID_WEB_VOLTAGE_SEG1 = 144;         // the web voltage of segment 1 (144-159: segments 1-16)
constexpr int QID_WEB_VOLTAGE_PEAK_SEG1 = 160;    // the web voltage peaks of segment 1 (160-175)

// The sensor's records of web voltage peaks: the average's and each segment's.
constexpr bool IsWebVoltagePeakQid(uint32_t qid) {
    return qid == QID_WEB_VOLTAGE_PEAK_AVERAGE ||
           (qid >= QID_WEB_VOLTAGE_PEAK_SEG1 && qid <= QID_WEB_VOLTAGE_PEAK_SEG1 + 15);
}

// ---- the bar and the extended bar (0x76, 0x77) --------------------------------------
constexpr int QID_BAR_CLEAN_LEVEL = 33;       // the clean-bar warning level
constexpr int QID_BAR_BALANCE_OFFSET = 39;    // the balance offset
constexpr int QID_BAR_WEB_VOLTAGE = 43;       // the web voltage
constexpr int QID_BAR_WEB_VOLTAGE_PEAK = 44;  // the web voltage peaks
constexpr int QID_BAR_EFFICIENCY = 45;        // the ionisation efficiency
constexpr int QID_BAR_CURRENT = 46;           // the ionisation current, negative and positive
constexpr int QID_BAR_PRIMARY_CURRENT = 47;   // the primary current
constexpr int QID_BAR_COUNTRY = 52;           // 0x76: 2 for the country version 2
constexpr int QID_BAR_CURRENT_NEG = 59;       // the negative ionisation current
constexpr int QID_BAR_CURRENT_POS = 60;       // the positive ionisation current
constexpr int QID_BAR_TEMPERATURE = 63;       // the internal temperature
constexpr int QID_BAR_SUPPLY_VOLTAGE = 65;    // the power supply voltage

// ---- the DREVAN (0x78) -------------------------------------------------------------
constexpr int QID_DREVAN_BALANCE_OFFSET = 36;    // the high-voltage balance offset
constexpr int QID_DREVAN_PRIMARY_CURRENT = 54;   // the primary current feedback
constexpr int QID_DREVAN_CLEAN_LEVEL = 55;       // the clean-bar warning level
constexpr int QID_DREVAN_CURRENT = 61;           // the ionisation current, negative and positive
constexpr int QID_DREVAN_WEB_VOLTAGE = 62;       // the web voltage
constexpr int QID_DREVAN_WEB_VOLTAGE_PEAK = 63;  // the web voltage peaks
constexpr int QID_DREVAN_EFFICIENCY = 71;        // the bar efficiency

// ---- the chargers (0x81, 0x82, 0x89) -----------------------------------------------
constexpr int QID_CHARGER_OUTPUT_VOLTAGE = 46;       // the output voltage
constexpr int QID_CHARGER_OUTPUT_CURRENT = 47;       // the output current
constexpr int QID_CHARGER_TEMPERATURE = 49;          // 0x81, 0x82: the internal temperature once more
constexpr int QID_CHARGER_SUPPLY_VOLTAGE = 50;       // 0x81, 0x82: the power supply voltage once more
constexpr int QID_CHARGER_WEB_VOLTAGE = 58;          // 0x82, 0x89: the web voltage
constexpr int QID_CHARGER_WEB_VOLTAGE_PEAK = 59;     // 0x82, 0x89: the web voltage peaks
constexpr int QID_CHARGER_OUTPUT_VOLTAGE_PEAK = 60;  // the output voltage peak
constexpr int QID_CHARGER_OUTPUT_CURRENT_PEAK = 61;  // the output current peak
constexpr int QID_CHARGE_PULSE_SINGLE_SHOT = 63;     // 0x81, 0x89: non-zero: one charge pulse at a time
constexpr int QID_CURRENT_PEAK_WARNING_MIN = 64;     // 0x81, 0x89: the set points of the output current peak
constexpr int QID_CURRENT_PEAK_ALARM_MIN = 65;
constexpr int QID_CURRENT_PEAK_WARNING_MAX = 66;
constexpr int QID_CURRENT_PEAK_ALARM_MAX = 67;
constexpr int QID_SETPOINT_WEB_VOLTAGE = 71;  // 0x82, 0x89: the web voltage set point
constexpr int QID_CONTROL_VOLTAGE = 84;       // 0x82, 0x89: the control voltage of the feedback loop
constexpr int QID_SETPOINT_THRESHOLD = 89;    // 0x82, 0x89: the threshold set point

// ---- the analog device (0x9C) ------------------------------------------------------
constexpr int QID_ANALOG_KIND = 32;  // what it is: 0 charger, 1 neutraliser, 2 detector, 3 sensor

// ---- the main units (0x73) ---------------------------------------------------------
constexpr int QID_FIELDBUS_FIRST = 79;  // the fieldbus parameters: 79, 80, 81
constexpr int QID_FIELDBUS_LAST = 81;

// ---- the panel (0x71) --------------------------------------------------------------
constexpr int QID_PANEL_DATE_TIME = 35;   // the panel clock
constexpr int QID_PANEL_IP_ADDRESS = 36;  // the panel's own IPv4 address
// The panel's live figures: the link's message counts and the memory use.
constexpr int QID_PANEL_QLX_MESSAGES = 51;        // QLX messages sent
constexpr int QID_PANEL_QLX_FRAME_ERRORS = 52;    // QLX replies with a frame error
constexpr int QID_PANEL_QLX_TIMEOUTS = 53;        // QLX requests without a reply
constexpr int QID_PANEL_BELIO_MESSAGES = 54;      // remote-I/O messages sent
constexpr int QID_PANEL_BELIO_RECEIVED = 55;      // remote-I/O messages received
constexpr int QID_PANEL_BELIO_FRAME_ERRORS = 56;  // remote-I/O replies with a frame error
constexpr int QID_PANEL_BELIO_TIMEOUTS = 57;      // remote-I/O requests without a reply
constexpr int QID_LANGUAGE = 58;                  // the Language setting
constexpr int QID_PANEL_MEMORY_LOAD = 62;         // the memory load in per cent
constexpr int QID_PANEL_MEMORY_TOTAL = 69;        // the total system memory in bytes
constexpr int QID_PANEL_MEMORY_USED = 70;         // the used system memory in bytes
constexpr int QID_PANEL_MEMORY_FREE = 71;         // the free system memory in bytes
constexpr int QID_PANEL_HEAP_BYTES = 73;          // the program's own memory in bytes
constexpr int QID_PANEL_HEAP_KBYTES = 74;         // the same in kilobytes
