// libcloudrv.so under the unixODBC Driver Manager when the link to the engine fails: a proxy
// on loopback (faultproxy.h) between the driver and the stand-in engine's server spoils one
// reply, at accept, on the connect, an execution or a fetch, and the application's calls must
// come back in time with the right SQLSTATE; then every handle still closes and frees, the
// connection reports the lost link, nothing is left behind (descriptors, threads, memory),
// and the engine still serves a new connection. Also the engine killed in mid-fetch, the
// time-outs and the cancel against a slow engine in the process's own Java VM, and the same
// through pyodbc. ctest runs each case in a process of its own (one Java VM a process); a
// watchdog ends a case that hangs.
#include "engineserver.h"
#include "faultproxy.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Fault = FaultProxy::Fault;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string workDirectory() {
    static std::string directory = [] {
        char pattern[] = "/tmp/zucloudfaultXXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    return directory;
}

// ---------------------------------------------------------------- the watchdog

// Ends the process when a case runs past its limit: a hang fails its case, not the run. The
// stand-in engine's server, a child of this process, goes first.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : worker([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        wake.notify_all();
        worker.join();
    }
    void phase(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        current = what;
        entered = Clock::now();
    }
    void beforeExit(std::function<void()> cleanup) {
        std::lock_guard<std::mutex> guard(lock);
        cleanups.push_back(std::move(cleanup));
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> guard(lock);
        if (wake.wait_for(guard, limit, [this] { return finished; })) {
            return;
        }
        std::fprintf(stderr, "\nwatchdog: the case ran past %lld s; it hangs in \"%s\" since %.1f s\n",
                     static_cast<long long>(limit.count()), current.c_str(), since(entered));
        std::fflush(stderr);
        for (auto& cleanup : cleanups) {
            cleanup();
        }
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory(), ignored);
        _exit(124);
    }

    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::string current = "the set-up";
    Clock::time_point entered = Clock::now();
    std::vector<std::function<void()>> cleanups;
    std::thread worker; // last: it reads the members above
};

// ---------------------------------------------------------------- the process

std::vector<std::string> entries(const char* directory) {
    std::vector<std::string> out;
    if (DIR* d = opendir(directory)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                out.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return out;
}

struct Footprint {
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    bool operator==(const Footprint&) const = default;
};

Footprint footprint() {
    // The directory stream of the count holds a descriptor of its own, the same each time.
    return {entries("/proc/self/fd").size(), entries("/proc/self/task").size()};
}

// What the descriptors and threads are, for a message.
std::string describeFootprint() {
    std::string out = "descriptors:";
    for (const std::string& fd : entries("/proc/self/fd")) {
        char target[256] = {};
        ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        out += " " + fd + "=" + (n > 0 ? std::string(target, std::size_t(n)) : "?");
    }
    out += "\nthreads:";
    for (const std::string& task : entries("/proc/self/task")) {
        std::ifstream comm("/proc/self/task/" + task + "/comm");
        std::string name;
        std::getline(comm, name);
        out += " " + name;
    }
    return out;
}

long rssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// A driver that writes to a reset socket without MSG_NOSIGNAL would end the application;
// here the signal is counted so that the case says so.
std::atomic<int> sigpipes{0};
void countSigpipe(int) { sigpipes.fetch_add(1); }

// ---------------------------------------------------------------- ODBC

std::basic_string<SQLWCHAR> wide(const std::string& text) { return {text.begin(), text.end()}; }

std::string narrow(const SQLWCHAR* text) {
    std::string out;
    for (; text && *text; ++text) {
        out += *text < 0x80 ? char(*text) : '?';
    }
    return out;
}

struct Diag {
    std::string state;
    std::string text;
};

std::vector<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diag> out;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLWCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length))) {
            break;
        }
        out.push_back({narrow(state), narrow(message)});
    }
    return out;
}

std::string show(const std::vector<Diag>& records) {
    std::string out;
    for (const Diag& d : records) {
        out += "[" + d.state + "] " + d.text + "\n";
    }
    return out.empty() ? "no diagnostic records\n" : out;
}

// Whether a record has one of the states, written "A|B".
bool hasState(const std::vector<Diag>& records, const std::string& states) {
    for (const Diag& d : records) {
        if (("|" + states + "|").find("|" + d.state + "|") != std::string::npos) {
            return true;
        }
    }
    return false;
}

const char* rcName(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS:
        return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SQL_SUCCESS_WITH_INFO";
    case SQL_ERROR:
        return "SQL_ERROR";
    case SQL_INVALID_HANDLE:
        return "SQL_INVALID_HANDLE";
    case SQL_NO_DATA:
        return "SQL_NO_DATA";
    case SQL_STILL_EXECUTING:
        return "SQL_STILL_EXECUTING";
    default:
        return "another return code";
    }
}

// One call: its return code, how long it took and the records it left.
struct Outcome {
    SQLRETURN rc = SQL_ERROR;
    double seconds = 0;
    Clock::time_point ended;
    std::vector<Diag> records;
    std::string describe() const {
        char took[64];
        std::snprintf(took, sizeof took, " after %.2f s\n", seconds);
        return rcName(rc) + std::string(took) + show(records);
    }
};

template <class Call> Outcome timed(SQLSMALLINT type, SQLHANDLE handle, Call call) {
    Outcome o;
    Clock::time_point start = Clock::now();
    o.rc = call();
    o.ended = Clock::now();
    o.seconds = std::chrono::duration<double>(o.ended - start).count();
    o.records = diagnostics(type, handle);
    return o;
}

