/*
 * Runs one task on the calling thread and the workers together. Run publishes the task and a new
 * run number under the lock and wakes the workers; each works unlocked, and the last one done
 * wakes Run. Runs must not overlap, because they share the task pointer, busy count and failure
 * flag.
 */
#include "file/ZOLT_WorkerPool.h"

#include <algorithm>

CZOLT_WorkerPool::CZOLT_WorkerPool(unsigned nWanted) {
    if (nWanted == 0) nWanted = std::max(1u, std::thread::hardware_concurrency());
    // Index 0 belongs to the calling thread: nWanted 4 starts workers 1, 2 and 3.
    for (unsigned t = 1; t < nWanted; ++t) {
        try {
            m_Workers.emplace_back([this, t] { Work(t); });
        } catch (...) {
            break;  // fewer threads than wished: the work is only slower
        }
    }
}

CZOLT_WorkerPool::~CZOLT_WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStop = true;
    }
    m_Wake.notify_all();
    for (std::thread& th : m_Workers) th.join();
}

bool CZOLT_WorkerPool::Call(const std::function<void(unsigned)>& task, unsigned nIndex) {
    try {
        task(nIndex);
        return true;
    } catch (...) {
        return false;
    }
}

bool CZOLT_WorkerPool::Run(const std::function<void(unsigned)>& task) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_pTask = &task;
        m_nBusy = unsigned(m_Workers.size());
        m_bFailed = false;
        ++m_nRun;
    }
    m_Wake.notify_all();
    const bool bOwn = Call(task, 0);
    std::unique_lock<std::mutex> lock(m_Lock);
    // Waits even if the own call failed, since workers still use the caller's task by reference.
    m_Done.wait(lock, [this] { return m_nBusy == 0; });
    m_pTask = nullptr;
    return bOwn && !m_bFailed;
}

void CZOLT_WorkerPool::Work(unsigned nIndex) {
    uint64_t nSeen = 0;
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        // Comparing run numbers catches a run published before this thread first waited: m_nRun 1
        // against nSeen 0.
        m_Wake.wait(lock, [&] { return m_bStop || m_nRun != nSeen; });
        if (m_bStop) return;
        nSeen = m_nRun;
        const std::function<void(unsigned)>& task = *m_pTask;
        lock.unlock();
        const bool bOk = Call(task, nIndex);
        lock.lock();
        if (!bOk) m_bFailed = true;
        if (--m_nBusy == 0) m_Done.notify_one();
    }
}
