#include "zulock.h"

#include "zustate.h"

ZU_IDENT("zulock.cpp", "1.1", "2026-12-27");

ZuCriticalSection::ZuCriticalSection(bool off) : noLock(off ? 1 : 0) {
    if (!off) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        initialised = 1;
    }
}

ZuCriticalSection::~ZuCriticalSection() {
    if (initialised) {
        pthread_mutex_destroy(&mutex);
        initialised = 0;
    }
}

void setSingleThreaded() { zuThreadListLock().noLock = 1; }