// An application's handles; whatever the case did not free itself goes at the end.
struct Application {
    Application() {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    ~Application() {
        if (stmt) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) {
            SQLFreeHandle(SQL_HANDLE_ENV, env);
        }
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Outcome connect(const std::string& text) {
        auto in = wide(text);
        return timed(SQL_HANDLE_DBC, dbc, [&] {
            SQLWCHAR out[1024] = {};
            SQLSMALLINT length = 0;
            return SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
        });
    }
    SQLRETURN statement() { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt); }
    Outcome execute(const std::string& sql) {
        auto text = wide(sql);
        return timed(SQL_HANDLE_STMT, stmt, [&] { return SQLExecDirectW(stmt, text.data(), SQL_NTS); });
    }
    Outcome fetch() {
        return timed(SQL_HANDLE_STMT, stmt, [&] { return SQLFetch(stmt); });
    }
    SQLRETURN setStatementTimeout(SQLULEN seconds) {
        return SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
    }
    SQLRETURN setConnectionAttribute(SQLINTEGER attribute, SQLULEN value) {
        return SQLSetConnectAttrW(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    std::string dbcRecords() { return show(diagnostics(SQL_HANDLE_DBC, dbc)); }
    std::string stmtRecords() { return show(diagnostics(SQL_HANDLE_STMT, stmt)); }

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};

// Cancels the statement from a second thread, as an application's cancel button would: once
// the call it cancels is under way (underWay says so: the request has reached the engine or
// the proxy holds its reply) and no sooner than a second after the start. A call that never
// gets under way is still cancelled, at the end of a generous wait, and the case says so.
class Canceller {
public:
    Canceller(SQLHSTMT stmt, std::function<bool()> underWay, std::chrono::milliseconds after = std::chrono::seconds(1))
        : worker([this, stmt, underWay = std::move(underWay), after] {
              Clock::time_point start = Clock::now();
              Clock::time_point giveUp = start + std::chrono::seconds(30);
              while (!(sawTheCall = underWay()) && Clock::now() < giveUp) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              std::this_thread::sleep_until(start + after);
              issued = Clock::now();
              rc = SQLCancel(stmt);
              took = since(issued);
          }) {}
    ~Canceller() { join(); }
    void join() {
        if (worker.joinable()) {
            worker.join();
        }
    }
    Clock::time_point issued;
    SQLRETURN rc = SQL_ERROR;
    double took = 0;
    bool sawTheCall = false;

private:
    std::thread worker;
};

// What a call held by a fault would take without the time-out or the cancel that is to end
// it: the proxy resets a link it held this long, and the engine's delay fault lasts as long.
// Every bound below stays well short of it, however loaded the machine.
constexpr std::chrono::seconds HoldLimit(30);

// How late a loaded machine may return a call after its time-out has come.
constexpr double Lateness = 6;

// The bound of a call held by a fault: T means it returns within [0.7 T, T + Lateness].
void expectWithin(const Outcome& o, double T, const std::string& what) {
    EXPECT_GE(o.seconds, 0.7 * T) << what << " returned before its time-out of " << T << " s: " << o.describe();
    EXPECT_LE(o.seconds, T + Lateness) << what << " was not bounded by its time-out of " << T
                                       << " s: " << o.describe();
}

// A cancel ends the running call within this of the cancel; without it the call would go
// on to the end of the hold or the delay.
constexpr double CancelTakes = 5;

// The call a cancel ends was under way when the cancel came, returns after it, and soon.
void expectEndedByCancel(const Outcome& o, const Canceller& cancel) {
    EXPECT_TRUE(cancel.sawTheCall) << "the call was not under way when the cancel came: " << o.describe();
    double after = std::chrono::duration<double>(o.ended - cancel.issued).count();
    EXPECT_GE(after, 0) << "returned before the cancel: " << o.describe();
    EXPECT_LE(after, CancelTakes) << "returned " << after << " s after the cancel: " << o.describe();
}

// What a link failure noticed at once may take: short of the table's time-out (TimeOut), so
// that a call that waited for a time-out instead shows.
constexpr double Promptly = 3;

const std::string Credentials = "DRIVER={ZuCloudDriver};UID=tester;PWD=pw;";

std::string tcpConnection(int port, const std::string& options = "") {
    return Credentials + "SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port) + ";" + options;
}

std::string inProcessConnection(const std::string& extraVmOptions = "") {
    return Credentials + "JVMArgs=-Xmx128m -XX:TieredStopAtLevel=1 -Dsforce.engine.log=" + workDirectory() +
           "/inprocess.log" + extraVmOptions + ";";
}

// The request modes whose replies the proxy spoils. An execution is an execute direct, or a
// prepare and an execute: the reply that carries its result answers the execute.
constexpr int ConnectRequest = 17;
constexpr int ExecuteDirectRequest = 20;
constexpr int ExecuteRequest = 21;
constexpr int FetchRequest = 12;

// The engine's delay fault slows the reply to the next request on the link, whatever it is:
// the request after the control statement in the engine's log, for the message of a case
// whose slow query was not the one slowed.
const std::string DelayFault = "ENGINE FAULT delay*1:" + std::to_string(HoldLimit.count() * 1000);
const std::string SlowQuery = "SELECT COUNT(*) FROM (VALUES(0))";
std::string requestAfterDelayFault(const std::string& logPath) {
    std::ifstream in(logPath);
    std::string line, after;
    bool seen = false;
    while (std::getline(in, line)) {
        if (line.find(DelayFault) != std::string::npos) {
            seen = true;
            after.clear();
        } else if (seen && after.empty()) {
            after = line;
        }
    }
    return seen ? after : "(no delay fault in " + logPath + ")";
}

// Whether the slow query has reached the engine, the request its delay fault holds.
bool slowQueryArrived(const std::string& logPath) {
    return requestAfterDelayFault(logPath).find("sql=" + SlowQuery) != std::string::npos;
}

// ---------------------------------------------------------------- fixtures

// The engine's server of the running case. Should the driver crash the process, the server
// goes with it rather than living on as an orphan.
EngineServer* runningServer = nullptr;

void killServerAndDie(int signal) {
    if (runningServer) {
        runningServer->kill9();
    }
    std::raise(signal); // the default action, restored on entry
}

class Guarded : public ::testing::Test {
protected:
    static void TearDownTestSuite() { std::filesystem::remove_all(workDirectory()); }
    // The server is killed on a hang and on a crash.
    void guard(EngineServer& server) {
        runningServer = &server;
        dog.beforeExit([&server] { server.kill9(); });
        struct sigaction fatal {};
        fatal.sa_handler = killServerAndDie;
        fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
        for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) {
            sigaction(signal, &fatal, nullptr);
        }
    }
    // Short of ctest's limit of the case, so that a hang says where it hangs.
    Watchdog dog{std::chrono::seconds(80)};
};

// The stand-in engine's server on loopback and a table t(a, b) with rows a = 1..n.
class CloudTcpFault : public Guarded {
protected:
    void SetUp() override {
        struct sigaction counting {};
        counting.sa_handler = countSigpipe;
        sigaction(SIGPIPE, &counting, nullptr);
        guard(server);
        dog.phase("starting the engine's server");
        enginePort = server.port(workDirectory() + "/server.log");
        ASSERT_NE(enginePort, 0) << "the engine's server did not start";
    }
    void TearDown() override {
        EXPECT_EQ(sigpipes.load(), 0) << "the driver raised SIGPIPE, which ends an application that keeps its default";
        server.stop();
        runningServer = nullptr;
    }

