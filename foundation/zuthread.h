// Thread helpers: a worker thread that runs numbered requests for its owner, plain thread
// start and end, and a millisecond sleep.
#pragma once

#include "zulock.h"

#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

class ZuThread : public ZuObject {
public:
    using Routine = void* (*)(void* argument);
    // 1 when already started or when the thread cannot be made. Threads run detached:
    // nothing ever joins them, so no exit path can block on one.
    int start(Routine routine, void* argument);
    bool isCallingThread() const { return started && pthread_equal(handle, pthread_self()); }

    pthread_t handle{};
    pid_t threadId = 0;
    int started = 0;
    int stopFlag = 0;
};

class ZuWorker : public ZuThread {
public:
    static constexpr std::uint32_t MaxWords = 32;
    enum State : std::uint32_t { New = 0, Running = 1, Stopping = 2, Ended = 3 };

    ZuWorker();
    // Stops the thread and waits, at most stopWaitMilliseconds, until it has left. A thread
    // still inside a request then (or the worker destroyed from inside its own request)
    // finishes that request without touching the worker again: what it and a waiting caller
    // still use is shared with them, not owned by the worker alone. The request itself must
    // not use the destroyed worker once it has read its code and words.
    ~ZuWorker() override;

    // Runs one request on the worker thread; the owner reads code and words.
    virtual std::uint32_t runRequest() = 0;

    int start();
    // Hands a request over and waits for its result; more than 32 words gives -1 at once, and
    // so does a request the thread could no longer run because the worker was destroyed.
    std::int32_t call(std::uint32_t requestCode, std::uint32_t count, ...);
    void requestStop();

    std::uint32_t words[MaxWords] = {};
    std::uint32_t requestCode = 0;
    std::uint32_t result = 0;
    std::uint32_t state = New;
    std::uint32_t stopWaitMilliseconds = 5000;

private:
    struct Channel;
    Channel* channel;

public:
    // Serialises the round trips of call; it lives as long as its last user.
    ZuCriticalSection& lock;

private:
    static void* threadMain(void* channel);
};

// Starts a detached thread; the handle (-1 on failure) is also stored through handleOut.
std::intptr_t startThread(void (*routine)(void*), void* argument, std::intptr_t* handleOut);
// Ends the calling thread; does not return.
[[noreturn]] void endThread();
// For -1: posts 2810 ("HY000") with the errno text and returns 1; for any other handle 0.
int reportThreadStartFailure(std::intptr_t handle);
void sleepMilliseconds(std::uint16_t ms);
