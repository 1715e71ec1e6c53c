// The scripted test driver's connection: the framework's connection with hooks that do
// what the script says.
#pragma once

#include "testscript.h"

#include "baseconn.h"
#include "baseenv.h"
#include "basestmt.h"

#include <mutex>
#include <string>
#include <vector>

class TestDriverConnection : public BaseConnection {
public:
    TestDriverConnection(BaseEnv* env, const Script& script);
    ~TestDriverConnection() override;

    int createStatement(BaseStatement** out) override;
    int getDriverModuleName(const char** name) override;
    int openDriverConnection() override;
    int closeDriverConnection() override;
    void getDriverResourceStrW(std::uint16_t id, char16_t* buffer) override;
    int supportsFunction(std::uint16_t functionId, std::uint16_t* out) override;
    int onEnterFunction() override;
    int onLeaveFunction() override;
    int getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                             std::int32_t* outLength) override;
    int preprocessSql(BaseInStringW& sql) override;
    // Keeps each escape's value as it stands and logs "escape <kind> <function>".
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override;

    // The script's attributes and information answers.
    int initialize() override;
    int endTransaction(std::int16_t completion) override;
    // Logs "begintran".
    int beginTransaction() override;
    int getDriverInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind) override;
    // ---- connecting: the framework's connect entries run; these hooks do what the script says
    // Reads HostName, PortNumber and Database (short forms Host, Port, DB).
    int readDriverOptionsW(ZuValueParserW* options) override;
    // Prompts with the logon dialog as the completion mode asks, then connects.
    int connectWithPromptW(ZuHwnd window, std::uint16_t completion, ZuValueParserW* options) override;
    // Connects once the last level of the browse table is complete.
    int processBrowseW(ZuValueParserW& options) override;
    const char16_t* getAlternateServerHostKey() override;
    const char16_t* getAlternateServerHostAlias() override;
    const char16_t* getAlternateServerPortKey() override;
    // What the logon dialog does when the user presses OK: 0 when connected.
    int logOn(const char16_t* user, const char16_t* password);
    std::u16string host, port, database;

    // The lines of the log, also kept here for tests that hold the object.
    std::vector<std::string> lines();
    void note(const std::string& line);

    Script script;
    // SELECT COUNT(*) executions answered so far (match-count).
    std::size_t countsGiven = 0;

private:
    void installInfoTable();
    std::vector<DriverTypeRow> types;
    std::vector<BaseInfoEntry> infoEntries;
    BaseInfoTable infoTable{};
    int opens = 0;
    std::mutex linesLock;
    std::vector<std::string> noted;
};

// A statement whose executions, table catalog and fetch do what the script says.
class TestDriverStatement : public BaseStatement {
public:
    explicit TestDriverStatement(TestDriverConnection* connection);

    SQLRETURN execDirect(const char16_t* text, SQLINTEGER length) override;
    SQLRETURN execute() override;
    SQLRETURN fetch() override;
    SQLRETURN tables(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                     SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength, const char16_t* type,
                     SQLSMALLINT typeLength) override;
    bool executionMayBeRepeated() override;

protected:
    // A scripted call succeeded: what follows from it, inside the call's bracket so that what
    // it posts reaches the statement. 1 fails the call.
    virtual int scriptedSucceeded(std::uint16_t apiId);

private:
    SQLRETURN scripted(std::uint16_t apiId);
    TestDriverConnection& owner;
    int calls = 0;
};

class TestDriverEnv : public BaseEnv {
public:
    TestDriverEnv();
    explicit TestDriverEnv(const Script& script);

    int initialize() override;
    // A connection of the script, unless a record is to be posted at connect: then none.
    int createConnection(BaseConnection** out, int skipInitialize) override;
    std::int16_t setEnvAttr(std::int32_t attribute, void* value, std::int32_t length) override;
    std::int16_t getEnvAttr(std::int32_t attribute, void* value, std::int32_t length, std::int32_t* outLength) override;

    Script script;

private:
    void note(const std::string& line);
    int calls = 0;
    int repeatsDone = 0;
};