    // Creates t straight on the engine; the first driver load of the process comes before
    // any count of descriptors and threads.
    void seed(int rows) {
        dog.phase("creating the table");
        Application app;
        ASSERT_EQ(app.connect(tcpConnection(enginePort)).rc, SQL_SUCCESS) << app.dbcRecords();
        ASSERT_EQ(app.statement(), SQL_SUCCESS);
        ASSERT_EQ(app.execute("CREATE TABLE t(a INTEGER, b VARCHAR(20))").rc, SQL_SUCCESS) << app.stmtRecords();
        int have = rows < 50 ? rows : 50;
        std::string insert = "INSERT INTO t VALUES ";
        for (int a = 1; a <= have; ++a) {
            insert += (a > 1 ? ", (" : "(") + std::to_string(a) + ", 'row " + std::to_string(a) + "')";
        }
        ASSERT_EQ(app.execute(insert).rc, SQL_SUCCESS) << app.stmtRecords();
        // Doubling: the copies carry on the numbering.
        while (have < rows) {
            int more = rows - have < have ? rows - have : have;
            std::string sql =
                "INSERT INTO t SELECT a + " + std::to_string(have) + ", b FROM t WHERE a <= " + std::to_string(more);
            ASSERT_EQ(app.execute(sql).rc, SQL_SUCCESS) << sql << "\n" << app.stmtRecords();
            have += more;
        }
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, app.stmt), SQL_SUCCESS);
        app.stmt = nullptr;
        ASSERT_EQ(SQLDisconnect(app.dbc), SQL_SUCCESS) << app.dbcRecords();
    }

    // A new connection straight to the engine runs a query: what a failure did touched
    // nothing but its own link. The query's one value, or what went wrong.
    std::string queryDirectly(const std::string& sql) {
        dog.phase("a new connection straight to the engine");
        Application app;
        Outcome c = app.connect(tcpConnection(server.port(workDirectory() + "/server.log")));
        if (c.rc != SQL_SUCCESS) {
            return "connect: " + c.describe();
        }
        EXPECT_EQ(app.statement(), SQL_SUCCESS);
        Outcome e = app.execute(sql);
        if (e.rc != SQL_SUCCESS) {
            return "execute: " + e.describe();
        }
        if (SQLFetch(app.stmt) != SQL_SUCCESS) {
            return "fetch: " + app.stmtRecords();
        }
        char value[64] = {};
        SQLLEN length = 0;
        SQLGetData(app.stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
        return value;
    }

    // Descriptors and threads come back to what they were: the driver keeps no socket, and
    // no thread of its own outlives the last handle. A thread that returned may linger in
    // /proc for a moment, longer on a loaded machine.
    void expectNothingLeft(const Footprint& before) {
        dog.phase("counting descriptors and threads");
        Footprint now = footprint();
        for (Clock::time_point end = Clock::now() + std::chrono::seconds(20); !(now == before) && Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = footprint();
        }
        EXPECT_EQ(now.descriptors, before.descriptors) << "descriptors left behind\n" << describeFootprint();
        EXPECT_EQ(now.threads, before.threads) << "threads left behind\n" << describeFootprint();
    }

    // The cursor when the failure came. After a cancelled fetch the Driver Manager counts the
    // cursor closed (it cannot tell the cancel of a running call from a cancel with none
    // running, which closes the cursor) and answers SQLCloseCursor with a 24000 of its own.
    enum class Cursor { None, Open, Cancelled };

    // After a failure of the link, every call of the application still answers: the cursor
    // closes, the statement closes and goes, the connection says the link is lost (a TCP
    // time-out or cancel ends the link too) and disconnects, and the handles are freed.
    void closeAfterLostLink(Application& app, Cursor cursor) {
        dog.phase("SQLCloseCursor after the failure");
        SQLRETURN rc = SQLCloseCursor(app.stmt);
        std::vector<Diag> records = diagnostics(SQL_HANDLE_STMT, app.stmt);
        bool closedByManager = cursor == Cursor::Cancelled && rc == SQL_ERROR && hasState(records, "24000") &&
                               records[0].text.find("[Driver Manager]") != std::string::npos;
        if (cursor != Cursor::None && !closedByManager) {
            EXPECT_EQ(rc, SQL_SUCCESS) << "SQLCloseCursor of the open cursor: " << rcName(rc) << "\n" << show(records);
        } else if (cursor == Cursor::None) {
            EXPECT_EQ(rc, SQL_ERROR) << "SQLCloseCursor without a cursor";
            EXPECT_TRUE(hasState(records, "24000")) << show(records);
        }
        dog.phase("SQLFreeStmt(SQL_CLOSE) after the failure");
        rc = SQLFreeStmt(app.stmt, SQL_CLOSE);
        EXPECT_EQ(rc, SQL_SUCCESS) << "SQLFreeStmt(SQL_CLOSE): " << rcName(rc) << "\n" << app.stmtRecords();
        dog.phase("a statement on the connection whose link is gone");
        Outcome again = app.execute("SELECT COUNT(*) FROM t");
        EXPECT_EQ(again.rc, SQL_ERROR) << "a statement after the link was lost: " << again.describe();
        EXPECT_TRUE(hasState(again.records, "08S01")) << again.describe();
        EXPECT_LE(again.seconds, Promptly) << again.describe();
        dog.phase("freeing the statement");
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, app.stmt), SQL_SUCCESS) << app.stmtRecords();
        app.stmt = nullptr;
        dog.phase("SQLDisconnect after the failure");
        Outcome d = timed(SQL_HANDLE_DBC, app.dbc, [&] { return SQLDisconnect(app.dbc); });
        EXPECT_TRUE(d.rc == SQL_SUCCESS || d.rc == SQL_SUCCESS_WITH_INFO) << "SQLDisconnect: " << d.describe();
        if (d.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_TRUE(hasState(d.records, "01002")) << d.describe();
        }
        EXPECT_LE(d.seconds, Promptly) << "SQLDisconnect: " << d.describe();
        freeConnection(app);
    }

    void freeConnection(Application& app) {
        dog.phase("freeing the connection and the environment");
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, app.dbc), SQL_SUCCESS) << app.dbcRecords();
        app.dbc = nullptr;
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, app.env), SQL_SUCCESS);
        app.env = nullptr;
    }

    EngineServer server;
    int enginePort = 0;
};

