// What a kind of device looks like and how its values are named: the panel's
// own device object, the alert colour a device's state calls for, the class
// an analog device is shown as, and the
// parameters by which each bar and main unit product differs from the
// general rules of the device screen.
#pragma once

#include <cstdint>

#include "device/deviceidentity.h"
#include "platform/cstring.h"
#include "core/productid.h"
#include "core/qids.h"

class CZTDevice;

// True for the panel's own device object (its class or its product id).
bool IsPanelDevice(const CZTDevice& dev);

// The class a device is drawn as: an analog charger as a charger, an analog
// device as the kind its QID 32 names (itself while that is unknown), any
// other device as its own class.
int ShownDeviceClass(CZTDevice& dev);

// The alert a device's state calls for, before its run state: a lost device
// or an alarm is red, a restarted device or a warning is yellow.
enum class StateAlert { None, Red, Yellow };
StateAlert StateAlertOf(int32_t devState, uint8_t status);

// A parameter's title as the screens show it: the panel's language
// parameter keeps "(Language)" after a translated name, so that it stays
// recognisable in every language.
CString ParamTitle(int32_t deviceClass, uint32_t qid, const CString& name);

// ---- products -------------------------------------------------------------------
// The parameters of a bar or main unit product that its device-screen rows
// and editors treat apart. A QID of 0: the product has no such parameter.
struct ProductParams {
    uint8_t pid;
    uint32_t noneAtZero;      // a unit or choice that reads "None" at 0
    bool calibrateAtZero;     // QID 7 at 0 reads "Calibrate bar"
    uint32_t pairedSensor;    // the unit of the sensor the readings come from
    bool segmentsOfSensor;    // the segment list says so while that sensor is missing
    uint32_t segmentMask;     // the segments in use
    uint32_t segmentList;     // a segment list that reads "None" while the mask is 0
    uint32_t webVoltage;      // the web voltage, with the downstream reading in mode 1
    bool modeIsRegulation;    // mode 1 counts only with QID 32 shown as a regulation mode
    uint32_t webVoltagePeak;  // the negative and positive peaks
    uint32_t currentPair;     // ionisation currents and their difference
    uint32_t efficiency;      // efficiency, with its target in mode 1
};

// The row of a product id; nullptr for a product without one.
const ProductParams* FindProductParams(unsigned pid);

// True when qid is the product's parameter field (a field of 0 never is).
inline bool IsProductQid(uint32_t field, uint32_t qid) {
    return field != 0 && field == qid;
}
