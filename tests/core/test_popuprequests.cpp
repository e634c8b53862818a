// The popup requests: each request is its own flag, a request posted once is
// not posted again while it waits, and an id outside the table is refused.
#include <gtest/gtest.h>

#include "core/popuprequests.h"

namespace {

class PopupRequests : public ::testing::Test {
protected:
    void TearDown() override {
        for (int id = 0; id < POPUP_REQUEST_COUNT; ++id)
            WithdrawPopupRequest(static_cast<PopupRequestId>(id));
    }
};

TEST_F(PopupRequests, EachRequestSetsItsOwnFlagOnly) {
    const std::atomic<int32_t>* flags[POPUP_REQUEST_COUNT] = {
        &NoStorageCardPopupRequest,
        &ConfigCopiedPopupRequest,
        &ConfigRestoredPopupRequest,
        &InvalidShutdownPopupRequest,
        &UsbPopupRequest,
        &BackplaneLostPopupRequest,
        &ExtBoxLostPopupRequest,
        &DeviceLostPopupRequest,
        &ParamsNotCopiedPopupRequest,
        &RestoreFromMemPopupRequest,
        &RestoreFromFilePopupRequest,
    };
    for (int id = 0; id < POPUP_REQUEST_COUNT; ++id) {
        SCOPED_TRACE(id);
        const auto request = static_cast<PopupRequestId>(id);
        PostPopupRequest(request);
        for (int other = 0; other < POPUP_REQUEST_COUNT; ++other)
            EXPECT_EQ(flags[other]->load(), other == id ? 1 : 0) << other;
        EXPECT_TRUE(PopupRequestPending(request));
        WithdrawPopupRequest(request);
        EXPECT_FALSE(PopupRequestPending(request));
    }
}

TEST_F(PopupRequests, PostedOnceUntilServed) {
    EXPECT_TRUE(PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST));
    EXPECT_FALSE(PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST)) << "still waiting";
    WithdrawPopupRequest(POPUP_REQUEST_DEVICE_LOST);
    EXPECT_TRUE(PostPopupRequestOnce(POPUP_REQUEST_DEVICE_LOST));
}

TEST_F(PopupRequests, TheParamsNotCopiedUnitIsWrittenWithItsRequest) {
    RaiseParamsNotCopied(7);
    EXPECT_EQ(ParamsNotCopiedUnit.load(), 7);
    EXPECT_TRUE(PopupRequestPending(POPUP_REQUEST_PARAMS_NOT_COPIED));
}

TEST_F(PopupRequests, AnIdOutsideTheTableIsRefused) {
    for (int id : {-1, static_cast<int>(POPUP_REQUEST_COUNT), 1000}) {
        SCOPED_TRACE(id);
        const auto request = static_cast<PopupRequestId>(id);
        EXPECT_EQ(PopupRequestFlag(request), nullptr);
        PostPopupRequest(request);
        EXPECT_FALSE(PostPopupRequestOnce(request));
        EXPECT_FALSE(PopupRequestPending(request));
        WithdrawPopupRequest(request);
    }
    for (int id = 0; id < POPUP_REQUEST_COUNT; ++id)
        EXPECT_FALSE(PopupRequestPending(static_cast<PopupRequestId>(id))) << id;
}

}  // namespace
