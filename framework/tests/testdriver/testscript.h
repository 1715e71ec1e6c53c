// The scripted test driver's script (its format is described in testdrv.h) and the posting
// of its records, shared by the driver library and the unit tests that build the driver's
// objects directly.
#pragma once

#include "testrows.h"

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ScriptRecord {
    bool warning = false;
    int state = 0;
    int message = 0;
    int native = 0;
    int row = -1;
    int column = -1;
    bool hasRow = false;
    bool hasColumn = false;
    bool hasText = false;
    bool complete = false;
    bool noServer = false;
    // Where it is posted: empty for the posting call.
    std::string at;
    std::u16string text;
    std::string sqlState;
    // Parameters in order: text ones, and numbers (isNumber).
    struct Param {
        bool isNumber;
        std::u16string text;
        long number;
    };
    std::vector<Param> params;
};

struct Script {
    int initialize = 0;
    int api = 1019;
    int repeat = 0;
    std::string log;
    bool hasReturn = false;
    int returnCode = 0;
    std::vector<ScriptRecord> records;

    int threading = 1;
    unsigned long workarounds = 0;
    unsigned failover = 0;
    int functionsDefault = 1;
    std::map<int, int> functions;
    std::set<int> failingFunctions;
    int delayMs = 0;
    int onEnter = 0;
    // The API id whose entry the answer concerns; 0 for every call.
    int onEnterApi = 0;
    int onLeave = 0;
    int open = 0;
    int close = 0;
    bool transaction = false;
    int dead = 0;
    std::vector<int> typeTable;
    int remarksSize = 0;
    int remarksType = 0;
    // Statements: how many scripted calls answer -5, how many fail (posting the records
    // at=statement), whether an execution may be repeated, and the connection's pool flag.
    int statementRepeat = 0;
    int statementFails = 0;
    bool repeatable = false;
    bool pooled = false;
    // Attributes and information answers.
    unsigned long capabilitiesB = 0;
    unsigned long capabilitiesC = 0;
    unsigned long stateFlags = 0;
    unsigned long driverFlags = 0;
    unsigned long driverFlags2 = 0;
    unsigned long scrollFlags = 0;
    unsigned long cursors[4] = {};
    unsigned long maxima[5] = {};
    struct Info {
        int kind;
        unsigned long number;
        std::u16string text;
    };
    std::map<int, Info> info;
    std::map<int, Info> driverInfo;
    std::u16string database;
    int endTran = 0;

    // Statement directives: a delay inside each call (of one API id when it is not 0) that
    // SQLCancel ends, the result columns of a scripted execution, a scripted prepare, the
    // APPLICATIONUSINGTHREADS flag statements are made under (-1: as the connection has
    // it), and how long closing a result takes.
    int statementDelayMs = 0;
    int statementDelayApi = 0;
    int resultColumns = 0;
    bool scriptedPrepare = false;
    int appThreads = -1;
    int closeDelayMs = 0;
    bool statementTrace = false;
    // The delay runs its full length whatever SQLCancel does, and only then looks at the
    // cancel flag.
    bool delayUninterrupted = false;

    // Connecting (directives in testdrv.h under "Connecting").
    struct Connecting {
        // The user id and the password are required.
        bool login = false;
        // The first refuseCount physical connects (all of them when negative) fail with
        // SQLSTATE index refuseState; 0: none.
        int refuseState = 0;
        int refuseCount = -1;
        // A physical connect to one of these HostName values fails with its SQLSTATE index.
        std::map<std::u16string, int> refuseHosts;
        // When set, a physical connect fails with 28000 unless the password is this text.
        bool checkPassword = false;
        std::u16string password;
        // The driver offers its browse table.
        bool browse = false;
        // What the scripted user does in the logon dialog; with none (and no "host") no dialog
        // can be shown.
        bool host = false;
        struct Action {
            bool click;
            int id;
            std::u16string text;
        };
        std::vector<Action> hostActions;
    } connecting;

