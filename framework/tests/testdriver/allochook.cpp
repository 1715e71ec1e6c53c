// The foundation's allocation-failure hook exported from a test-only driver library, so that a
// test which loads the library with dlopen reaches the library's own copy of the hook (its
// objects are built with hidden visibility). The hook counts per thread: call these on the
// thread that makes the ODBC calls.
#include "allochook.h"

#include "zuobject.h"

#define ALLOC_HOOK_API extern "C" __attribute__((visibility("default")))

ALLOC_HOOK_API void ZuTestFailAllocationAfter(long n, long count) { zutest::zuFailAllocationAfter(n, count); }
ALLOC_HOOK_API void ZuTestStopFailingAllocations() { zutest::zuStopFailingAllocations(); }
ALLOC_HOOK_API long ZuTestAllocationsSeen() { return zutest::zuAllocationsSeen(); }