// ---------------------------------------------------------------- one reply spoiled

enum class At { Accept, Connect, Execute, Fetch };

// What bounds the call the fault holds.
enum class Bound {
    None, // the failure shows at once
    LoginTimeout, // SQL_ATTR_LOGIN_TIMEOUT of TimeOut before the connect
    ConnectionOption, // ConnectionTimeout=TimeOut in the connection string
    QueryTimeout, // SQL_ATTR_QUERY_TIMEOUT of TimeOut on the statement
    ConnectionAttribute, // SQL_ATTR_CONNECTION_TIMEOUT of TimeOut after the connect
    Cancel, // SQLCancel from a second thread, 1 s after the call began
};

struct LinkCase {
    const char* name;
    At at;
    Fault fault;
    Bound bound;
    const char* states; // the SQLSTATEs that may report it, "A|B"
    bool noEngine; // a listener that takes the link and never answers, nothing behind it
};

constexpr int TimeOut = 4; // seconds, of every time-out of the table

const LinkCase linkCases[] = {
    {"CloseAtAccept", At::Accept, Fault::Close, Bound::None, "08S01|08001", false},
    {"ResetAtAccept", At::Accept, Fault::Reset, Bound::None, "08S01|08001", false},
    {"CloseOnConnectReply", At::Connect, Fault::Close, Bound::None, "08S01|08001", false},
    {"ResetOnConnectReply", At::Connect, Fault::Reset, Bound::None, "08S01|08001", false},
    {"StalledConnectReplyLoginTimeout", At::Connect, Fault::Stall, Bound::LoginTimeout, "HYT00", false},
    {"SilentListenerLoginTimeout", At::Accept, Fault::Stall, Bound::LoginTimeout, "HYT00", true},

    {"CloseOnExecuteReply", At::Execute, Fault::Close, Bound::None, "08S01", false},
    {"ResetOnExecuteReply", At::Execute, Fault::Reset, Bound::None, "08S01", false},
    {"TruncatedExecuteReplyThenClose", At::Execute, Fault::PartThenClose, Bound::None, "08S01", false},
    {"GarbageExecuteReply", At::Execute, Fault::Garbage, Bound::None, "08S01", false},
    {"StalledExecuteConnectionTimeoutOption", At::Execute, Fault::Stall, Bound::ConnectionOption, "HYT00", false},
    {"StalledExecuteQueryTimeout", At::Execute, Fault::Stall, Bound::QueryTimeout, "HYT00", false},
    {"StalledExecuteConnectionTimeoutAttribute", At::Execute, Fault::Stall, Bound::ConnectionAttribute, "HYT00", false},
    {"StalledExecuteCancel", At::Execute, Fault::Stall, Bound::Cancel, "HY008", false},
    // The promised length must not be allocated, and the time-out bounds the wait for it.
    {"HugeLengthExecuteReply", At::Execute, Fault::HugeLength, Bound::ConnectionOption, "HYT00", false},
    // Bytes keep coming, but the time-out bounds the whole reply.
    {"DrippedExecuteReply", At::Execute, Fault::Drip, Bound::ConnectionOption, "HYT00", false},

    {"CloseOnFetchReply", At::Fetch, Fault::Close, Bound::None, "08S01", false},
    {"ResetOnFetchReply", At::Fetch, Fault::Reset, Bound::None, "08S01", false},
    {"TruncatedFetchReplyThenClose", At::Fetch, Fault::PartThenClose, Bound::None, "08S01", false},
    {"TruncatedFetchReplyThenStall", At::Fetch, Fault::PartThenStall, Bound::ConnectionOption, "HYT00", false},
    {"StalledFetchConnectionTimeoutOption", At::Fetch, Fault::Stall, Bound::ConnectionOption, "HYT00", false},
    {"StalledFetchQueryTimeout", At::Fetch, Fault::Stall, Bound::QueryTimeout, "HYT00", false},
    {"StalledFetchConnectionTimeoutAttribute", At::Fetch, Fault::Stall, Bound::ConnectionAttribute, "HYT00", false},
    {"StalledFetchCancel", At::Fetch, Fault::Stall, Bound::Cancel, "HY008", false},
};

// More rows than one fetch block, so that the cursor asks the engine for the next block.
constexpr int SeededRows = 25;
constexpr int FetchBlock = 10;

class CloudLinkFault : public CloudTcpFault, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        CloudTcpFault::SetUp();
        if (!HasFatalFailure()) {
            seed(SeededRows);
        }
    }
};

