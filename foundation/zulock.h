// The lock object of the libraries: a recursive mutex (a thread may re-enter a lock it
// holds, as the framework does when one entry point calls another) with the switch that
// turns a lock off for single-threaded use.
#pragma once

#include "zuobject.h"

#include <pthread.h>

class ZuCriticalSection : public ZuObject {
public:
    ZuCriticalSection() : ZuCriticalSection(false) {}
    // A lock built with noLock set is never initialised and never taken.
    explicit ZuCriticalSection(bool noLock);
    ~ZuCriticalSection() override;

    void enter() {
        if (!noLock) {
            pthread_mutex_lock(&mutex);
        }
    }
    void leave() {
        if (!noLock) {
            pthread_mutex_unlock(&mutex);
        }
    }
    bool tryEnter() { return noLock || pthread_mutex_trylock(&mutex) == 0; }

    pthread_mutex_t mutex;
    int initialised = 0;
    int noLock = 0;
};

// Holds a lock for a scope, so that early returns always leave it.
class ZuLock {
public:
    explicit ZuLock(ZuCriticalSection& section) : held(section) { held.enter(); }
    ~ZuLock() { held.leave(); }
    ZuLock(const ZuLock&) = delete;
    ZuLock& operator=(const ZuLock&) = delete;

private:
    ZuCriticalSection& held;
};

// Holds a lock that may be absent (null: nothing to hold) for a scope.
class ZuLockIfAny {
public:
    explicit ZuLockIfAny(ZuCriticalSection* section) : held(section) {
        if (held) {
            held->enter();
        }
    }
    ~ZuLockIfAny() {
        if (held) {
            held->leave();
        }
    }
    ZuLockIfAny(const ZuLockIfAny&) = delete;
    ZuLockIfAny& operator=(const ZuLockIfAny&) = delete;

private:
    ZuCriticalSection* held;
};

// Switches the per-thread list lock off for the rest of the process. The profile lock, the
// call-mapper cache lock and the framework's locks stay in force.
void setSingleThreaded();
