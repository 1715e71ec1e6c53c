#include "zuthread.h"

#include "zuerror.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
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

ZuWorker::ZuWorker() {
    sem_init(&requestSemaphore, 0, 0);
    sem_init(&doneSemaphore, 0, 0);
    sem_init(&exitedSemaphore, 0, 0);
}

ZuWorker::~ZuWorker() {
    if (started) {
        stopFlag = 1;
        sem_post(&requestSemaphore);
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 5;
        while (sem_timedwait(&exitedSemaphore, &deadline) != 0 && errno == EINTR) {
        }
    }
    sem_destroy(&requestSemaphore);
    sem_destroy(&doneSemaphore);
    sem_destroy(&exitedSemaphore);
}

void* ZuWorker::threadMain(void* argument) {
    auto* worker = static_cast<ZuWorker*>(argument);
    worker->threadId = gettid();
    for (;;) {
        waitSemaphore(&worker->requestSemaphore);
        if (worker->stopFlag) {
            sem_post(&worker->exitedSemaphore);
            return nullptr;
        }
        worker->result = worker->runRequest();
        sem_post(&worker->doneSemaphore);
    }
}

int ZuWorker::start() {
    if (state == Ended) {
        return 1;
    }
    if (state == Running || state == Stopping) {
        state = Running;
        return 0;
    }
    if (ZuThread::start(&ZuWorker::threadMain, this)) {
        return 1;
    }
    state = Running;
    return 0;
}

std::int32_t ZuWorker::call(std::uint32_t code, std::uint32_t count, ...) {
    if (count > MaxWords) {
        return -1;
    }
    std::uint32_t answer;
    {
        ZuLock held(lock);
        va_list args;
        va_start(args, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            words[i] = va_arg(args, std::uint32_t);
        }
        va_end(args);
        result = 0;
        requestCode = code;
        sem_post(&requestSemaphore);
        waitSemaphore(&doneSemaphore);
        answer = result;
    }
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