TEST_P(CloudLinkFault, CallsReturnInTimeAndEverythingCloses) {
    const LinkCase& k = GetParam();
    const Footprint before = footprint();
    auto proxy = std::make_unique<FaultProxy>(k.noEngine ? 0 : enginePort, HoldLimit);
    ASSERT_NE(proxy->port(), 0);
    const std::string what = std::string(faultName(k.fault)) + " (" + k.name + ")";
    std::string options = "FetchSize=" + std::to_string(FetchBlock) + ";";
    if (k.bound == Bound::ConnectionOption) {
        options += "ConnectionTimeout=" + std::to_string(TimeOut) + ";";
    }
    bool cursorOpen = false;
    // Bound to the statement, so living as long as it does.
    SQLINTEGER a = 0;
    SQLLEN length = 0;
    {
        Application app;
        if (k.bound == Bound::LoginTimeout) {
            ASSERT_EQ(app.setConnectionAttribute(SQL_ATTR_LOGIN_TIMEOUT, SQLULEN(TimeOut)), SQL_SUCCESS)
                << app.dbcRecords();
        }
        if (k.at == At::Accept || k.at == At::Connect) {
            if (!k.noEngine) {
                proxy->arm(k.fault, {k.at == At::Accept ? FaultProxy::AtAccept : ConnectRequest});
            }
            dog.phase("SQLDriverConnect under " + what);
            Outcome c = app.connect(tcpConnection(proxy->port(), options));
            EXPECT_EQ(c.rc, SQL_ERROR) << c.describe() << proxy->journal();
            EXPECT_TRUE(hasState(c.records, k.states)) << "wanted " << k.states << ": " << c.describe();
            if (k.bound == Bound::None) {
                EXPECT_LE(c.seconds, Promptly) << c.describe() << proxy->journal();
            } else {
                expectWithin(c, TimeOut, "SQLDriverConnect");
            }
            EXPECT_TRUE(k.noEngine || proxy->fired()) << "the fault never struck\n" << proxy->journal();
            freeConnection(app);
        } else {
            dog.phase("connecting through the proxy");
            Outcome c = app.connect(tcpConnection(proxy->port(), options));
            ASSERT_EQ(c.rc, SQL_SUCCESS) << c.describe() << proxy->journal();
            ASSERT_EQ(app.statement(), SQL_SUCCESS) << app.dbcRecords();
            if (k.bound == Bound::QueryTimeout) {
                ASSERT_EQ(app.setStatementTimeout(SQLULEN(TimeOut)), SQL_SUCCESS) << app.stmtRecords();
            }
            if (k.bound == Bound::ConnectionAttribute) {
                ASSERT_EQ(app.setConnectionAttribute(SQL_ATTR_CONNECTION_TIMEOUT, SQLULEN(TimeOut)), SQL_SUCCESS)
                    << app.dbcRecords();
            }
            const std::string select = "SELECT a, b FROM t ORDER BY a";
            Outcome spoiled;
            long rssBefore = rssKiB();
            std::unique_ptr<Canceller> canceller;
            if (k.at == At::Execute) {
                proxy->arm(k.fault, {ExecuteDirectRequest, ExecuteRequest});
                if (k.bound == Bound::Cancel) {
                    canceller = std::make_unique<Canceller>(app.stmt, [&proxy] { return proxy->fired(); });
                }
                dog.phase("SQLExecDirect under " + what);
                spoiled = app.execute(select);
            } else {
                dog.phase("SQLExecDirect before the fault");
                Outcome e = app.execute(select);
                ASSERT_EQ(e.rc, SQL_SUCCESS) << e.describe() << proxy->journal();
                cursorOpen = true;
                ASSERT_EQ(SQLBindCol(app.stmt, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
                proxy->arm(k.fault, {FetchRequest});
                if (k.bound == Bound::Cancel) {
                    canceller = std::make_unique<Canceller>(app.stmt, [&proxy] { return proxy->fired(); });
                }
                dog.phase("SQLFetch under " + what);
                int fetched = 0;
                for (; fetched < SeededRows; ++fetched) {
                    spoiled = app.fetch();
                    if (spoiled.rc != SQL_SUCCESS) {
                        break;
                    }
                    ASSERT_EQ(a, fetched + 1) << "row " << fetched + 1;
                }
                EXPECT_LT(fetched, SeededRows) << "the fetch of the next block did not fail\n" << proxy->journal();
            }
            if (canceller) {
                canceller->join();
                EXPECT_EQ(canceller->rc, SQL_SUCCESS) << "SQLCancel: " << rcName(canceller->rc);
                EXPECT_LE(canceller->took, Promptly) << "SQLCancel waited for the call it cancels";
                expectEndedByCancel(spoiled, *canceller);
            }
            EXPECT_EQ(spoiled.rc, SQL_ERROR) << spoiled.describe() << proxy->journal();
            EXPECT_TRUE(hasState(spoiled.records, k.states)) << "wanted " << k.states << ": " << spoiled.describe();
            switch (k.bound) {
            case Bound::None:
                EXPECT_LE(spoiled.seconds, Promptly) << spoiled.describe() << proxy->journal();
                break;
            case Bound::Cancel:
                break;
            default:
                expectWithin(spoiled, TimeOut, "the call under " + what);
            }
            if (k.fault == Fault::HugeLength) {
                long grown = rssKiB() - rssBefore;
                EXPECT_LT(grown, 64 * 1024) << "the resident set grew by " << grown << " KiB for the promised length";
            }
            EXPECT_TRUE(proxy->fired()) << "the fault never struck\n" << proxy->journal();
            closeAfterLostLink(app, !cursorOpen                ? Cursor::None
                                    : k.bound == Bound::Cancel ? Cursor::Cancelled
                                                               : Cursor::Open);
        }
    }
    proxy.reset();
    expectNothingLeft(before);
    EXPECT_EQ(queryDirectly("SELECT COUNT(*) FROM t"), std::to_string(SeededRows));
}

void PrintTo(const LinkCase& k, std::ostream* out) { *out << k.name; }
std::string linkCaseName(const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Faults, CloudLinkFault, ::testing::ValuesIn(linkCases), linkCaseName);

// ---------------------------------------------------------------- the engine killed

// The engine's server killed in the middle of a long fetch: the fetch that needs the next
// block reports the lost link, and nothing hangs.
TEST_F(CloudTcpFault, EngineKilledInMidFetch) {
    constexpr int Rows = 20000;
    ASSERT_NO_FATAL_FAILURE(seed(Rows));
    const Footprint before = footprint();
    {
        Application app;
        dog.phase("connecting");
        ASSERT_EQ(app.connect(tcpConnection(enginePort, "FetchSize=100;")).rc, SQL_SUCCESS) << app.dbcRecords();
        ASSERT_EQ(app.statement(), SQL_SUCCESS);
        dog.phase("SQLExecDirect");
        ASSERT_EQ(app.execute("SELECT a FROM t ORDER BY a").rc, SQL_SUCCESS) << app.stmtRecords();
        SQLINTEGER a = 0;
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(app.stmt, 1, SQL_C_SLONG, &a, 0, &length), SQL_SUCCESS);
        dog.phase("the first blocks");
        int fetched = 0;
        for (; fetched < 350; ++fetched) {
            ASSERT_EQ(SQLFetch(app.stmt), SQL_SUCCESS) << "row " << fetched + 1 << "\n" << app.stmtRecords();
            ASSERT_EQ(a, fetched + 1);
        }
        server.kill9();
        dog.phase("SQLFetch after the engine was killed");
        Outcome failed;
        for (; fetched < Rows; ++fetched) {
            failed = app.fetch();
            if (failed.rc != SQL_SUCCESS) {
                break;
            }
        }
        EXPECT_LT(fetched, Rows) << "every row came although the engine was killed";
        EXPECT_EQ(failed.rc, SQL_ERROR) << "at row " << fetched + 1 << ": " << failed.describe();
        EXPECT_TRUE(hasState(failed.records, "08S01")) << failed.describe();
        EXPECT_LE(failed.seconds, Promptly) << failed.describe();
        closeAfterLostLink(app, Cursor::Open);
    }
    expectNothingLeft(before);
    // A new engine serves a new connection.
    EXPECT_EQ(queryDirectly("SELECT COUNT(*) FROM (VALUES(0))"), "1");
}

// ---------------------------------------------------------------- many lost links

// Connections whose link was lost give back what they held once the application disconnects
// and frees them: the resident set grows no more than it does for as many clean cycles.
TEST_F(CloudTcpFault, LostLinksGiveBackTheirMemory) {
    // A cycle takes some 13 ms over loopback: each run of 300 in about 4 s.
    constexpr int Cycles = 300;
    constexpr long MarginKiB = 8 * 1024;
    const Footprint before = footprint();
    {
        FaultProxy proxy(enginePort);
        ASSERT_NE(proxy.port(), 0);
        const std::string connection = tcpConnection(proxy.port());
        Application app;
        auto cycle = [&](bool lose) {
            SQLHDBC dbc = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_DBC, app.env, &dbc) != SQL_SUCCESS) {
                return std::string("SQLAllocHandle failed");
            }
            auto in = wide(connection);
            SQLSMALLINT length = 0;
            SQLRETURN rc =
                SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
            if (rc != SQL_SUCCESS) {
                std::string out = std::string("connect: ") + rcName(rc) + "\n" + show(diagnostics(SQL_HANDLE_DBC, dbc));
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                return out;
            }
            if (lose) {
                proxy.resetAll();
            }
            rc = SQLDisconnect(dbc);
            std::vector<Diag> records = diagnostics(SQL_HANDLE_DBC, dbc);
            if (rc != SQL_SUCCESS && !(lose && rc == SQL_SUCCESS_WITH_INFO && hasState(records, "01002"))) {
                return std::string("disconnect: ") + rcName(rc) + "\n" + show(records);
            }
            rc = SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            return rc == SQL_SUCCESS ? std::string() : std::string("free: ") + rcName(rc);
        };
        auto run = [&](bool lose, int count, const char* what) {
            dog.phase(what);
            for (int i = 0; i < count; ++i) {
                std::string failure = cycle(lose);
                if (!failure.empty()) {
                    ADD_FAILURE() << what << ", cycle " << i + 1 << ": " << failure << proxy.journal();
                    return false;
                }
            }
            return true;
        };
        // The first cycles load the driver and fill its caches.
        ASSERT_TRUE(run(false, 20, "warming up"));
        long start = rssKiB();
        Clock::time_point t0 = Clock::now();
        ASSERT_TRUE(run(false, Cycles, "clean cycles"));
        long clean = rssKiB();
        double cleanSeconds = since(t0);
        t0 = Clock::now();
        ASSERT_TRUE(run(true, Cycles, "cycles with a lost link"));
        long lost = rssKiB();
        double lostSeconds = since(t0);
        EXPECT_LE(lost - clean, clean - start + MarginKiB)
            << "clean cycles grew the resident set by " << clean - start << " KiB, cycles with a lost link by "
            << lost - clean << " KiB (" << Cycles << " each, " << cleanSeconds << " s and " << lostSeconds << " s)";
        std::printf("%d clean cycles: %ld KiB in %.1f s; %d with a lost link: %ld KiB in %.1f s\n", Cycles,
                    clean - start, cleanSeconds, Cycles, lost - clean, lostSeconds);
        freeConnection(app);
    }
    expectNothingLeft(before);
}

