// The Java VM of a test process: created once with the class path the test binary was built
// for (a process can hold only one), with JNI checking on so that a misuse of JNI stops the
// test. Each test gets an error list made current.
#pragma once

#include "zuerror.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

JNIEnv* testJniEnv();

class JniTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Calls the static method "()V" of cloudtest/Raiser, which leaves its exception pending.
    void raise(const char* method);
    std::u16string textOf(std::uint32_t i);
    std::string stateOf(std::uint32_t i);

    JNIEnv* env = nullptr;
    ZuErrorList list;
};

std::u16string u16(const char* ascii);
std::string narrow(const std::u16string& text);
