// The names under which a test-only driver library exports the foundation's allocation-failure
// hook (allochook.cpp): a test looks them up with dlsym in the library it loaded.
#pragma once

// ZuTestFailAllocationAfter(n, count): the (n+1)th allocation on this thread from now and the
// count-1 after it fail. ZuTestStopFailingAllocations(): none fails any more.
// ZuTestAllocationsSeen(): allocations attempted on this thread since the first call.

using ZuFailAllocationAfterFn = void (*)(long, long);
using ZuStopFailingAllocationsFn = void (*)();
using ZuAllocationsSeenFn = long (*)();
