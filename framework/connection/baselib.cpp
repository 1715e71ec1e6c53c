#include "baselib.h"

#include "baseenv.h"
#include "zuerror.h"
#include "zuresour.h"
#include "zustate.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unicode/uclean.h>

ZU_IDENT("baselib.cpp", "1.1", "2027-01-04");

namespace {
std::atomic<bool> ready{false};
std::atomic<bool> exiting{false};
char assertsFile[260];

void stampAssertsFile() {
    if (!getEnvVar("ZU_ASSERTS_FILE", assertsFile, sizeof assertsFile)) {
        return;
    }
    std::FILE* file = std::fopen(assertsFile, "a");
    if (!file) {
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[64];
    if (localtime_r(&now, &local) && asctime_r(&local, stamp)) {
        std::fprintf(file, "--- %s", stamp);
    }
    std::fclose(file);
}
} // namespace

void baseMarkProcessExit() { exiting.store(true); }

bool baseLibraryReady() { return ready.load(std::memory_order_acquire); }

int baseAttachLibrary() {
    // Until an environment loads the resource library, texts come from the library itself.
    setMessageLibraryModule(zuOwnModule());
    if (zuAttachProcessState() != 0) {
        recordOutOfMemory();
        return 1;
    }
    UErrorCode status = U_ZERO_ERROR;
    u_init(&status);
    stampAssertsFile();
    ready.store(true, std::memory_order_release);
    return 0;
}

void baseDetachLibrary() {
    if (exiting.load()) {
        return;
    }
    ready.store(false, std::memory_order_release);
    zuReleaseProcessState();
    u_cleanup();
}
