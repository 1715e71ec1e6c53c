// What the engine protocol tests share: the process state with the driver's message texts,
// an error list made current for each test, and the byte fixtures.
#pragma once

#include "hsqlbytearrayinputstream.h"
#include "zuerror.h"
#include "zuobject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fixture file's bytes; the test fails when the file is missing or malformed.
Bytes loadFixture(const std::string& name);
// Every fixture whose name starts with prefix, sorted.
std::vector<std::string> fixtureNames(const std::string& prefix);
Bytes hexBytes(const std::string& text);
std::string hexOf(const Bytes& bytes);

// A copy of the first n bytes in a block of exactly n bytes, so that a read past them is
// caught by the sanitizers.
struct ExactCopy {
    ExactCopy(const Bytes& bytes, std::size_t n);
    std::unique_ptr<unsigned char[]> block;
    std::uint32_t size;
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { list.pushCurrent(); }
    void TearDown() override {
        zutest::zuStopFailingAllocations();
        list.popCurrent();
    }
    // The text and SQLSTATE of record i (the last when i is -1).
    std::u16string textOf(int i = -1);
    std::string stateOf(int i = -1);
    ZuError* record(int i = -1);

    ZuErrorList list;
};

std::u16string u16(const char* ascii);
