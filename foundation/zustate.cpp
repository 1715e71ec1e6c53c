#include "zustate.h"

#include "zuerror.h"
#include "zuprofile.h"

#include <new>

ZU_IDENT("zustate.cpp", "1.1", "2026-12-27");

namespace {

// Members in the order the objects are built.
struct ProcessState {
    ZuGuardedLock guardedLock;
    ZuError outOfMemoryRecord{ZuError::StaticKind::OutOfMemory};
    ZuError nullRecord{ZuError::StaticKind::Null};
    ZuCriticalSection profileLock;
    ZuCriticalSection threadListLock;
    ZuCriticalSection callMapperCacheLock;
    ZuArray callMapperCache;
    ZuCriticalSection vendorPrefixLock;
    ZuCriticalSection enlistmentLock;
    ZuCriticalSection environmentLock;
    ZuCriticalSection poolLock;

    ProcessState() { callMapperCache.flags = ZuArray::OwnsElements; }
};

alignas(ProcessState) unsigned char stateStorage[sizeof(ProcessState)];

ProcessState& state() {
    // Built once, on first use or at load, and deliberately never destroyed.
    static ProcessState* built = new (stateStorage) ProcessState;
    return *built;
}

thread_local void* threadJniEnv = nullptr;

[[gnu::constructor]] void buildAtLoad() { state(); }

} // namespace

ZuGuardedLock& initGuardedLock() { return state().guardedLock; }
void setThreadJniEnv(void* env) { threadJniEnv = env; }
void* getThreadJniEnv() { return threadJniEnv; }
ZuError* zuStaticOutOfMemoryError() { return &state().outOfMemoryRecord; }
ZuError* zuStaticNullError() { return &state().nullRecord; }
ZuCriticalSection& zuProfileLock() { return state().profileLock; }
ZuCriticalSection& zuThreadListLock() { return state().threadListLock; }
ZuCriticalSection& zuCallMapperCacheLock() { return state().callMapperCacheLock; }
ZuArray& zuCallMapperCache() { return state().callMapperCache; }
ZuCriticalSection& zuVendorPrefixLock() { return state().vendorPrefixLock; }
ZuCriticalSection& zuEnlistmentLock() { return state().enlistmentLock; }
ZuCriticalSection& zuEnvironmentLock() { return state().environmentLock; }
ZuCriticalSection& zuPoolLock() { return state().poolLock; }

int zuAttachProcessState() { return createThreadInfoList(); }

void zuReleaseProcessState() {
    ProcessState& s = state();
    {
        ZuLock lock(s.callMapperCacheLock);
        s.callMapperCache.deleteAll();
        s.callMapperCache.resize(0);
    }
    unbindOdbcInstaller();
    freeThreadInfoList();
}
