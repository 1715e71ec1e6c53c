// Compiled into each driver library: its start-up and unload.
#include "baselib.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* library);
extern "C" void* __dso_handle;

namespace {
void markProcessExit(void*) { baseMarkProcessExit(); }

[[gnu::constructor]] void libraryLoaded() {
    baseAttachLibrary();
    // Exit handlers run before the libraries' destructors at the end of the process, and
    // after this library's destructor when it is unloaded. The handler is tied to this
    // library, so that an unload takes it away however atexit itself is reached (a
    // sanitizer's run-time keeps plain atexit handlers for the end of the process).
    __cxa_atexit(markProcessExit, nullptr, &__dso_handle);
}

[[gnu::destructor]] void libraryUnloaded() { baseDetachLibrary(); }
} // namespace
