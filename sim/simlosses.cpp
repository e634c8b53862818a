/*
 * Steps a state machine from the caller's loop: one call looks once at the time and the bus's
 * record, changes phase at most once and returns a line if there is something to report.
 * StartWatching lists the peers still to be polled, and Watch strikes them off over as many calls
 * as it takes. Both empty the bus's record, so a frame counts for one look only.
 */
#include "sim/simlosses.h"

#include <cstdio>

namespace sim {

std::string CSimBackplaneLosses::Step(Seconds now) {
    // The first loss comes this long after the panel was up.
    constexpr Seconds kFirstLossAfterUp{10};
    char line[128] = {};
    switch (m_phase) {
    case Phase::Starting:
        if (!m_watchStarted) {
            StartWatching();
            m_watchStarted = true;
        } else if (Watch()) {
            m_nextLoss = now + kFirstLossAfterUp;
            m_phase = Phase::Waiting;
            std::snprintf(line, sizeof line, "installation up after %.1f s", now.count());
        }
        break;
    case Phase::Waiting:
        m_bus.ClearRecorded();  // only what comes after a loss is looked at
        if (now < m_nextLoss)
            break;
        m_lossAt = now;
        // Counted from loss to loss: with a period of 60 s and 12 s of silence, a loss at 100 s
        // ends at 112 s and the next is due at 160 s.
        m_nextLoss = now + m_period;
        ++m_losses;
        m_units.SetSilent(0, true);
        m_phase = Phase::Silent;
        std::snprintf(line, sizeof line, "backplane loss %d at %.1f s: silent for %.0f s", m_losses, now.count(),
                      m_silence.count());
        break;
    case Phase::Silent:
        m_bus.ClearRecorded();
        if (now < m_lossAt + m_silence)
            break;
        m_units.SetSilent(0, false);
        // Polls sent into the silence were recorded too; starting afresh makes only later ones
        // count.
        StartWatching();
        m_phase = Phase::Watching;
        break;
    case Phase::Watching: {
        const Seconds since = now - m_lossAt - m_silence;
        if (Watch()) {
            ++m_recoveries;
            m_phase = Phase::Waiting;
            std::snprintf(line, sizeof line, "backplane loss %d: back after %.1f s", m_losses, since.count());
        } else if (now >= m_nextLoss) {
            // m_nextLoss has already passed, so the next Step begins another loss at once.
            m_phase = Phase::Waiting;
            std::snprintf(line, sizeof line, "backplane loss %d: NOT back after %.1f s (%zu devices not polled)",
                          m_losses, since.count(), m_notPolled.size());
        }
        break;
    }
    }
    return line;
}

void CSimBackplaneLosses::StartWatching() {
    m_bus.ClearRecorded();
    m_notPolled.clear();
    m_script.ForEach([this](const SimDevice& d) { m_notPolled.insert({d.pid, d.unit}); });
    m_notPolled.insert({PID_BACKPLANE, 0});
    m_belIoSeen = false;
}

bool CSimBackplaneLosses::Watch() {
    for (const RecordedFrame& f : m_bus.TakeRecorded()) {
        if (f.belIo)
            m_belIoSeen = true;
        else if (f.Cmd() == CMD_BUMP)
            m_notPolled.erase({f.Dst(), f.Unit()});
    }
    return m_belIoSeen && m_notPolled.empty();
}

}  // namespace sim
