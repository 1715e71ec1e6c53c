#include "zuthread.h"

#include "zuerror.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <semaphore.h>
#include <unistd.h>

ZU_IDENT("zuthread.cpp", "1.1", "2026-12-27");

namespace {
void waitSemaphore(sem_t* semaphore) {
    while (sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

struct PlainStart {
    void (*routine)(void*);
    void* argument;
};

void* runPlain(void* start) {
    PlainStart copy = *static_cast<PlainStart*>(start);
    zuFree(start);
    copy.routine(copy.argument);
    return nullptr;
}
} // namespace

int ZuThread::start(Routine routine, void* argument) {
    if (started) {
        return 1;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, routine, argument) != 0) {
        return 1;
    }
    pthread_detach(thread);
    handle = thread;
    started = 1;
    stopFlag = 0;
    return 0;
}

// What the worker thread and a caller still touch after a request was handed over: the
// hand-over itself, the result and the lock of the round trip. The worker, its thread and
// each caller in flight hold a reference; the last one to let go frees it, so a request
// that is still running when its worker is destroyed posts into memory that is still there.
struct ZuWorker::Channel : ZuObject {
    std::atomic<int> references{1};
    ZuCriticalSection callLock;
    sem_t request;
    sem_t done;
    sem_t left;
    // Guards owner, pending and answer between the thread and the destructor.
    std::mutex guard;
    ZuWorker* owner = nullptr; // null once the worker is gone
    bool pending = false; // a caller's request waits to be taken
    std::atomic<bool> stop{false};
    std::uint32_t answer = 0;

    Channel() {
        sem_init(&request, 0, 0);
        sem_init(&done, 0, 0);
        sem_init(&left, 0, 0);
    }
    ~Channel() override {
        sem_destroy(&request);
        sem_destroy(&done);
        sem_destroy(&left);
    }
    void retain() { references.fetch_add(1, std::memory_order_relaxed); }
    static void release(Channel* channel) {
        if (channel && channel->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete channel;
        }
    }
};

namespace {
// The lock of a worker whose channel could not be made: it never starts, so nothing is
// ever serialised on it.
ZuCriticalSection& inertLock() {
    static ZuCriticalSection inert(true);
    return inert;
}
} // namespace

ZuWorker::ZuWorker() : channel(new Channel), lock(channel ? channel->callLock : inertLock()) {
    if (channel) {
        channel->owner = this;
    }
}

ZuWorker::~ZuWorker() {
    if (!channel) {
        return;
    }
    if (started) {
        stopFlag = 1;
        channel->stop = true;
        sem_post(&channel->request);
        // Destroyed from inside its own request, the thread cannot leave before this returns.
        if (!isCallingThread()) {
            timespec deadline;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += stopWaitMilliseconds / 1000;
            deadline.tv_nsec += long(stopWaitMilliseconds % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            while (sem_clockwait(&channel->left, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
            }
        }
    }
    {
        std::lock_guard<std::mutex> held(channel->guard);
        channel->owner = nullptr;
    }
    Channel::release(channel);
}

void* ZuWorker::threadMain(void* argument) {
    auto* channel = static_cast<Channel*>(argument);
    {
        std::lock_guard<std::mutex> held(channel->guard);
        if (channel->owner) {
            channel->owner->threadId = gettid();
        }
    }
    for (;;) {
        waitSemaphore(&channel->request);
        ZuWorker* worker;
        {
            std::lock_guard<std::mutex> held(channel->guard);
            if (!channel->pending) {
                if (channel->stop) {
                    break;
                }
                continue;
            }
            channel->pending = false;
            worker = channel->owner;
        }
        std::uint32_t answer = worker ? worker->runRequest() : std::uint32_t(-1);
        {
            std::lock_guard<std::mutex> held(channel->guard);
            if (channel->owner) {
                channel->owner->result = answer;
            }
            channel->answer = answer;
        }
        sem_post(&channel->done);
    }
    sem_post(&channel->left);
    Channel::release(channel);
    return nullptr;
}

int ZuWorker::start() {
    if (state == Ended) {
        return 1;
    }
    if (state == Running || state == Stopping) {
        state = Running;
        return 0;
    }
    if (!channel) {
        return 1;
    }
    channel->retain(); // the thread's reference
    if (ZuThread::start(&ZuWorker::threadMain, channel)) {
        Channel::release(channel);
        return 1;
    }
    state = Running;
    return 0;
}

std::int32_t ZuWorker::call(std::uint32_t code, std::uint32_t count, ...) {
    if (count > MaxWords || !channel) {
        return -1;
    }
    // Nothing below touches the worker after the hand-over, only the channel.
    Channel* held = channel;
    held->retain();
    std::uint32_t answer;
    {
        ZuLock roundTrip(held->callLock);
        va_list args;
        va_start(args, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            words[i] = va_arg(args, std::uint32_t);
        }
        va_end(args);
        result = 0;
        requestCode = code;
        {
            std::lock_guard<std::mutex> guard(held->guard);
            held->pending = true;
        }
        sem_post(&held->request);
        waitSemaphore(&held->done);
        std::lock_guard<std::mutex> guard(held->guard);
        answer = held->answer;
    }
    Channel::release(held);
    return static_cast<std::int32_t>(answer);
}

void ZuWorker::requestStop() {
    ZuLock held(lock);
    if (state == Running || state == Stopping) {
        state = Stopping;
    }
}

std::intptr_t startThread(void (*routine)(void*), void* argument, std::intptr_t* handleOut) {
    std::intptr_t handle = -1;
    auto* start = static_cast<PlainStart*>(zuMalloc(sizeof(PlainStart)));
    if (start) {
        *start = PlainStart{routine, argument};
        pthread_t thread;
        int rc = pthread_create(&thread, nullptr, &runPlain, start);
        if (rc == 0) {
            pthread_detach(thread);
            handle = static_cast<std::intptr_t>(thread);
        } else {
            errno = rc;
            zuFree(start);
        }
    } else {
        errno = ENOMEM;
    }
    if (handleOut) {
        *handleOut = handle;
    }
    return handle;
}

void endThread() { pthread_exit(nullptr); }

int reportThreadStartFailure(std::intptr_t handle) {
    if (handle != -1) {
        return 0;
    }
    int error = errno;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", error);
    char16_t text[ZuMessageBufferUnits];
    loadMessageText(text, 2812);
    ZuError* record = postMessageError(2810)->setSqlState(ZuSqlStateIndex::SHY000);
    if (!text[0]) {
        record->addParamA(digits);
        return 1;
    }
    // The message's numeric placeholder takes errno.
    char16_t filled[ZuMessageBufferUnits];
    std::size_t out = 0;
    bool substituted = false;
    for (std::size_t i = 0; text[i] && out + 16 < ZuMessageBufferUnits; ++i) {
        if (!substituted && text[i] == u'%' && text[i + 1] == u'd' && text[i + 2] == u'1') {
            for (const char* d = digits; *d; ++d) {
                filled[out++] = static_cast<char16_t>(*d);
            }
            i += 2;
            substituted = true;
        } else {
            filled[out++] = text[i];
        }
    }
    filled[out] = 0;
    record->addParam(filled);
    return 1;
}

void sleepMilliseconds(std::uint16_t ms) {
    if (ms == 0) {
        return;
    }
    timespec delay{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}
