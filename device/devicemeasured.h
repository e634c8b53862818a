// DeviceMeasured: the measured values of a device object: the sensor
// segments with their extremes, the current snapshot of a charger or bar,
// and the ring of recent snapshots the trend chart draws.
//
// Writers: the poll thread stores the replies (m_bSensorDataUpdating is set
// while a sensor-data reply is being stored); the window timer copies the
// snapshot into the ring; the device screen takes m_bGraphDataChanged
// (NOTICE_GRAPH) when it redraws. The sensor values and their extremes are changed and
// copied whole under m_SensorLock; the snapshot, the ring and its position
// and fill under m_SnapshotLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/deviceflag.h"

constexpr int SENSOR_VALUE_COUNT = 17;  // 16 segments and the average
constexpr int SNAPSHOT_RING_SIZE = 11;

// ---- MeasuredSnapshot: the current measured values of a charger or bar ----------
struct MeasuredSnapshot {
    int32_t VoltPos;
    int32_t VoltPosMax;
    uint16_t CurrPos;
    uint16_t CurrPosMax;
    uint16_t ExtraPos[2];
    int32_t VoltNeg;
    int32_t VoltNegMax;
    uint16_t CurrNeg;
    uint16_t CurrNegMax;
    uint16_t ExtraNeg[2];
    uint8_t Temperature;
    uint8_t SupplyVoltage;
    uint8_t PrimaryCurrent;
    uint8_t Efficiency;
    int8_t Balance;
    int32_t WebVoltage;
    int32_t WebVoltageMax;
    int32_t WebVoltageMin;
    int32_t WebVoltage2;
    int32_t WebVoltage2Max;
    int32_t WebVoltage2Min;
};

constexpr uint8_t MEASURED_SIDE_NEGATIVE = 0x01;  // reply 17
constexpr uint8_t MEASURED_SIDE_POSITIVE = 0x02;  // reply 18

struct DeviceMeasured {
    std::mutex m_SensorLock;
    int32_t m_SensorValues[SENSOR_VALUE_COUNT] = {};
    int32_t m_SensorValuesMax[SENSOR_VALUE_COUNT] = {};
    int32_t m_SensorValuesMin[SENSOR_VALUE_COUNT] = {};
    AFlag m_bSensorDataUpdating{0};
    std::mutex m_SnapshotLock;
    std::atomic<uint32_t> m_nSnapshotIndex{0};
    std::atomic<uint32_t> m_nSnapshotCount{0};
    MeasuredSnapshot m_Snapshot{};
    // The sides whose measured data came since the values were cleared
    // (MEASURED_SIDE_NEGATIVE, MEASURED_SIDE_POSITIVE).
    uint8_t m_nMeasuredSides = 0;
    MeasuredSnapshot m_SnapshotRing[SNAPSHOT_RING_SIZE]{};
    AFlag m_bGraphDataChanged{1};
};
