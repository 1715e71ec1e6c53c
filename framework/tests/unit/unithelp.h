// What the framework's unit tests share: the library's attach work and the test driver's
// message texts, an environment and a connection whose driver texts the test chooses.
#pragma once

#include "baseconn.h"
#include "baseenv.h"
#include "zuresour.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

class UnitEnv : public BaseEnv {
public:
    UnitEnv() : BaseEnv(5) {}
    int createConnection(BaseConnection** out, int) override {
        *out = nullptr;
        return -1;
    }
};

class UnitConnection : public BaseConnection {
public:
    explicit UnitConnection(BaseEnv* env) : BaseConnection(env) {
        flagsD |= WideHooks;
        texts[20112] = u"Test";
        texts[20101] = u"Fallback";
        texts[1300] = u"Driver text %s1.";
    }
    void getDriverResourceStrW(std::uint16_t id, char16_t* buffer) override {
        auto found = texts.find(id);
        std::u16string text = found == texts.end() ? u"" : found->second;
        copyBytes(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }
    int createStatement(BaseStatement** out) override {
        *out = nullptr;
        return 1;
    }
    int getDriverModuleName(const char** name) override {
        *name = "libunit.so";
        return 0;
    }
    int openDriverConnection() override { return 0; }
    int closeDriverConnection() override { return 0; }
    std::map<std::uint16_t, std::u16string> texts;
};

// A list made the thread's current one for a test, with an environment and a connection.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override { list.pushCurrent(); }
    void TearDown() override {
        zutest::zuStopFailingAllocations();
        list.popCurrent();
    }
    UnitEnv env;
    UnitConnection connection{&env};
    BaseErrorList list;
};

// The private installer tree of the process: ODBCSYSINI names it and ODBCINI its user.ini.
// Empty before the unit environment is set up.
const std::string& unitInstallerTree();

inline std::u16string u16(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }
