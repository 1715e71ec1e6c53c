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
    // The script's data-cancel answer (logs "data cancelled"), else the framework's refusal.
    int cancelDataAtExecution() override;

    // ---- preparation
    // Log "sql <text>" (or "sql8 <text>" for the 8-bit slot) for each text handed over; a
    // text holding the script's refuse-sql words fails with 42000.
    int takeSqlTextW(BaseSqlStringW& sql) override;
    int takeSqlText(BaseSqlString& sql) override;
    // The script's cursor-name for this statement, else the framework's made-up name.
    using BaseStatement::cursorName;
    int cursorName(ZuStringW& out) override;
    // ---- execution: with framework-execution the framework's road runs over these hooks
    int sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode) override;
    int executePreparedStmt() override;
    int affectedRows(SQLLEN* count) override;
    int executeCapabilities() override;
    int nextResult(int* noMore) override;
    int describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                          SQLSMALLINT* nullable) override;

private:
    // The value as the log shows it: NULL, or the text in quotes.
    std::string valueText(std::uint16_t parameter, const void* data, SQLLEN length);
    // The text between the previous marker and this parameter's, for a splicing driver.
    int spliceUpTo(std::uint32_t marker);
    // The result columns of an executed SELECT: result-char sizes, else result INTEGERs.
    int describeExecutedResult();
    int executions = 0;
    // The last text the framework handed over, as the driver would keep it.
    std::u16string handedText;
    // The last execution was of a SELECT COUNT(*) text: one row with this count.
    bool counting = false;
    long counted = 0;
    std::uint32_t splicedMarkers = 0;
    int resultsLeft = 0;
    SQLLEN lastRows = 1;
    int describes = 0;

    explicit TestStatement(TestDriverConnection* connection);
    // A scripted execution succeeded: the statement has the script's result. 1 when memory
    // ran out on the way (the statement is left as before the execution).
    int executed(BaseStmtOrigin how);
    // The scripted execution's result, made inside the execution's call bracket.
    int scriptedSucceeded(std::uint16_t apiId) override;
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
    std::map<int, DriverTypeRow> columnTypes;

    // ---- asynchronous re-entry
    // Whether the hook answers "still executing" this time (the script's async lines): it
    // then sets the re-entry flag, and its caller returns at once with 0.
    bool stillExecuting(const std::string& hook);
    struct AsyncState {
        int calls = 0;
        int left = 0;
        bool pending = false;
    };
    std::map<std::string, AsyncState> asyncStates;
};