// ---------------------------------------------------------------- in the process

// The engine in the process's own Java VM, slowed by its delay fault: the query time-out and
// the cancel end the request, and the connection stays usable; the login time-out bounds a
// connect, the VM's start inside it. The driver stays loaded: its Java VM cannot be unloaded.
struct InProcessCase {
    const char* name;
    Bound bound;
    const char* state;
};

const InProcessCase inProcessCases[] = {
    {"DelayedQueryTimeout", Bound::QueryTimeout, "HYT00"},
    {"DelayedQueryCancel", Bound::Cancel, "HY008"},
    {"DelayedConnectLoginTimeout", Bound::LoginTimeout, "HYT00"},
};

class CloudInProcessFault : public Guarded, public ::testing::WithParamInterface<InProcessCase> {};

// The next query after the interrupted one: how long an application may wait for it, well
// short of what is left of the delay of the interrupted one.
constexpr double NextQueryTakes = 8;

// The engine's delay fault on the connect, as VM options.
const std::string DelayedConnect = " -Dsforce.engine.fault=delay@17*1:" + std::to_string(HoldLimit.count() * 1000);

TEST_P(CloudInProcessFault, TheTimeOutOrCancelEndsTheRequest) {
    static void* const resident = dlopen(ZU_CLOUDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(resident, nullptr) << dlerror();
    const InProcessCase& k = GetParam();
    const std::string& select = SlowQuery;
    Application app;
    if (k.bound == Bound::LoginTimeout) {
        constexpr double LoginTimeOut = 3;
        ASSERT_EQ(app.setConnectionAttribute(SQL_ATTR_LOGIN_TIMEOUT, SQLULEN(LoginTimeOut)), SQL_SUCCESS)
            << app.dbcRecords();
        dog.phase("SQLDriverConnect with the connect delayed");
        Outcome c = app.connect(inProcessConnection(DelayedConnect));
        EXPECT_EQ(c.rc, SQL_ERROR) << c.describe();
        EXPECT_TRUE(hasState(c.records, k.state)) << c.describe();
        expectWithin(c, LoginTimeOut, "SQLDriverConnect");
        if (SQL_SUCCEEDED(c.rc)) {
            SQLDisconnect(app.dbc);
        }
        dog.phase("freeing the connection that did not connect");
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, app.dbc), SQL_SUCCESS) << app.dbcRecords();
        app.dbc = nullptr;
        // The fault was used once: a new connection of the same VM connects.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, app.env, &app.dbc), SQL_SUCCESS);
        dog.phase("a new connect after the time-out");
        Outcome again = app.connect(inProcessConnection(DelayedConnect));
        ASSERT_EQ(again.rc, SQL_SUCCESS) << again.describe();
        EXPECT_LE(again.seconds, NextQueryTakes) << again.describe();
        ASSERT_EQ(app.statement(), SQL_SUCCESS);
    } else {
        dog.phase("connecting in the process");
        Outcome c = app.connect(inProcessConnection());
        ASSERT_EQ(c.rc, SQL_SUCCESS) << c.describe();
        ASSERT_EQ(app.statement(), SQL_SUCCESS);
        if (k.bound == Bound::QueryTimeout) {
            ASSERT_EQ(app.setStatementTimeout(SQLULEN(TimeOut)), SQL_SUCCESS) << app.stmtRecords();
        }
        // The control statement has a handle of its own, kept open: nothing goes to the engine
        // between it and the query it slows.
        SQLHSTMT control = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, app.dbc, &control), SQL_SUCCESS);
        auto fault = wide(DelayFault);
        ASSERT_EQ(SQLExecDirectW(control, fault.data(), SQL_NTS), SQL_SUCCESS)
            << show(diagnostics(SQL_HANDLE_STMT, control));
        std::unique_ptr<Canceller> canceller;
        if (k.bound == Bound::Cancel) {
            canceller = std::make_unique<Canceller>(
                app.stmt, [] { return slowQueryArrived(workDirectory() + "/inprocess.log"); });
        }
        dog.phase("SQLExecDirect of the delayed query");
        Outcome slow = app.execute(select);
        EXPECT_NE(requestAfterDelayFault(workDirectory() + "/inprocess.log").find("sql=" + select), std::string::npos)
            << "the delay went to another request: " << requestAfterDelayFault(workDirectory() + "/inprocess.log");
        if (canceller) {
            canceller->join();
            EXPECT_EQ(canceller->rc, SQL_SUCCESS) << "SQLCancel: " << rcName(canceller->rc);
            EXPECT_LE(canceller->took, Promptly) << "SQLCancel waited for the call it cancels";
            expectEndedByCancel(slow, *canceller);
        } else {
            expectWithin(slow, TimeOut, "SQLExecDirect");
        }
        EXPECT_EQ(slow.rc, SQL_ERROR) << slow.describe();
        EXPECT_TRUE(hasState(slow.records, k.state)) << slow.describe();
        dog.phase("SQLFreeStmt(SQL_CLOSE) after the interrupted query");
        EXPECT_EQ(SQLFreeStmt(app.stmt, SQL_CLOSE), SQL_SUCCESS) << app.stmtRecords();
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, control), SQL_SUCCESS);
    }
    // The connection is usable: the next query answers, soon.
    dog.phase("the next query");
    Outcome next = app.execute(select);
    ASSERT_EQ(next.rc, SQL_SUCCESS) << next.describe();
    EXPECT_LE(next.seconds, NextQueryTakes) << "the next query waited for the interrupted one: " << next.describe();
    SQLINTEGER count = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLFetch(app.stmt), SQL_SUCCESS) << app.stmtRecords();
    EXPECT_EQ(SQLGetData(app.stmt, 1, SQL_C_SLONG, &count, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    dog.phase("closing");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, app.stmt), SQL_SUCCESS);
    app.stmt = nullptr;
    EXPECT_EQ(SQLDisconnect(app.dbc), SQL_SUCCESS) << app.dbcRecords();
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, app.dbc), SQL_SUCCESS);
    app.dbc = nullptr;
}

