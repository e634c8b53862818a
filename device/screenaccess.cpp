// The screens' side of a device object: its change notices, the services a
// screen asks of the link, and the open device screen's place and refresh
// (the interface is described in device/ztdevice.h).
#include <algorithm>
#include <span>

#include "device/deviceparts.h"
#include "device/ztdevice.h"

namespace {

// The flag of each notice, in the order they are looked at and taken.
struct NoticeFlag {
    DeviceNotice notice;
    // An accessor function rather than a member pointer, because the flags lie in two parts of the
    // device, Status and Measured. Lambdas without captures convert to it, which keeps the table
    // constexpr.
    AFlag& (*flag)(CZTDevice&);
};
constexpr NoticeFlag kNoticeFlags[] = {
    {NOTICE_STATE, [](CZTDevice& d) -> AFlag& { return DeviceParts::Status(d).m_bStateChanged1; }},
    {NOTICE_STATUS, [](CZTDevice& d) -> AFlag& { return DeviceParts::Status(d).m_bStatusHasChanged; }},
    {NOTICE_REMOTE_IO, [](CZTDevice& d) -> AFlag& { return DeviceParts::Status(d).m_bRemIoStatusHasChanged; }},
    {NOTICE_NAME, [](CZTDevice& d) -> AFlag& { return DeviceParts::Status(d).m_bNameHasChanged; }},
    {NOTICE_GRAPH, [](CZTDevice& d) -> AFlag& { return DeviceParts::Measured(d).m_bGraphDataChanged; }},
};

}  // namespace

// ---- change notices ---------------------------------------------------------------------

unsigned CZTDevice::TakeRaisedNotices(unsigned raised) {
    // exchange(0) reads and clears a flag in one step, so a change raised meanwhile is either
    // returned now or left for the next call. Asked for state and name while just the name flag is
    // set, this returns NOTICE_NAME; flags not asked for stay raised.
    unsigned taken = 0;
    for (const NoticeFlag& f : kNoticeFlags)
        if ((raised & f.notice) != 0 && f.flag(*this).exchange(0) != 0)
            taken |= f.notice;
    return taken;
}

void CZTDevice::RaiseNotices(unsigned which) {
    for (const NoticeFlag& f : kNoticeFlags)
        if ((which & f.notice) != 0)
            f.flag(*this).store(1);
}

// ---- requests ----------------------------------------------------------------------------

void CZTDevice::RequestReboot() {
    m_bRebootReq = 1;
}

void CZTDevice::RequestRestoreFactory() {
    m_bRestoreFactoryReq = 1;
}

void CZTDevice::RequestResetSystemIdent() {
    m_bResetSystemIdentReq = 1;
}

void CZTDevice::RequestRereadVersion() {
    m_bRereadVersionReq = 1;
}

// The command is stored before the flag's release store, so a reader that takes the flag with
// acquire also finds this command.
void CZTDevice::RequestEngineering(uint8_t command) {
    m_nEngCommand.store(command, std::memory_order_relaxed);
    m_bEngMsgReq.store(1, std::memory_order_release);
}

void CZTDevice::RequestRefresh() {
    m_bRefreshReq.store(1, std::memory_order_release);
}

// ---- the open device screen ----------------------------------------------------------------

int32_t CZTDevice::ScreenTab() const {
    return m_nScreenTab.load();
}

void CZTDevice::SetScreenTab(int32_t tab) {
    m_nScreenTab = tab;
}

int32_t CZTDevice::InfoPage() const {
    return m_nInfoPage.load();
}

void CZTDevice::SetInfoPage(int32_t page) {
    m_nInfoPage = page;
}

int32_t CZTDevice::EditRow() const {
    return m_nEditRow.load();
}

void CZTDevice::SetEditRow(int32_t row) {
    m_nEditRow = row;
}

// Ending the previous refresh first empties its list and count, so the new page does not start
// with the old page's entries.
void CZTDevice::StartRefresh(uint8_t page) {
    EndRefresh();
    m_nRefreshPage = page;
    m_nRefreshRow = 0;
}

void CZTDevice::EndRefresh() {
    ClearRefreshList();
    m_nRefreshCount = 0;
}

uint16_t CZTDevice::RefreshCount() const {
    return m_nRefreshCount.load();
}

// Release order: a reader that loads the count with acquire also sees the list entries written
// before it.
void CZTDevice::SetRefreshCount(uint16_t listed) {
    m_nRefreshCount.store(listed, std::memory_order_release);
}

// Unlike StartRefresh, this keeps the list and its count; the page changes and the row goes back
// to 0.
void CZTDevice::SetRefreshPage(uint8_t page) {
    m_nRefreshPage = page;
    m_nRefreshRow = 0;
}

// Lowers the page but does not raise it: with last 3, page 5 becomes 3 and page 2 stays. The row
// is left as it is.
void CZTDevice::LimitRefreshPage(uint8_t last) {
    if (m_nRefreshPage.load() > last)
        m_nRefreshPage = last;
}

// ---- records ----------------------------------------------------------------------------------

std::span<const ParamRecord> CZTDevice::Records() const {
    // The cap keeps the span inside the record array even when the count is larger.
    const int count = std::min<int>(m_nParams.load(), PARAM_RECORDS_PER_DEVICE);
    return {m_Params.data(), static_cast<size_t>(count)};
}

void CZTDevice::TraceNoRecord(const char* what) const {
    TraceInst("[EditRecord][%s][NOT_A_RECORD_OF_THIS_DEVICE]", m_nInstance, what);
}

// Clears the slots beyond the current count too, so no old record reappears when the count grows
// again.
void CZTDevice::ClearRecords() {
    for (ParamRecord& r : m_Params.All())
        r.Clear();
    m_nParams = 0;
}
