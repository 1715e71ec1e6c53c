// Compiled into each driver library: its start-up and unload.
#include "baselib.h"

#include <cstdlib>

namespace {
[[gnu::constructor]] void libraryLoaded() {
    baseAttachLibrary();
    // Exit handlers run before the libraries' destructors at the end of the process, and
    // after this library's destructor when it is unloaded.
    std::atexit(baseMarkProcessExit);
}

[[gnu::destructor]] void libraryUnloaded() { baseDetachLibrary(); }
} // namespace
