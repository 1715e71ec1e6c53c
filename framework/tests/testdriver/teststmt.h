// The scripted test driver's statement: the scripted calls of TestDriverStatement with the
// statement directives of the script (testdrv.h): a delay inside a call that SQLCancel from
// another thread ends, a result shape for the scripted executions, a scripted prepare and a
// slow close.
#pragma once

#include "testconn.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

class TestStatement : public TestDriverStatement {
public:
    // Gives the connection the script's APPLICATIONUSINGTHREADS flag first: the statement's
    // locks are made by it.
    static TestStatement* create(TestDriverConnection* connection);

    SQLRETURN execDirect(const char16_t* text, SQLINTEGER length) override;
    SQLRETURN execute() override;
    SQLRETURN prepare(const char16_t* text, SQLINTEGER length) override;
    int enterHook() override;
    void cancelRunningCall() override;
    int onCursorClosed(int parameters) override;
    int onDrop(int drop) override;
    int onReset() override;
    int describeResult() override;

private:
    explicit TestStatement(TestDriverConnection* connection);
    // A scripted execution succeeded: the statement has the script's result.
    void executed(BaseStmtOrigin how);
    // A line of the statement trace, when the script asks for it.
    void trace(const std::string& line);

    TestDriverConnection& driver;
    std::mutex waitLock;
    std::condition_variable woken;

    // ---- result description: the type information of the scripted columns
    std::map<int, BaseTypeInfo> columnTypes;
};
