// For a test that steps the panel on its own clock: whether, between two
// steps, it has to wait for the reply to the panel's last frame of one kind
// (QlxFrame or BelIoFrame). It waits while that frame is out and its reply
// has not reached the link, unless the bus has said that no reply to it goes
// out on time: none at all (a silent peer, a dropped reply, a frame it could
// not read) or one a fault made late, which the link is to see missing or
// late. A reply the link has had once is not waited for again, though the
// link may have taken it and left the frame pending.
#pragma once

#include <cstddef>

#include "sim/simbus.h"

namespace simtest {

class ReplyWait {
public:
    ReplyWait(const sim::CSimBus& bus, bool belIo) : m_bus(bus), m_belIo(belIo) {}

    // sent: the frames of this kind the panel sent in all; pending: its
    // last one is out; arrived: a reply or a receive error has come since.
    bool Waiting(std::size_t sent, bool pending, bool arrived) {
        if (!pending || m_had == sent)
            return false;
        if (arrived) {
            m_had = sent;
            return false;
        }
        const sim::CSimBus::Answer answer = m_bus.AnswerTo(m_belIo, sent);
        return answer == sim::CSimBus::Answer::NotTaken || answer == sim::CSimBus::Answer::OnTime;
    }

private:
    const sim::CSimBus& m_bus;
    bool m_belIo;
    std::size_t m_had = 0;  // the last frame whose reply the link had
};

}  // namespace simtest
