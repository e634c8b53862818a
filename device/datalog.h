// The Data log's column tables (device/datalog.cpp).
#pragma once

#include <cstdint>
#include <span>

// One column row: the parameter, how many further columns it fills after its
// first (1: negative and positive reading, 2: and their difference), and
// whether the row is left out when the device has no record of the QID.
struct DataLogColumn {
    int32_t qid;
    int32_t extra;
    int32_t onlyIfPresent;
};

extern const wchar_t* const CsvLeadColumns[2];   // "Date", "Time"
extern const wchar_t* const CsvTrailColumns[1];  // "RunMode"

// The column table of a product id (for 0x76 by its country variant); empty
// for product ids without one.
std::span<const DataLogColumn> DataLogColumnTable(uint8_t pid, bool countryV2);

// Characters (with the terminator) CZTDevice::SummarizeDataLine writes at most.
constexpr int DATALOG_SUMMARY_CHARS = 128;
