// Process-wide objects that exist before the first ODBC call reaches a library, built in a
// fixed order and never destroyed by static destruction: on Linux an unload cannot be told
// from process exit, and another thread may still be inside a lock when the exit handlers
// run. What must be released (bound libraries, thread records) is released by the
// library's detach work through zuReleaseProcessState.
#pragma once

#include "zuarray.h"
#include "zulock.h"

class ZuError;

// The cloud driver's connection-module lock: alive from construction on.
struct ZuGuardedLock {
    int alive = 1;
    ZuCriticalSection lock;
};

ZuGuardedLock& initGuardedLock();
// The calling thread's Java environment pointer.
void setThreadJniEnv(void* env);
void* getThreadJniEnv();
ZuError* zuStaticOutOfMemoryError();
ZuError* zuStaticNullError();
ZuCriticalSection& zuProfileLock();
ZuCriticalSection& zuThreadListLock();
ZuCriticalSection& zuCallMapperCacheLock();
ZuArray& zuCallMapperCache();
ZuCriticalSection& zuVendorPrefixLock();
ZuCriticalSection& zuEnlistmentLock();
ZuCriticalSection& zuEnvironmentLock();
ZuCriticalSection& zuPoolLock();

// Attach: the thread-record list with the attaching thread's record. 1 when it cannot be made.
int zuAttachProcessState();
// Detach: empties the call-mapper cache (releasing its libraries), unbinds the installer
// (whose one binding the profiles own, zuprofile.h) and frees the thread records. Safe to call more than once.
void zuReleaseProcessState();
