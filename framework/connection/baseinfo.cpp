#include "baseconn.h"

#include "zuerror.h"

// Information answers are not part of this build yet: every type is unknown.
int BaseConnection::lookupInfo(std::uint16_t, std::uintptr_t*, std::uint32_t* kind, int* allocated) {
    if (allocated) {
        *allocated = 0;
    }
    if (kind) {
        *kind = BaseInfoUnknown;
    }
    return 0;
}
