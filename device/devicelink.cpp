#include "device/devicelink.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <thread>

#include "device/devicetables.h"

DeviceLink::DeviceLink(ProgramState& program, PopupRequests& popups, PanelSettings& settings, UserSession& session,
                       ServiceValues& services)
    : Program(program), Popups(popups), Settings(settings), Session(session), Services(services),
      m_pTables(std::make_unique<DeviceTables>()), Tables(*m_pTables) {}

DeviceLink::~DeviceLink() = default;

void DeviceLink::Reset() {
    Wire.Reset();
    Timing.Reset();
    Counters.Reset();
    IoWords.Reset();
    RemoteIo.Reset();
    Bus.Reset();
    Fieldbus.Reset();
    MainUnits.Reset();
}

bool DeviceLink::BackplaneReady() const {
    return MainUnits.Backplane0Online.load() && MainUnits.Backplane0PortsKnown.load();
}

void DeviceLink::RequestRescanAllUnits() {
    for (auto& request : MainUnits.RescanRequest)
        request = 1;
}

uint32_t DeviceLink::MessageCount(LinkMessageCount which) const {
    // In the order of LinkMessageCount.
    static constexpr std::atomic<uint32_t> LinkCounters::*kCounters[] = {
        &LinkCounters::QlxMsgCount,     &LinkCounters::QlxMsgFeCount,   &LinkCounters::QlxMsgToCount,
        &LinkCounters::BelIoMsgCount,   &LinkCounters::BelIoMsgRxCount, &LinkCounters::BelIoMsgFeCount,
        &LinkCounters::BelIoMsgToCount,
    };
    const auto i = static_cast<std::size_t>(which);
    return i < std::size(kCounters) ? (Counters.*kCounters[i]).load() : 0;
}

// ---- CQlxRxFrame ------------------------------------------------------------------
// The words are stored with release and loaded with acquire: a reader that
// loads a word of a newer write therefore sees that write's odd count (or a
// later one) in its second read of the count and reads again. A writer takes
// the odd count with acquire, so that its words follow the last writer's.

QlxFrame CQlxRxFrame::Get() const {
    for (;;) {
        const uint64_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            // The four words by name: a loop costs as much again as the loads.
            const uint64_t words[kWords] = {
                m_words[0].load(std::memory_order_acquire), m_words[1].load(std::memory_order_acquire),
                m_words[2].load(std::memory_order_acquire), m_words[3].load(std::memory_order_acquire)};
            if (m_sequence.load(std::memory_order_relaxed) == before) {
                QlxFrame f;
                std::memcpy(f.data(), words, sizeof words);
                return f;
            }
        }
        std::this_thread::yield();  // a writer is between its words
    }
}

uint8_t CQlxRxFrame::operator[](std::size_t i) const {
    return i < QLX_FRAME_SIZE ? Get()[i] : 0;
}

void CQlxRxFrame::Store(const QlxFrame& f) {
    uint64_t words[kWords];
    std::memcpy(words, f.data(), sizeof words);
    uint64_t at = m_sequence.load(std::memory_order_relaxed);
    for (;;) {
        if ((at & 1) == 0 &&
            m_sequence.compare_exchange_weak(at, at + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        if (at & 1) {
            std::this_thread::yield();  // the other writer is between its words
            at = m_sequence.load(std::memory_order_relaxed);
        }
    }
    m_words[0].store(words[0], std::memory_order_release);
    m_words[1].store(words[1], std::memory_order_release);
    m_words[2].store(words[2], std::memory_order_release);
    m_words[3].store(words[3], std::memory_order_release);
    m_sequence.store(at + 2, std::memory_order_release);
}

void CQlxRxFrame::Clear() {
    Store(QlxFrame{});
}
