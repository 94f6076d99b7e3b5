// The worker pool: every index of every run called once, Run back only when all are done, a
// throwing task reported without leaving its thread, and the pool usable after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "file/ZOLT_WorkerPool.h"

namespace {

TEST(WorkerPool, EveryIndexOnceARunAndAllDoneOnReturn) {
    for (const unsigned nWanted : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(nWanted);
        CZOLT_WorkerPool pool(nWanted);
        ASSERT_EQ(pool.Size(), nWanted);
        std::vector<std::atomic<int>> calls(nWanted);
        for (int nRun = 1; nRun <= 300; ++nRun) {
            ASSERT_TRUE(pool.Run([&](unsigned t) {
                if (nRun % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2 * t));
                calls[t].fetch_add(1);
            }));
            for (unsigned t = 0; t < nWanted; ++t) ASSERT_EQ(calls[t].load(), nRun) << "index " << t;
        }
    }
}

TEST(WorkerPool, ThrowingTaskIsReportedAndThePoolGoesOn) {
    CZOLT_WorkerPool pool(3);
    for (const unsigned nThrower : {0u, 1u, 2u}) {
        std::atomic<int> nCalls{0};
        EXPECT_FALSE(pool.Run([&](unsigned t) {
            ++nCalls;
            if (t == nThrower) throw std::runtime_error("task failed");
        })) << "thrower " << nThrower;
        EXPECT_EQ(nCalls.load(), 3);
        EXPECT_TRUE(pool.Run([](unsigned) {}));
    }
}

TEST(WorkerPool, ZeroMeansOneACore) {
    CZOLT_WorkerPool pool(0);
    EXPECT_EQ(pool.Size(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
