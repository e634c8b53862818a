// Parameter writes handed from the screens (and the port swap) to the link:
// the write in hand and the small queue behind it, under the device's
// record lock.
#include <algorithm>

#include "core/trace.h"
#include "device/ztdevice.h"

bool CZTDevice::QueueParamWrite(const ParamRecord& record) {
    std::lock_guard guard(m_ParamLock);
    if (m_bSetParamReq.load(std::memory_order_acquire) == 0 && m_nWriteQueued == 0) {
        m_PendingWrite = record;
        m_bSetParamReq.store(1, std::memory_order_release);
        return true;
    }
    if (m_nWriteQueued >= PARAM_WRITE_QUEUE_SIZE) {
        TraceInst("[SET_PARAM][QUEUE_FULL][INDEX=%u][QID=%u]", m_nInstance, static_cast<unsigned>(record.INDEX),
                  static_cast<unsigned>(record.QID));
        return false;
    }
    m_WriteQueue[m_nWriteQueued++] = record;
    // A write that waited while the request had been cleared by another way
    // (a test, a reset) still goes: the request is raised for it.
    if (m_bSetParamReq.load(std::memory_order_acquire) == 0) {
        m_PendingWrite = m_WriteQueue[0];
        std::move(m_WriteQueue + 1, m_WriteQueue + m_nWriteQueued, m_WriteQueue);
        --m_nWriteQueued;
        m_bSetParamReq.store(1, std::memory_order_release);
    }
    return true;
}

ParamRecord CZTDevice::PendingWrite() const {
    std::lock_guard guard(m_ParamLock);
    return m_PendingWrite;
}

void CZTDevice::FinishParamWrite() {
    std::lock_guard guard(m_ParamLock);
    if (m_nWriteQueued == 0) {
        m_bSetParamReq.store(0, std::memory_order_release);
        return;
    }
    m_PendingWrite = m_WriteQueue[0];
    std::move(m_WriteQueue + 1, m_WriteQueue + m_nWriteQueued, m_WriteQueue);
    --m_nWriteQueued;
    m_bSetParamReq.store(1, std::memory_order_release);
}

void CZTDevice::DropParamWrites() {
    std::lock_guard guard(m_ParamLock);
    m_nWriteQueued = 0;
    m_bSetParamReq.store(0, std::memory_order_release);
}

int CZTDevice::QueuedParamWrites() const {
    std::lock_guard guard(m_ParamLock);
    return m_nWriteQueued;
}