void PrintTo(const InProcessCase& k, std::ostream* out) { *out << k.name; }
std::string inProcessCaseName(const ::testing::TestParamInfo<InProcessCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(InProcess, CloudInProcessFault, ::testing::ValuesIn(inProcessCases), inProcessCaseName);

// ---------------------------------------------------------------- pyodbc

// pyodbc's own ways to the time-outs and the cancel: connect(timeout=), Connection.timeout
// (the query time-out of its cursors) and Cursor.cancel() from a timer thread.
enum class PyWay { ConnectTimeout, Cancel, QueryTimeout };

struct PyCase {
    const char* name;
    PyWay way;
    bool tcp;
    const char* state;
};

const PyCase pyCases[] = {
    {"ConnectTimeoutSilentListener", PyWay::ConnectTimeout, true, "HYT00"},
    {"CancelTcp", PyWay::Cancel, true, "HY008"},
    {"CancelInProcess", PyWay::Cancel, false, "HY008"},
    {"QueryTimeoutTcp", PyWay::QueryTimeout, true, "HYT00"},
    {"QueryTimeoutInProcess", PyWay::QueryTimeout, false, "HYT00"},
};

class CloudPyodbcFault : public Guarded, public ::testing::WithParamInterface<PyCase> {
protected:
    void SetUp() override { guard(server); }
    void TearDown() override {
        server.stop();
        runningServer = nullptr;
    }
    EngineServer server;
};

TEST_P(CloudPyodbcFault, TheTimeOutOrCancelEndsTheCall) {
    const PyCase& k = GetParam();
    std::unique_ptr<FaultProxy> silent;
    std::string connection;
    if (k.way == PyWay::ConnectTimeout) {
        silent = std::make_unique<FaultProxy>(0, HoldLimit);
        connection = tcpConnection(silent->port());
    } else if (k.tcp) {
        dog.phase("starting the engine's server");
        int port = server.port(workDirectory() + "/server.log");
        ASSERT_NE(port, 0);
        connection = tcpConnection(port);
    } else {
        connection = inProcessConnection();
    }
    // The engine's log, where the slow query shows once it has reached the engine.
    const std::string log = workDirectory() + (k.tcp ? "/server.log" : "/inprocess.log");
    // The program's own alarm ends it should the driver hang it; a call that neither its
    // time-out nor the cancel ended still comes back before that, at the end of the delay.
    std::string program = "import pyodbc, signal, threading, time\n"
                          "signal.alarm(60)\n"
                          "cs = r'''" +
                          connection +
                          "'''\n"
                          "def report(t0, e=None):\n"
                          "    print('outcome %s %.3f' % (e.args[0] if e else 'ok', time.monotonic() - t0))\n"
                          "    if e: print('message', e)\n";
    switch (k.way) {
    case PyWay::ConnectTimeout:
        program += "t0 = time.monotonic()\n"
                   "try:\n"
                   "    pyodbc.connect(cs, timeout=3, autocommit=True).close()\n"
                   "    report(t0)\n"
                   "except pyodbc.Error as e:\n"
                   "    report(t0, e)\n";
        break;
    case PyWay::Cancel:
    case PyWay::QueryTimeout:
        program += "c = pyodbc.connect(cs, autocommit=True)\n";
        if (k.way == PyWay::QueryTimeout) {
            program += "c.timeout = " + std::to_string(TimeOut) +
                       "\n"
                       "print('timeout', c.timeout)\n";
        }
        // The control statement has a cursor of its own, kept open: nothing goes to the
        // engine between it and the query it slows.
        program += "cur = c.cursor()\n"
                   "control = c.cursor()\n"
                   "control.execute('" +
                   DelayFault + "')\n";
        program += "t0 = time.monotonic()\n";
        // The cancel comes once the slow query has reached the engine (the line after the
        // delay fault's in its log), and no sooner than a second after the call began. What
        // it saw is said by the main thread, after the call.
        if (k.way == PyWay::Cancel) {
            program += "def under_way():\n"
                       "    try:\n"
                       "        with open(r'''" +
                       log +
                       "''') as f:\n"
                       "            lines = f.read().splitlines()\n"
                       "    except OSError:\n"
                       "        return False\n"
                       "    faults = [i for i, line in enumerate(lines) if '" +
                       DelayFault +
                       "' in line]\n"
                       "    return bool(faults) and faults[-1] + 1 < len(lines) and 'sql=" +
                       SlowQuery +
                       "' in lines[faults[-1] + 1]\n"
                       "seen = {}\n"
                       "def cancel():\n"
                       "    give_up = time.monotonic() + 30\n"
                       "    while not under_way() and time.monotonic() < give_up:\n"
                       "        time.sleep(0.005)\n"
                       "    time.sleep(max(0, t0 + 1.0 - time.monotonic()))\n"
                       "    seen['way'] = 'under-way' if under_way() else 'not-under-way'\n"
                       "    seen['at'] = time.monotonic() - t0\n"
                       "    try:\n"
                       "        cur.cancel()\n"
                       "        seen['cancel'] = 'cancelled'\n"
                       "    except pyodbc.Error as e:\n"
                       "        seen['cancel'] = 'cancel failed %s' % e\n"
                       "timer = threading.Thread(target=cancel)\n"
                       "timer.start()\n";
        }
        program += "try:\n"
                   "    cur.execute('" +
                   SlowQuery +
                   "')\n"
                   "    report(t0)\n"
                   "except pyodbc.Error as e:\n"
                   "    report(t0, e)\n";
        if (k.way == PyWay::Cancel) {
            program += "timer.join()\n"
                       "print(seen['cancel'])\n"
                       "print('cancel %s %.3f' % (seen['way'], seen['at']))\n";
        }
        program += "try:\n"
                   "    cur.close()\n"
                   "    c.close()\n"
                   "except pyodbc.Error as e:\n"
                   "    print('close', e)\n";
        break;
    }
    program += "print('done')\n";
    std::string path = workDirectory() + "/program.py";
    std::ofstream(path) << program;
    dog.phase("the pyodbc program");
    std::string output;
    FILE* pipe = popen((std::string(ZU_PYTHON3) + " " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        output += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("\ndone\n"), std::string::npos) << output;
    std::size_t at = output.find("outcome ");
    ASSERT_NE(at, std::string::npos) << output;
    char state[16] = {};
    double seconds = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "outcome %15s %lf", state, &seconds), 2) << output;
    EXPECT_EQ(std::string(state), k.state) << output;
    switch (k.way) {
    case PyWay::ConnectTimeout: {
        // pyodbc 4 follows a failed SQLDriverConnectW with the ANSI SQLDriverConnect, each
        // under a login time-out of its own: every attempt's link must end by its time-out.
        std::vector<double> held = silent->heldUntilDriverLeft();
        EXPECT_EQ(int(held.size()), silent->linksTaken()) << "a link outlived the login time-out\n"
                                                          << silent->journal() << output;
        for (double h : held) {
            EXPECT_GE(h, 0.7 * 3) << silent->journal();
            EXPECT_LE(h, 3 + Lateness) << silent->journal();
        }
        EXPECT_GE(seconds, 0.7 * 3) << output;
        EXPECT_LE(seconds, (3 + Lateness) * double(held.size())) << output << silent->journal();
        return;
    }
    case PyWay::QueryTimeout:
        EXPECT_NE(output.find("timeout " + std::to_string(TimeOut) + "\n"), std::string::npos) << output;
        EXPECT_GE(seconds, 0.7 * TimeOut) << output;
        EXPECT_LE(seconds, TimeOut + Lateness) << output;
        break;
    case PyWay::Cancel: {
        EXPECT_NE(output.find("\ncancelled\n"), std::string::npos) << output;
        std::size_t line = output.find("\ncancel ");
        ASSERT_NE(line, std::string::npos) << output;
        char way[32] = {};
        double cancelledAt = 0;
        ASSERT_EQ(std::sscanf(output.c_str() + line, "\ncancel %31s %lf", way, &cancelledAt), 2) << output;
        EXPECT_EQ(std::string(way), "under-way") << "the query had not reached the engine when the cancel came\n"
                                                 << output;
        EXPECT_GE(seconds, 0.9) << output;
        EXPECT_GE(seconds, cancelledAt) << "returned before the cancel\n" << output;
        EXPECT_LE(seconds - cancelledAt, CancelTakes) << output;
        break;
    }
    }
    EXPECT_NE(requestAfterDelayFault(log).find("sql=" + SlowQuery), std::string::npos)
        << "the delay went to another request: " << requestAfterDelayFault(log);
}

void PrintTo(const PyCase& k, std::ostream* out) { *out << k.name; }
std::string pyCaseName(const ::testing::TestParamInfo<PyCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Pyodbc, CloudPyodbcFault, ::testing::ValuesIn(pyCases), pyCaseName);

} // namespace
