#pragma once
// A fixed set of worker threads, made once and reused for every batch of a long job (convert's
// blocks, check's sectors). Making a thread can fail (the system's limit, no memory): the pool
// then runs with the threads it has, down to the calling thread alone. No exception leaves a
// worker: a task that throws is caught there and Run reports it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CZOLT_WorkerPool {
public:
    // nWanted: the threads to run on, the calling one included; 0 for one a core.
    explicit CZOLT_WorkerPool(unsigned nWanted = 0);
    ~CZOLT_WorkerPool();
    CZOLT_WorkerPool(const CZOLT_WorkerPool&) = delete;
    CZOLT_WorkerPool& operator=(const CZOLT_WorkerPool&) = delete;

    // Threads that take part in a Run, the calling one included (at least 1).
    unsigned Size() const { return unsigned(m_Workers.size()) + 1; }
    // Calls task(t) once for every t < Size(), t 0 on the calling thread, and returns when every
    // call has returned; task reaches nothing of the pool after that. False when a call threw.
    [[nodiscard]] bool Run(const std::function<void(unsigned)>& task);

private:
    void Work(unsigned nIndex);
    static bool Call(const std::function<void(unsigned)>& task, unsigned nIndex);

    std::mutex m_Lock;
    std::condition_variable m_Wake;     // a new run, or the end
    std::condition_variable m_Done;     // the last worker finished its part
    const std::function<void(unsigned)>* m_pTask = nullptr;
    uint64_t m_nRun = 0;                // counts runs, so a worker takes each once
    unsigned m_nBusy = 0;               // workers still in the current run
    bool m_bFailed = false;
    bool m_bStop = false;
    std::vector<std::thread> m_Workers;
};
