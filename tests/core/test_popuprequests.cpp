// The popup requests: each request is its own flag, a request posted once is
// not posted again while it waits, an id outside the table is refused, and
// each program's requests are its own.
#include <gtest/gtest.h>

#include "core/popuprequests.h"

namespace {

// The fixture has the same name as the class it tests. The leading :: picks the global class;
// without it the name would mean the fixture itself.
class PopupRequests : public ::testing::Test {
protected:
    ::PopupRequests requests;
};

TEST_F(PopupRequests, EachRequestSetsItsOwnFlagOnly) {
    // Indexed by PopupRequestId, so the order must match the enumeration. A new id needs its flag
    // here too: a missing entry would be null and is dereferenced below.
    const std::atomic<int32_t>* flags[POPUP_REQUEST_COUNT] = {
        &requests.NoStorageCardPopupRequest,
        &requests.ConfigCopiedPopupRequest,
        &requests.ConfigRestoredPopupRequest,
        &requests.InvalidShutdownPopupRequest,
        &requests.UsbPopupRequest,
        &requests.BackplaneLostPopupRequest,
        &requests.ExtBoxLostPopupRequest,
        &requests.DeviceLostPopupRequest,
        &requests.ParamsNotCopiedPopupRequest,
        &requests.RestoreFromMemPopupRequest,
        &requests.RestoreFromFilePopupRequest,
    };
    // Each request is withdrawn before the next one is posted, so exactly one flag may be set
    // during each pass. That catches two ids that share a flag.
    for (int id = 0; id < POPUP_REQUEST_COUNT; ++id) {
        SCOPED_TRACE(id);
        const auto request = static_cast<PopupRequestId>(id);
        requests.PostPopupRequest(request);
        for (int other = 0; other < POPUP_REQUEST_COUNT; ++other)
            EXPECT_EQ(flags[other]->load(), other == id ? 1 : 0) << other;
        EXPECT_TRUE(requests.PopupRequestPending(request));
        requests.WithdrawPopupRequest(request);
        EXPECT_FALSE(requests.PopupRequestPending(request));
    }
}

TEST_F(PopupRequests, PostedOnceUntilServed) {
    EXPECT_TRUE(requests.PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST));
    // The result tells whether this call made the request wait. Withdrawing it makes the next call
    // succeed again.
    EXPECT_FALSE(requests.PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST)) << "still waiting";
    requests.WithdrawPopupRequest(POPUP_REQUEST_DEVICE_LOST);
    EXPECT_TRUE(requests.PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST));
}

TEST_F(PopupRequests, TheParamsNotCopiedUnitIsWrittenWithItsRequest) {
    requests.RaiseParamsNotCopied(7);
    EXPECT_EQ(requests.ParamsNotCopiedUnit.load(), 7);
    EXPECT_TRUE(requests.PopupRequestPending(POPUP_REQUEST_PARAMS_NOT_COPIED));
}

TEST_F(PopupRequests, AnIdOutsideTheTableIsRefused) {
    // Takes the value just below the table, the first one past its end and one far beyond.
    for (int id : {-1, static_cast<int>(POPUP_REQUEST_COUNT), 1000}) {
        SCOPED_TRACE(id);
        const auto request = static_cast<PopupRequestId>(id);
        EXPECT_EQ(requests.PopupRequestFlag(request), nullptr);
        requests.PostPopupRequest(request);
        EXPECT_FALSE(requests.PostPopupRequestOnce(request));
        EXPECT_FALSE(requests.PopupRequestPending(request));
        requests.WithdrawPopupRequest(request);
    }
    // PostPopupRequest returns nothing, so its refusal is seen by no valid request having become
    // pending.
    for (int id = 0; id < POPUP_REQUEST_COUNT; ++id)
        EXPECT_FALSE(requests.PopupRequestPending(static_cast<PopupRequestId>(id))) << id;
}

TEST_F(PopupRequests, EachProgramServesItsOwnRequests) {
    ::PopupRequests other;
    requests.PostPopupRequest(POPUP_REQUEST_USB);
    requests.RaiseParamsNotCopied(9);
    for (int id = 0; id < POPUP_REQUEST_COUNT; ++id)
        EXPECT_FALSE(other.PopupRequestPending(static_cast<PopupRequestId>(id))) << id;
    // The unit number belongs to the object as well, not just the flags: the other one still has
    // its initial 0.
    EXPECT_EQ(other.ParamsNotCopiedUnit.load(), 0);
    EXPECT_TRUE(requests.PopupRequestPending(POPUP_REQUEST_USB));
}

}  // namespace
