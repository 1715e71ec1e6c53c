// A connection handle of the test driver with its connection attached and open, as the
// attribute and information tests use it.
#pragma once

#include "testconn.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

inline Script attrScriptOf(const std::string& text) {
    std::istringstream in(text);
    return parseScript(in);
}

class OpenConnection {
public:
    explicit OpenConnection(const std::string& text, bool open = true) : env(attrScriptOf(text)), stub(&env) {
        connection = new TestDriverConnection(&env, env.script);
        EXPECT_EQ(connection->initialize(), 0);
        stub.errorList.pushCurrent();
        stub.attachConnection(connection);
        stub.errorList.popCurrent();
        if (open) {
            connection->flagsA |= BaseConnection::Connected;
        }
    }
    // The SQLSTATEs of the handle's records, in reporting order.
    std::vector<std::u16string> states() {
        std::vector<std::u16string> out;
        for (std::int16_t n = 1; n <= std::int16_t(stub.errorList.recordCount()); ++n) {
            char16_t state[6] = {};
            stub.errorList.getDiagRec(n, state, nullptr, nullptr, 0, nullptr);
            out.emplace_back(state);
        }
        return out;
    }
    std::u16string firstState() {
        std::vector<std::u16string> all = states();
        return all.empty() ? u"" : all[0];
    }
    std::uint16_t firstMessage() {
        BaseError* record = stub.errorList.getRecord(1);
        return record ? record->messageNumber : 0;
    }
    // Room for a pointer, the widest answer of an integer attribute.
    std::uint64_t attr(std::int32_t attribute, SQLRETURN* rc = nullptr) {
        std::uint64_t value = 0;
        SQLRETURN r = connection->getConnectAttr(attribute, &value, sizeof value, nullptr);
        if (rc) {
            *rc = r;
        }
        return value;
    }

    TestDriverEnv env;
    BaseStubConnection stub;
    TestDriverConnection* connection;
};

inline SQLPOINTER asValue(std::uintptr_t n) { return reinterpret_cast<SQLPOINTER>(n); }
