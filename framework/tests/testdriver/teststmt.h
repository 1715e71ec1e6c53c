// The scripted test driver's statement: the scripted calls of TestDriverStatement with the
// statement directives of the script (testdrv.h): a delay inside a call that SQLCancel from
// another thread ends, a result shape for the scripted executions, a scripted prepare and a
// slow close.
#pragma once

#include "testconn.h"

#include <condition_variable>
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
    // With a scripted result shape: the number of result columns.
    SQLRETURN numResultCols(SQLSMALLINT* count) override;
    int enterHook() override;
    void cancelRunningCall() override;
    int onCursorClosed(int parameters) override;
    int onDrop(int drop) override;
    int onReset() override;
    int describeResult() override;

    // ---- execution: with framework-execution the framework's road runs over these hooks
    int sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode) override;
    int executePreparedStmt() override;
    int affectedRows(SQLLEN* count) override;
    int executeCapabilities() override;
    int nextResult(int* noMore) override;
    int describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                          SQLSMALLINT* nullable) override;
    // The parameter-array attributes, set into the descriptors they name.
    SQLRETURN setStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) override;

private:
    // The value as the log shows it: NULL, or the text in quotes.
    std::string valueText(std::uint16_t parameter, const void* data, SQLLEN length);
    // The text between the previous marker and this parameter's, for a splicing driver.
    int spliceUpTo(std::uint32_t marker);
    // The result columns of an executed SELECT: result-char sizes, else result INTEGERs.
    int describeExecutedResult();
    int executions = 0;
    std::uint32_t splicedMarkers = 0;
    int resultsLeft = 0;
    SQLLEN lastRows = 1;

    explicit TestStatement(TestDriverConnection* connection);
    // A scripted execution succeeded: the statement has the script's result.
    void executed(BaseStmtOrigin how);
    // A line of the statement trace, when the script asks for it.
    void trace(const std::string& line);

    TestDriverConnection& driver;
    std::mutex waitLock;
    std::condition_variable woken;
};