    // ---- scripted rows: a result of generated rows and the statement attributes the fetch
    // reads (directives in testdrv.h under "Scripted rows")
    struct Rows {
        bool on = false;
        std::int64_t count = 0;
        std::vector<TestRowColumn> columns;
        // Reading a column of a row fails with an SQLSTATE index, or reads NULL.
        struct Cell {
            std::int64_t row;
            int column;
            int state;
        };
        std::vector<Cell> failures;
        std::vector<Cell> nulls;
        // Texts of character cells in place of the generated ones, by (row, column).
        std::map<std::pair<std::int64_t, int>, std::string> values;
        unsigned long cursorType = 0;
        unsigned long rowsetSize = 1;
        unsigned long maxRows = 0;
        unsigned long concurrency = 1;
        unsigned long keysetSize = 0;
        bool useBookmarks = false;
        bool fullReader = false;
    } rows;
    // ---- preparation: hand-overs whose text holds one of these fail with 42000; the cursor
    // names of the connection's statements in the order they are made.
    std::vector<std::u16string> refusedSql;
    std::vector<std::u16string> cursorNames;
    // ---- result description: what the scripted result's columns say of themselves
    // (directives in testdrv.h under "Result columns"); columns not named are unnamed
    // INTEGER columns.
    struct Column {
        int type = 4;
        std::map<std::string, long> numbers;
        std::map<std::string, std::u16string> texts;
    };
    std::map<int, Column> columns;
    int hiddenColumns = 0;
    // ---- execution: the framework's execution road with scripted driver hooks (testdrv.h)
    struct Execution {
        bool framework = false;
        int capabilities = 0;
        std::vector<long> rows;
        // Executions (1-based, counted per statement) that fail, with their SQLSTATE index.
        std::map<int, int> failingExecutions;
        std::set<int> failingParameters;
        int moreResults = 0;
        bool splice = false;
        struct Description {
            int type;
            unsigned long size;
            int digits;
            int nullable;
        };
        std::map<int, Description> descriptions;
        std::vector<int> charColumns;
        unsigned long driverCapabilities = 0;
        unsigned long options = 0;
        unsigned long longBuffer = 0;
        // What the executions of SELECT COUNT(*) texts count, in turn (the last repeats).
        std::vector<long> counts;
        // What cancelDataAtExecution answers; negative: the framework's default hook.
        int dataCancel = -1;
        // The describe of a result that fails (1-based, counted per statement; 0 every one),
        // with its SQLSTATE index; state 0: none fails.
        int describeFailState = 0;
        int describeFailCall = 0;
    } execution;

    // ---- asynchronous re-entry: the hooks that answer "still executing" (testdrv.h)
    struct Async {
        // How many times in a row, and on which call of the hook (1-based; 0: every call).
        int times = 0;
        int call = 0;
    };
    std::map<std::string, Async> async;

    bool anyAt(const std::string& place) const;
    // Posts the records of a place into the thread's current list.
    void postAt(const std::string& place) const;
};

Script parseScript(std::istream& in);
// One directive of the connecting block; false when the word is not one of them.
bool parseConnectingDirective(Script& script, const std::vector<std::string>& words);
// One directive of the scripted rows; false when the word is not one of them.
bool parseRowsDirective(Script& script, const std::vector<std::string>& words);
// One directive of the result-description block; false when the word is not one of them.
bool parseDescribeDirective(Script& script, const std::vector<std::string>& words);
// One directive of the execution block; false when the word is not one of them.
bool parseExecutionDirective(Script& script, const std::vector<std::string>& words);
std::u16string scriptText(const std::string& text);
// One directive of the asynchronous block; false when the word is not one of them.
bool parseAsyncDirective(Script& script, const std::vector<std::string>& words);
// One directive of the preparation block; false when the word is not one of them.
bool parsePreparationDirective(Script& script, const std::vector<std::string>& words);
// The script the variable names; an empty one when it names none.
Script readScript();
void postRecord(const ScriptRecord& r);
