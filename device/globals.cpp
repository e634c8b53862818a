/*
 * Answers small questions for the screens and the trace, and puts shared state back to its start.
 * The run-source test and the all-devices command go through a link, to its fieldbus state and to
 * its owner. The reset clears the program state first, then the listed popup requests and the
 * fields of the restore question.
 */
#include "device/globals.h"

#include <cstring>

#include "core/popuprequests.h"
#include "device/devicelayer.h"
#include "device/deviceparts.h"
#include "device/programstate.h"

int FieldbusRunSourceAllowed(const CZTDevice& device) {
    // HasLink is tested first, so that Link() is not called on a device without one.
    return device.HasLink() && device.Link().Fieldbus.FieldbusParamsPresent.load() != 0 &&
           (DeviceParts::Identity(device).m_nOptions.load() & DEVICE_OPTION_FIELDBUS) != 0;
}

void SetStateAllDevices(DeviceLink& link, int run) {
    if (link.Owner)
        link.Owner->SetStateAllDevices(run);
}

const wchar_t* BelIoStateName(int32_t state) {
    static const wchar_t* const names[BELIO_STATE_COUNT] = {
        L"BELIO_THREAD_STATE_INIT",
        L"BELIO_THREAD_STATE_WAIT_FOR_BP0",
        L"BELIO_THREAD_STATE_TX_MSG",
        L"BELIO_THREAD_STATE_TX_MSG_WAIT4REPLY",
    };
    // The state indexes the table, so a value outside it gets a fixed text instead.
    if (state < 0 || state >= BELIO_STATE_COUNT)
        return L"BELIO_THREAD_STATE_???";
    return names[state];
}

void ResetDeviceGlobalsForTest(ProgramState& program, PopupRequests& requests) {
    program.Reset();
    for (PopupRequestId id :
         {POPUP_REQUEST_BACKPLANE_LOST, POPUP_REQUEST_EXT_BOX_LOST, POPUP_REQUEST_DEVICE_LOST,
          POPUP_REQUEST_PARAMS_NOT_COPIED, POPUP_REQUEST_CONFIG_COPIED, POPUP_REQUEST_CONFIG_RESTORED,
          POPUP_REQUEST_RESTORE_FROM_MEM, POPUP_REQUEST_RESTORE_FROM_FILE})
        requests.WithdrawPopupRequest(id);
    requests.RestorePromptUnit = 0;
    std::memset(requests.RestorePromptName, 0, sizeof requests.RestorePromptName);
    requests.RestorePopupAnswer = 0;
    requests.RestoreQuestionsOpen = 0;
}
