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
#include <vector>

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

    // ---- preparation
    // Log "sql <text>" (or "sql8 <text>" for the 8-bit slot) for each text handed over; a
    // text holding the script's refuse-sql words fails with 42000.
    int takeSqlTextW(BaseSqlStringW& sql) override;
    int takeSqlText(BaseSqlString& sql) override;
    // The script's cursor-name for this statement, else the framework's made-up name.
    using BaseStatement::cursorName;
    int cursorName(ZuStringW& out) override;

private:
    explicit TestStatement(TestDriverConnection* connection);
    // A scripted execution succeeded: the statement has the script's result.
    void executed(BaseStmtOrigin how);
    // A line of the statement trace, when the script asks for it.
    void trace(const std::string& line);

    TestDriverConnection& driver;
    std::mutex waitLock;
    std::condition_variable woken;

    // ---- scripted rows
public:
    // With scripted rows the framework's fetch runs; without, the scripted call.
    SQLRETURN fetch() override;
    int fetchRow(bool* noRow) override;
    int fetchRandomRowStatus(std::int64_t row, SQLUSMALLINT* status) override;
    int getData(SQLUSMALLINT column, const BaseCOutput& out, BasePieceState* piece) override;

private:
    // The columns of the scripted rows into the IRD.
    int describeRows();
    // A fresh result of the script's rows, with the script's statement attributes.
    void openRows();
    std::int64_t currentRow = 0;
    // The value being handed out; sized once per result.
    std::vector<unsigned char> scratch;
    // ---- preparation: the place of the statement among its connection's statements when
    // it was made.
    std::uint32_t madeAs = 0;
    // ---- result description: the type information of the scripted columns
    std::map<int, BaseTypeInfo> columnTypes;
};
