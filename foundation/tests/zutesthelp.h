// Test helpers: an error list installed as the thread's current list for one test.
#pragma once

#include "zuerror.h"
#include "zuobject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

class CurrentListTest : public ::testing::Test {
protected:
    void SetUp() override { list.pushCurrent(); }
    void TearDown() override {
        zutest::zuStopFailingAllocations();
        list.popCurrent();
    }
    // One pending out-of-memory and nothing else.
    void expectSingleOutOfMemory() {
        EXPECT_EQ(list.oomPending, 1);
        EXPECT_EQ(list.errorCount, 1u);
        EXPECT_EQ(list.count, 0u);
    }
    ZuErrorList list;
};

// A umask for one scope, so that a file's mode shows what the code asked for and not only
// what the environment's umask let through.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    mode_t previous;
};

// An object with a key and a serial, for ordering and stability checks.
struct Keyed : ZuObject {
    Keyed(int k, int s = 0, int* deaths = nullptr) : key(k), serial(s), deathCounter(deaths) {}
    ~Keyed() override {
        if (deathCounter) {
            ++*deathCounter;
        }
    }
    int compare(const ZuObject* other) const override { return key - static_cast<const Keyed*>(other)->key; }
    int key;
    int serial;
    int* deathCounter;
};
