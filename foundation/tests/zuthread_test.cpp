#include "zutesthelp.h"
#include "zuthread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <semaphore.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct SumWorker : ZuWorker {
    std::uint32_t runRequest() override {
        ++runs;
        ranOn = gettid();
        std::uint32_t sum = requestCode * 1000;
        for (std::uint32_t i = 0; i < 4; ++i) {
            sum += words[i];
        }
        return sum;
    }
    std::atomic<int> runs{0};
    pid_t ranOn = 0;
};

TEST(ZuWorkerTest, RoundTripRunsOnTheWorkerThread) {
    SumWorker worker;
    EXPECT_EQ(worker.state, ZuWorker::New);
    ASSERT_EQ(worker.start(), 0);
    EXPECT_EQ(worker.state, ZuWorker::Running);
    EXPECT_EQ(worker.call(3, 4, 1u, 2u, 3u, 4u), 3010);
    EXPECT_EQ(worker.call(0, 2, 5u, 6u), 5 + 6 + 3 + 4); // words past the count keep the last call's
    EXPECT_NE(worker.ranOn, gettid());
    EXPECT_EQ(worker.ranOn, worker.threadId);
    EXPECT_FALSE(worker.isCallingThread());
    EXPECT_EQ(worker.runs, 2);
}

TEST(ZuWorkerTest, TooManyWordsAreRefusedWithoutRunning) {
    SumWorker worker;
    ASSERT_EQ(worker.start(), 0);
    EXPECT_EQ(worker.call(1, 33), -1);
    EXPECT_EQ(worker.runs, 0);
}

TEST(ZuWorkerTest, StartStopAndRestartUseOneThread) {
    SumWorker worker;
    ASSERT_EQ(worker.start(), 0);
    pthread_t first = worker.handle;
    EXPECT_EQ(worker.start(), 0);
    EXPECT_TRUE(pthread_equal(worker.handle, first));
    worker.requestStop();
    EXPECT_EQ(worker.state, ZuWorker::Stopping);
    EXPECT_EQ(worker.start(), 0);
    EXPECT_EQ(worker.state, ZuWorker::Running);
    EXPECT_TRUE(pthread_equal(worker.handle, first));
    EXPECT_EQ(worker.call(1, 0), 1000);

    SumWorker fresh;
    fresh.requestStop(); // a new worker is left alone
    EXPECT_EQ(fresh.state, ZuWorker::New);
    fresh.state = ZuWorker::Ended;
    EXPECT_EQ(fresh.start(), 1);
}

// Outlives the workers of the tests below, so a request may wait on it after its worker is
// gone.
struct Gate {
    Gate() {
        sem_init(&entered, 0, 0);
        sem_init(&open, 0, 0);
    }
    ~Gate() {
        sem_destroy(&entered);
        sem_destroy(&open);
    }
    sem_t entered;
    sem_t open;
};

struct GatedWorker : ZuWorker {
    explicit GatedWorker(Gate& g) : gate(g) {}
    std::uint32_t runRequest() override {
        // Read what the request needs first: the worker may be destroyed while it waits.
        std::uint32_t code = requestCode;
        Gate& g = gate;
        sem_post(&g.entered);
        while (sem_wait(&g.open) != 0) {
        }
        return code + 100;
    }
    Gate& gate;
};

TEST(ZuWorkerTest, ARequestThatOutlivesTheDestructorsWaitTouchesNothingFreed) {
    Gate gate;
    auto* worker = new GatedWorker(gate);
    ASSERT_NE(worker, nullptr);
    worker->stopWaitMilliseconds = 20;
    ASSERT_EQ(worker->start(), 0);
    std::int32_t answer = 0;
    std::thread caller([&answer, worker] { answer = worker->call(7, 0); });
    while (sem_wait(&gate.entered) != 0) {
    }
    auto t0 = std::chrono::steady_clock::now();
    delete worker; // the request is still running: the wait gives up
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    sem_post(&gate.open);
    caller.join();
    EXPECT_EQ(answer, 107);
}

TEST(ZuWorkerTest, AWorkerDestroyedInsideItsOwnRequestEndsAtOnce) {
    struct SelfEnding : ZuWorker {
        std::uint32_t runRequest() override {
            std::uint32_t code = requestCode;
            delete this;
            return code * 3;
        }
    };
    auto* worker = new SelfEnding;
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->start(), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(worker->call(3, 0), 9);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)); // it does not wait for itself
}

class ThreadHelpers : public CurrentListTest {};

TEST_F(ThreadHelpers, StartThreadRunsTheRoutine) {
    static std::atomic<int> ran{0};
    std::intptr_t out = 0;
    static int seven = 7;
    std::intptr_t handle = startThread([](void* arg) { ran = *static_cast<int*>(arg); }, &seven, &out);
    EXPECT_NE(handle, -1);
    EXPECT_EQ(out, handle);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         ran == 0 && std::chrono::steady_clock::now() < end;) {
        sleepMilliseconds(5);
    }
    EXPECT_EQ(ran, 7);
    EXPECT_EQ(reportThreadStartFailure(handle), 0);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ThreadHelpers, StartFailureIsReportedWithErrno) {
    errno = EAGAIN;
    EXPECT_EQ(reportThreadStartFailure(-1), 1);
    ASSERT_EQ(list.count, 1u);
    ZuError* record = list.at(0);
    EXPECT_EQ(record->messageNumber, 2810);
    EXPECT_EQ(std::u16string(record->sqlState), u"HY000");
    EXPECT_EQ(record->sqlStateIndex, 60);
    ASSERT_EQ(record->paramCount(), 1u);
    EXPECT_EQ(std::u16string(record->param(0)), u"11");
}

TEST(SleepTest, ZeroReturnsAtOnceAndOtherwiseSleeps) {
    // A loaded machine may take the processor away during any one call; a zero that sleeps
    // sleeps in every one, so the shortest of a few tells.
    auto shortest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        sleepMilliseconds(0);
        shortest = std::min(shortest, std::chrono::steady_clock::now() - t0);
    }
    auto t1 = std::chrono::steady_clock::now();
    sleepMilliseconds(30);
    auto t2 = std::chrono::steady_clock::now();
    EXPECT_LT(shortest, std::chrono::milliseconds(5));
    EXPECT_GE(t2 - t1, std::chrono::milliseconds(30));
}

} // namespace
