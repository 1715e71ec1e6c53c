// A library holding the foundation, for the load, unload and exit tests.
#include "zuerror.h"
#include "zustate.h"
#include "zuthread.h"

namespace {
struct Idle : ZuWorker {
    std::uint32_t runRequest() override { return requestCode + 1; }
};
Idle* idle = nullptr;
} // namespace

extern "C" {
__attribute__((visibility("default"))) int zuTestAttach() { return zuAttachProcessState(); }
__attribute__((visibility("default"))) void zuTestDetach() { zuReleaseProcessState(); }
// Leaves a worker thread blocked inside this library, as a driver's pool thread may be when
// the application exits.
__attribute__((visibility("default"))) int zuTestStartWorker() {
    idle = new Idle;
    return idle && idle->start() == 0 && idle->call(41, 0) == 42 ? 0 : 1;
}
__attribute__((visibility("default"))) int zuTestPost() {
    ZuErrorList list;
    list.pushCurrent();
    postMessageError(2701)->addParam(u"x");
    int ok = list.count == 1 ? 0 : 1;
    list.popCurrent();
    return ok;
}
}
