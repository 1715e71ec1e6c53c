/*
 * Checks what a connection of the ODBC framework does around and inside a call: which diagnostics
 * list and lock it takes and gives back, how it answers function questions, native SQL and
 * disconnect, and how handle keys protect stored text. A typical test writes a short script, lets
 * Handles build the environment, handles and connections from it, makes a call, then compares the
 * return code, the handle's diagnostics and the connection's log. Tests of the framework's default
 * bodies work on the ListTest fixture's connection and list instead. The current diagnostics list
 * belongs to the thread, so a test that pushes one pops it again before it goes out of scope.
 */
#include "unithelp.h"

#include "basedispatch.h"
#include "basestr.h"
#include "testconn.h"
#include "testdrv.h"

#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Parses the script from memory, so a case can carry its directives inline, one to a line. Empty
// text is allowed and gives a script without directives.
Script scriptOf(const std::string& text) {
    std::istringstream in(text);
    return parseScript(in);
}

// An environment of the test driver with connection handles, each with a connection of the
// script attached (or of make, when given).
class Handles {
public:
    using Maker = std::function<TestDriverConnection*(TestDriverEnv&)>;
    // The script is parsed into env before any handle exists, and the default connections all take
    // env.script, so the handles of one object share one script. A make function gets the finished
    // environment and returns a new connection, which is then attached just like a default one.
    explicit Handles(const std::string& text, int count = 1, const Maker& make = nullptr) : env(scriptOf(text)) {
        for (int i = 0; i < count; ++i) {
            stubs.emplace_back(new BaseStubConnection(&env));
            auto* connection = make ? make(env) : new TestDriverConnection(&env, env.script);
            stubs.back()->attachConnection(connection);
            connections.push_back(connection);
        }
    }
    // Declared first so that it is destroyed last: members go in reverse order, and the handles
    // and connections below were built with a pointer to this environment.
    TestDriverEnv env;
    std::vector<std::unique_ptr<BaseStubConnection>> stubs;
    // Plain pointers for the tests' convenience: connections[i] is the one attached to stubs[i].
    // Handles itself deletes none of them.
    std::vector<TestDriverConnection*> connections;
};

// Whether another thread can take the lock now (the locks are recursive, so the holder
// itself always could).
bool freeForOthers(ZuCriticalSection& lock) {
    bool taken = false;
    // The thread gives back a lock it managed to take, so asking leaves the lock as it was. join()
    // comes before taken is read, which makes the plain bool enough to carry the answer across
    // threads.
    std::thread([&] {
        taken = lock.tryEnter();
        if (taken) {
            lock.leave();
        }
    }).join();
    return taken;
}

// Returns the lines without their newlines. A file that can't be opened gives an empty list rather
// than an error, so a caller sees it as missing lines.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, not parts of them: "leave 4" is not found in a log that holds "leave 44".
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Records count from 1. When record n can't be read the answer is an empty string, which lets the
// case tables write u"" for "no record". The buffer holds the five characters of an SQLSTATE and
// the terminator.
std::u16string stateOf(BaseErrorList& list, std::int16_t n) {
    char16_t state[6] = {};
    if (list.getDiagRec(n, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) {
        return u"";
    }
    return state;
}

// ---------------------------------------------------------------- the call bracket

struct BracketCase {
    const char* name;
    const char* script;
    // The id asked for; 0xFFFF passes a null output.
    std::uint16_t function;
    SQLRETURN rc;
    const char16_t* firstState;
    // Errors and warnings together, counted after the call has left.
    std::uint32_t records;
    // Whether the log must hold the begin line for the function id above. It tells a call that was
    // stopped on the way in from one that reached the driver's hook.
    bool asked;
};

class Bracket : public ::testing::TestWithParam<BracketCase> {};

// Runs one getFunctions() call between a stale record on the handle's list and a foreign current
// list. The stale 08003 must not show up in the record count, and the foreign list must be current
// again afterwards, whatever the call returned.
TEST_P(Bracket, ListIsTheCallsAndEverythingIsGivenBack) {
    const BracketCase& c = GetParam();
    Handles h(c.script);
    BaseStubConnection& stub = *h.stubs[0];
    TestDriverConnection& connection = *h.connections[0];
    // A record of an earlier call is gone once the next call enters.
    stub.errorList.pushCurrent();
    postSqlStateError(ZuSqlStateIndex::S08003);
    stub.errorList.popCurrent();
    // Stands for the list that was current before the call. With a real list here the test can
    // tell "the former list was restored" from "the current list was merely cleared".
    BaseErrorList outer;
    outer.pushCurrent();
    std::uint16_t value = 0;
    EXPECT_EQ(connection.getFunctions(c.function == 0xFFFF ? 7 : c.function, c.function == 0xFFFF ? nullptr : &value),
              c.rc);
    EXPECT_EQ(currentErrorList(), &outer);
    outer.popCurrent();
    EXPECT_TRUE(freeForOthers(stub.apiLock));
    EXPECT_EQ(stub.errorList.recordCount(), c.records);
    EXPECT_EQ(stateOf(stub.errorList, 1), c.firstState);
    EXPECT_EQ(stub.errorList.apiId, BaseConnection::ApiGetFunctions);
    EXPECT_EQ(stub.errorList.entered, 1);
    EXPECT_EQ(stub.errorList.connection(), &connection);
    EXPECT_EQ(contains(connection.lines(), "function " + std::to_string(c.function) + " begin"), c.asked);
    // 44 is the ODBC id of SQLGetFunctions. The line is expected in every row, also where the
    // enter hook refuses, so leaving is part of a refused call too.
    EXPECT_TRUE(contains(connection.lines(), "leave 44"));
}

// The rows show how the list and the hooks shape the return code. Two warnings turn success into
// SQL_SUCCESS_WITH_INFO, but an error record beside a warning leaves SQL_SUCCESS as it is. A
// refusing enter hook gives SQL_ERROR before the driver is asked; a refusing leave hook gives
// SQL_ERROR after it was asked, here without any record.
const BracketCase bracketCases[] = {
    {"Plain", "", 7, SQL_SUCCESS, u"", 0, true},
    {"WarningsOnlyGiveSuccessWithInfo", "warning at=function state=2\nwarning at=function state=4\n", 7,
     SQL_SUCCESS_WITH_INFO, u"01000", 2, true},
    {"ErrorWithSuccessKeepsSuccess", "error at=function state=60\nwarning at=function state=2\n", 7, SQL_SUCCESS,
     u"HY000", 2, true},
    {"EnterHookRefusesBeforeAnyWork", "onenter 1\nerror at=enter state=60\n", 7, SQL_ERROR, u"HY000", 1, false},
    {"LeaveHookTurnsSuccessIntoError", "onleave 1\n", 7, SQL_ERROR, u"", 0, true},
    {"FailingHookReturnsEarly", "function-fails 7\n", 7, SQL_ERROR, u"HY000", 1, true},
    {"NullOutputAsksNothing", "", 0xFFFF, SQL_SUCCESS, u"", 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, Bracket, ::testing::ValuesIn(bracketCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the call object directly to show that its destructor does the leaving: inside the block the
// handle's list is current and its lock is held, after the block both are given back and the leave
// line is logged, though finish() was never called.
TEST(CallObject, EveryWayOutLeavesTheCall) {
    Handles h("");
    BaseStubConnection& stub = *h.stubs[0];
    BaseErrorList outer;
    outer.pushCurrent();
    {
        BaseConnectionCall call(*h.connections[0], BaseConnection::ApiNativeSql);
        ASSERT_TRUE(call.ok());
        EXPECT_EQ(currentErrorList(), &stub.errorList);
        EXPECT_FALSE(freeForOthers(stub.apiLock));
        postSqlStateWarning(ZuSqlStateIndex::S01000);
        // Left without finish(), as an early return or an exception leaves it.
    }
    EXPECT_EQ(currentErrorList(), &outer);
    EXPECT_TRUE(freeForOthers(stub.apiLock));
    EXPECT_TRUE(contains(h.connections[0]->lines(), "leave 62"));
    outer.popCurrent();
}

// A connection that was never attached has no handle whose list could be used, so the call id
// lands in the environment's list. No list was current before the call, hence the null expected
// after it. An id as high as 9999 is still answered with success.
TEST(CallObject, AConnectionWithoutHandleReportsOnTheEnvironment) {
    TestDriverEnv env(scriptOf(""));
    TestDriverConnection connection(&env, env.script);
    std::uint16_t value = 0;
    EXPECT_EQ(connection.getFunctions(9999, &value), SQL_SUCCESS);
    EXPECT_EQ(env.errorList.apiId, BaseConnection::ApiGetFunctions);
    EXPECT_EQ(currentErrorList(), nullptr);
}

// ---------------------------------------------------------------- threading models

struct LockCase {
    const char* name;
    int model;
    bool sameConnection;
    // Whether the second question has to wait until the first has left the driver.
    bool serialised;
};

// Lets GoogleTest print the case by its name; without it a failure would show the bytes of the
// struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class Threading : public ::testing::TestWithParam<LockCase> {};

// The two questions of a Threading case. The first (function 7) stays inside the driver until
// the second (function 9) has begun, or until the patience has passed since the second thread
// made its call: a second that need not wait is inside before the first leaves however
// loaded the machine, and one that must wait never begins there, so the first leaves once the
// patience is spent.
struct Meeting {
    // Guards the flags and the time below; both threads of the test and its main thread use them.
    std::mutex lock;
    std::condition_variable changed;
    // Set before the threads start and not changed afterwards.
    std::chrono::milliseconds patience{0};
    bool firstBegun = false;
    bool secondAsked = false;
    bool secondBegun = false;
    // Has a meaning once secondAsked is true; the two are written under the same hold of the lock.
    std::chrono::steady_clock::time_point asked;
};

class MeetingConnection : public TestDriverConnection {
public:
    MeetingConnection(TestDriverEnv& env, Meeting& meeting)
        : TestDriverConnection(&env, env.script), meeting(meeting) {}
    // Holds the first question inside the driver so that the log shows whether another call can
    // get in meanwhile. Id 9 announces itself and goes on; any other id waits, first for the
    // second thread to ask, then for it to begin or for the patience to run out.
    int supportsFunction(std::uint16_t functionId, std::uint16_t* out) override {
        // Written before the flags are set. The first thread is released by secondBegun, so a
        // begin line written later could end up behind "function 7 end" and hide that the two
        // calls overlapped.
        note("function " + std::to_string(functionId) + " begin");
        std::unique_lock<std::mutex> hold(meeting.lock);
        if (functionId == 9) {
            meeting.secondBegun = true;
            meeting.changed.notify_all();
        } else {
            meeting.firstBegun = true;
            meeting.changed.notify_all();
            meeting.changed.wait(hold, [this] { return meeting.secondAsked; });
            // The deadline counts from the moment the second thread asked, not from here, so a
            // slow start of that thread doesn't use up the patience. Waiting releases the mutex,
            // which the second call needs in order to announce itself.
            meeting.changed.wait_until(hold, meeting.asked + meeting.patience, [this] { return meeting.secondBegun; });
        }
        // Released before the end line is written, so the order of the end lines is left to the
        // threads.
        hold.unlock();
        *out = 1;
        note("function " + std::to_string(functionId) + " end");
        return 0;
    }

private:
    Meeting& meeting;
};

// Two threads ask a question; the second asks once the first is inside the driver. The log
// shows whether the second waited for the first. Where it must not wait, the first stays inside
// up to ten seconds for it; where it must, a quarter of a second is room enough for a second
// that wrongly goes ahead.
TEST_P(Threading, ModelDecidesWhoWaits) {
    const LockCase& c = GetParam();
    char pattern[] = "/tmp/zuthreads.XXXXXX";
    // Creates an empty file with a name of its own, so parallel runs don't mix their logs. The
    // descriptor is closed at once because the log is written and read by path.
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string log = pattern;
    // Declared before the handles, so it outlives them: the connections made below keep a
    // reference to it.
    Meeting meeting;
    meeting.patience = std::chrono::milliseconds(c.serialised ? 250 : 10000);
    Handles h("threading " + std::to_string(c.model) + "\nlog " + log + "\n", 2,
              [&meeting](TestDriverEnv& env) { return new MeetingConnection(env, meeting); });
    TestDriverConnection* first = h.connections[0];
    TestDriverConnection* second = c.sameConnection ? first : h.connections[1];
    auto ask = [](TestDriverConnection* connection, std::uint16_t id) {
        // Each thread has its own current list under the call's.
        BaseErrorList own;
        own.pushCurrent();
        std::uint16_t value = 0;
        connection->getFunctions(id, &value);
        own.popCurrent();
    };
    std::thread a(ask, first, std::uint16_t(7));
    {
        std::unique_lock<std::mutex> hold(meeting.lock);
        // The second thread may start once the first is inside the driver. Without this wait
        // function 9 could come first and both expected orders would be wrong.
        meeting.changed.wait(hold, [&meeting] { return meeting.firstBegun; });
    }
    std::thread b([&] {
        {
            std::lock_guard<std::mutex> hold(meeting.lock);
            // Set before the call, because a call that has to wait for the lock could no longer
            // report that it was made.
            meeting.secondAsked = true;
            meeting.asked = std::chrono::steady_clock::now();
        }
        meeting.changed.notify_all();
        ask(second, 9);
    });
    a.join();
    b.join();
    std::vector<std::string> order;
    // Keeps the begin and end lines of the questions; other lines of the log, such as those for
    // leaving a call, play no part in the order.
    for (const std::string& line : readLines(log)) {
        if (line.rfind("function", 0) == 0) {
            order.push_back(line);
        }
    }
    std::remove(log.c_str());
    // The order when the second call waits: 7 ends before 9 begins, since the lock is given back
    // when the first call leaves.
    std::vector<std::string> serial = {"function 7 begin", "function 7 end", "function 9 begin", "function 9 end"};
    if (c.serialised) {
        EXPECT_EQ(order, serial);
        return;
    }
    // The second began while the first was inside; which of the two leaves first is the
    // scheduler's business.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
              (std::vector<std::string>{"function 7 begin", "function 9 begin"}));
    // The end lines are sorted before comparing, so either order of leaving passes.
    std::vector<std::string> ends(order.begin() + 2, order.end());
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"function 7 end", "function 9 end"}));
}

// Calls on one connection share its handle's diagnostics and lists, so they wait for each other
// in every model; model 0 lets only the statements' calls run side by side.
const LockCase lockCases[] = {
    {"NoLockOneConnection", 0, true, true},    {"NoLockTwoConnections", 0, false, false},
    {"PerHandleOneConnection", 1, true, true}, {"PerHandleTwoConnections", 1, false, false},
    {"PerDriverOneConnection", 2, true, true}, {"PerDriverTwoConnections", 2, false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, Threading, ::testing::ValuesIn(lockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A handle can be marked as owned by a running thread. A call made by that very thread then goes
// ahead without taking the handle's lock, which another thread finds free in the middle of the
// call.
TEST(Threading, TheMarkedOwnerTakesNoLock) {
    Handles h("threading 1\n");
    BaseStubConnection& stub = *h.stubs[0];
    stub.ownerActive = 1;
    stub.ownerThread = gettid();
    BaseConnectionCall call(*h.connections[0], BaseConnection::ApiGetFunctions);
    EXPECT_TRUE(freeForOthers(stub.apiLock));
    EXPECT_EQ(call.finish(SQL_SUCCESS), SQL_SUCCESS);
    // The mark is removed after finish(), so the call sees the same owner when it enters and when
    // it leaves.
    stub.ownerThread = BaseStubConnection::NoOwnerThread;
    stub.ownerActive = 0;
}

// With no connection attached the lock is the one kept for the driver number, not the handle's
// own. The posted warning also shows that the handle's list is in use: leaving with SQL_SUCCESS
// returns SQL_SUCCESS_WITH_INFO.
TEST(Threading, ACallOnAHandleWithoutConnectionTakesTheDriversLock) {
    Handles h("", 1);
    BaseStubConnection stub(&h.env);
    ZuCriticalSection* driverLock = BaseEnv::tableLock(TestDriverNumber);
    ASSERT_NE(driverLock, nullptr);
    stub.enterFunction(BaseApi::GetEnvAttr);
    EXPECT_FALSE(freeForOthers(*driverLock));
    postSqlStateWarning(ZuSqlStateIndex::S01000);
    EXPECT_EQ(stub.leaveFunction(SQL_SUCCESS), SQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(freeForOthers(*driverLock));
}

// ---------------------------------------------------------------- SQLGetFunctions

struct FunctionsCase {
    const char* name;
    const char* script;
    std::uint16_t id;
    // The ids the answer reports as supported (ALL_FUNCTIONS, ODBC3_ALL_FUNCTIONS), or the
    // value of the single id.
    std::set<int> supported;
    // Used when id names one function; the rows for the two "all functions" ids leave it at 0.
    std::uint16_t single;
};

class Functions : public ::testing::TestWithParam<FunctionsCase> {};

// One body for the three shapes of the answer: a bitmap of 4000 bits, an array of 100 values, or a
// single value. Each branch also looks at the element just past the answer.
TEST_P(Functions, AnswersWithTheWorkaroundsApplied) {
    const FunctionsCase& c = GetParam();
    Handles h(c.script);
    std::uint16_t out[260];
    // The filler has bits set, so a bitmap that was only added to and not cleared first would
    // report functions nobody supports. It also makes a write past the end visible.
    std::fill(std::begin(out), std::end(out), std::uint16_t(0xABCD));
    ASSERT_EQ(h.connections[0]->getFunctions(c.id, out), SQL_SUCCESS);
    if (c.id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        for (int id = 0; id < 4000; ++id) {
            // Sixteen ids share one word. Id 1017 is word 63, bit 9 (63 * 16 + 9), and id 3999 is
            // word 249, bit 15, the last bit of the answer; out[250] must therefore keep the
            // filler.
            EXPECT_EQ(SQL_FUNC_EXISTS(out, id) == SQL_TRUE, c.supported.count(id) == 1) << id;
        }
        EXPECT_EQ(out[250], 0xABCD);
    } else if (c.id == SQL_API_ALL_FUNCTIONS) {
        for (int id = 0; id < 100; ++id) {
            EXPECT_EQ(out[id], c.supported.count(id) ? 1 : 0) << id;
        }
        // The answer covers ids 0 to 99. One row supports id 100 as well, and its value must not
        // be stored.
        EXPECT_EQ(out[100], 0xABCD);
    } else {
        EXPECT_EQ(out[0], c.single);
        EXPECT_EQ(out[1], 0xABCD);
    }
}

// Workaround bit 0x400 hides SQLExtendedFetch (59) and 0x4000000 hides SQLSetDescField (1017),
// whichever form of the question is used. The last row sets every bit below 0x4000000 except
// 0x400, and 59 is still reported.
const FunctionsCase functionsCases[] = {
    {"Odbc3BitmapIsClearedFirst",
     "functions 0\nfunction 7 1\nfunction 1017 1\nfunction 3999 1\n",
     SQL_API_ODBC3_ALL_FUNCTIONS,
     {7, 1017, 3999},
     0},
    {"Odbc3HidesExtendedFetch",
     "functions 0\nfunction 59 1\nfunction 7 1\nworkarounds 0x400\n",
     SQL_API_ODBC3_ALL_FUNCTIONS,
     {7},
     0},
    {"Odbc3HidesSetDescField",
     "functions 0\nfunction 1017 1\nfunction 59 1\nworkarounds 0x4000000\n",
     SQL_API_ODBC3_ALL_FUNCTIONS,
     {59},
     0},
    {"AllFunctionsOneValueEach",
     "functions 0\nfunction 1 1\nfunction 59 1\nfunction 99 1\nfunction 100 1\n",
     SQL_API_ALL_FUNCTIONS,
     {1, 59, 99},
     0},
    {"AllFunctionsHidesExtendedFetch",
     "functions 0\nfunction 1 1\nfunction 59 1\nworkarounds 1024\n",
     SQL_API_ALL_FUNCTIONS,
     {1},
     0},
    {"SingleSupported", "functions 0\nfunction 44 1\n", 44, {}, 1},
    {"SingleUnsupported", "functions 0\n", 44, {}, 0},
    {"SingleHiddenExtendedFetch", "workarounds 0x400\n", SQL_API_SQLEXTENDEDFETCH, {}, 0},
    {"SingleHiddenSetDescField", "workarounds 0x4000000\n", SQL_API_SQLSETDESCFIELD, {}, 0},
    {"SingleOtherWorkaroundBitsHideNothing", "workarounds 0x3FFFBFF\n", SQL_API_SQLEXTENDEDFETCH, {}, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, Functions, ::testing::ValuesIn(functionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hidden function is answered with 0 by the framework alone. The value starts as 7 so that the 0
// must have been stored, and the log must show no question to the driver; 0x4000400 is both hiding
// bits together.
TEST(Functions, HiddenIdsAreNotAsked) {
    Handles h("workarounds 0x4000400\n");
    std::uint16_t value = 7;
    ASSERT_EQ(h.connections[0]->getFunctions(SQL_API_SQLEXTENDEDFETCH, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(h.connections[0]->getFunctions(SQL_API_SQLSETDESCFIELD, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(contains(h.connections[0]->lines(), "function 59 begin"));
    EXPECT_FALSE(contains(h.connections[0]->lines(), "function 1017 begin"));
}

// The bitmap is built by asking id after id. When 300 fails the loop stops, the call returns
// SQL_ERROR with the driver's record, and 301 is not asked.
TEST(Functions, AFailingQuestionEndsTheBitmap) {
    Handles h("function-fails 300\n");
    std::uint16_t out[250];
    EXPECT_EQ(h.connections[0]->getFunctions(SQL_API_ODBC3_ALL_FUNCTIONS, out), SQL_ERROR);
    EXPECT_EQ(stateOf(h.stubs[0]->errorList, 1), u"HY000");
    EXPECT_FALSE(contains(h.connections[0]->lines(), "function 301 begin"));
}

// ---------------------------------------------------------------- SQLNativeSql and disconnect

TEST(NativeSql, TextComesBackTranslatedAndCutWithItsLength) {
    Handles h("");
    const char16_t text[] = u"SELECT {fn NOW()} FROM t";
    char16_t out[40];
    std::int32_t length = -1;
    // The framework writes one blank for "{fn" and drops the "}"; the driver keeps the value.
    EXPECT_EQ(h.connections[0]->nativeSql(text, SQL_NTS, out, 40, &length), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(out), u"SELECT  NOW() FROM t");
    // The text has 24 units. The four of "{fn " become one blank and the "}" goes: 24 - 3 - 1 =
    // 20, the terminator not counted.
    EXPECT_EQ(length, 20);
    EXPECT_TRUE(contains(h.connections[0]->lines(), "escape 4 " + std::to_string(baseScalarFunctionNumber(u"NOW", 3))));
    // An explicit length is a text of that many units; a cut output reports 01004.
    EXPECT_EQ(h.connections[0]->nativeSql(text, 6, out, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(out), u"SEL");
    // The buffer of 4 units takes three and the terminator, while the length reported is that of
    // the whole result, so a caller can tell how much room it needs.
    EXPECT_EQ(length, 6);
    EXPECT_EQ(stateOf(h.stubs[0]->errorList, 1), u"01004");
    EXPECT_TRUE(contains(h.connections[0]->lines(), "preprocess"));
}

// With this workaround bit disconnect() answers success and does nothing else: the Connected flag
// stays, and the log stays empty, without even the line a call writes when it leaves.
TEST(Disconnect, WorkaroundsLeaveTheConnectionAsItIs) {
    Handles h("workarounds 0x1000\n");
    TestDriverConnection& connection = *h.connections[0];
    connection.flagsA |= BaseConnection::Connected;
    EXPECT_EQ(connection.disconnect(), SQL_SUCCESS);
    EXPECT_TRUE(connection.flagsA & BaseConnection::Connected);
    EXPECT_TRUE(connection.lines().empty());
}

// Changes several pieces of session state, each checked before the disconnect, and expects them
// back at their defaults afterwards: the flags, the name, the size of the remarks column and the
// hook encoding.
TEST(Disconnect, TheBodyForgetsTheSession) {
    Handles h("remarks 1000 0\n");
    TestDriverConnection& connection = *h.connections[0];
    ASSERT_EQ(connection.connect(u"Dsn", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    // No profile names a driver for "Dsn": the session is the default data source's. Give it
    // a name of its own to forget.
    EXPECT_EQ(std::string(connection.getDataSourceName()), "Default");
    ASSERT_EQ(connection.dataSourceName.assign(u"Dsn"), 0);
    // The 8-bit name is kept from the earlier question and doesn't follow the wide one. Freeing it
    // and setting the pointer to null makes getDataSourceName() build it again from
    // dataSourceName.
    zuFree(connection.dataSourceNameA);
    connection.dataSourceNameA = nullptr;
    EXPECT_EQ(std::string(connection.getDataSourceName()), "Dsn");
    // Index 4 is the last of the five SQLTables columns, the remarks. The script's 1000 replaces
    // its size while connected; disconnecting brings back 254.
    EXPECT_EQ(connection.tablesColumns[4].columnSize, 1000);
    connection.encodingMode = BaseConnection::HookTextUtf8;
    EXPECT_EQ(connection.disconnect(), SQL_SUCCESS);
    EXPECT_FALSE(connection.flagsA & BaseConnection::Connected);
    EXPECT_TRUE(connection.flagsA & BaseConnection::NoBrowseSession);
    EXPECT_EQ(std::string(connection.getDataSourceName()), "Default");
    EXPECT_EQ(connection.tablesColumns[4].columnSize, 254);
    EXPECT_EQ(connection.tablesColumns[4].sqlType, SQL_VARCHAR);
    EXPECT_EQ(connection.encodingMode, BaseConnection::HookTextAnsi);
}

// A handle may hold a second, spare connection beside the attached one. Disconnecting the handle
// drops the spare and clears its ready mark, but closes the attached connection without removing
// it, and the handle's list still refers to it.
TEST(Disconnect, ASpareGoesAndTheAttachedConnectionStays) {
    Handles h("");
    BaseStubConnection& stub = *h.stubs[0];
    TestDriverConnection* attached = h.connections[0];
    auto* spare = new TestDriverConnection(&h.env, h.env.script);
    stub.attachConnection(spare);
    // Points the handle back at the first connection, so the one added last is the spare.
    stub.attached = attached;
    stub.spareReady = 1;
    ASSERT_EQ(attached->connect(u"D", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(baseDisconnect(baseHandleOf(&stub)), SQL_SUCCESS);
    EXPECT_EQ(stub.connections.count, 1u);
    EXPECT_EQ(stub.attached, attached);
    EXPECT_EQ(stub.spareReady, 0);
    EXPECT_EQ(stub.errorList.connection(), attached);
    EXPECT_TRUE(contains(attached->lines(), "close"));
    EXPECT_FALSE(attached->flagsA & BaseConnection::Connected);
}

// ---------------------------------------------------------------- keys

TEST(Keys, LettersComeFromTheRandomSourceAndDoNotRepeat) {
    // Draws enough keys that a source leaving out a letter or repeating itself shows up: 2000
    // different keys, and all 52 upper and lower case letters seen at least once.
    std::set<std::string> seen;
    std::set<char> letters;
    for (int i = 0; i < 2000; ++i) {
        char key[BaseKeyLetters];
        ASSERT_EQ(baseMakeKeyLetters(key), 0);
        for (char c : key) {
            ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << int(c);
            letters.insert(c);
        }
        // A key has no terminator, so strings are made from it with an explicit length.
        seen.insert(std::string(key, BaseKeyLetters));
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(letters.size(), 52u);
    // Two handles made in the same instant have different keys.
    BaseStubConnection first(nullptr), second(nullptr);
    EXPECT_TRUE(first.handleKeyReady && second.handleKeyReady);
    EXPECT_NE(std::string(first.handleKey, BaseKeyLetters), std::string(second.handleKey, BaseKeyLetters));
}

// Each pair of letters gives one byte from their low four bits, and the top bit is flipped when
// the low seven bits hold an even number of ones. "AB" gives 0x12 with two ones, so 0x92; "CD"
// gives 0x34 with three and stays; "IK" gives 0x9B, whose low seven bits hold four, so 0x1B.
TEST(Keys, FoldingTakesLowNibblesAndFlipsTheTopBitOnEvenCounts) {
    unsigned char key[8];
    baseFoldKey("ABCDEFGHIKLMNOPA", key);
    const unsigned char expected[8] = {0x92, 0x34, 0xD6, 0xF8, 0x1B, 0x4D, 0x6F, 0x01};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(key[i], expected[i]) << i;
    }
}

// Stores a connection string, checks that the stored bytes differ from the text, and reads it back
// with the folded key. The length stays readable, as 22 units, while the data is protected.
TEST(Keys, ConnectionStringAndSecretAreStoredProtected) {
    BaseStubConnection stub(nullptr);
    BaseErrorList list;
    list.pushCurrent();
    char before[BaseKeyLetters];
    // Copied now because storing replaces the handle's key; the comparison below depends on the
    // old one.
    copyBytes(before, stub.handleKey, BaseKeyLetters);
    const char16_t text[] = u"DSN=x;UID=u;PWD=secret";
    ASSERT_EQ(stub.storeConnectionString(text), 0);
    EXPECT_NE(std::string(before, BaseKeyLetters), std::string(stub.handleKey, BaseKeyLetters));
    EXPECT_EQ(stub.connectionString.length, 22u);
    // Compares the 44 bytes of the 22 units, without the terminator.
    EXPECT_NE(compareBytes(stub.connectionString.data, text, sizeof text - 2), 0);
    ZuMemoryBuffer plain;
    plain.state = ZuMemoryBuffer::Plain;
    unsigned char key[8];
    // The key is folded after the store. One folded from the earlier letters would not belong to
    // the stored data.
    baseFoldKey(stub.handleKey, key);
    ASSERT_EQ(plain.unprotectFrom(stub.connectionString, key), 0);
    EXPECT_EQ(std::u16string(plain.data, plain.length), text);

    ASSERT_EQ(stub.setAttributeSecret(u"token", ZuMemoryBuffer::NullTerminated), 0);
    EXPECT_EQ(stub.attributeSecret.length, 5u);
    // Setting an empty secret drops the stored one: the data pointer is null afterwards, not a
    // protected empty text.
    ASSERT_EQ(stub.setAttributeSecret(u"", ZuMemoryBuffer::NullTerminated), 0);
    EXPECT_EQ(stub.attributeSecret.data, nullptr);
    list.popCurrent();
}

// ---------------------------------------------------------------- bodies and small services

struct DefaultCase {
    const char* name;
    std::function<long(BaseConnection&)> call;
    // One number for the whole answer. Rows with several outputs pack them into it, and rows with
    // a pointer answer 1 when it is not null.
    long result;
    // An empty text means that no record is expected; otherwise there must be exactly one, with
    // this state.
    const char16_t* state;
};

class Defaults : public ListTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(Defaults, FrameworkBodyAnswers) {
    EXPECT_EQ(GetParam().call(connection), GetParam().result);
    EXPECT_EQ(stateOf(list, 1), GetParam().state);
    EXPECT_EQ(list.recordCount(), GetParam().state[0] ? 1u : 0u);
}

std::u16string textOf(const char16_t* list) { return list; }

// Hooks a driver may leave alone answer 0 and report nothing. Optional features it doesn't offer
// answer 1 with HYC00, and hooks it would have to fill answer 1, or a null pointer, with HY000.
// loadTableFromFile stands apart: it fails without a record.
const DefaultCase defaultCases[] = {
    {"beginTransaction", [](BaseConnection& c) { return c.beginTransaction(); }, 0, u""},
    {"initialize", [](BaseConnection& c) { return c.initialize(); }, 0, u""},
    {"checkXaSwitch", [](BaseConnection& c) { return c.checkXaSwitch(); }, 0, u""},
    {"onDtcTransactionEnd", [](BaseConnection& c) { return c.onDtcTransactionEnd(); }, 0, u""},
    {"onXaBranchEnlisted", [](BaseConnection& c) { return c.onXaBranchEnlisted(); }, 0, u""},
    {"beforeDtcUnenlist", [](BaseConnection& c) { return c.beforeDtcUnenlist(); }, 0, u""},
    {"onEnterFunction", [](BaseConnection& c) { return c.onEnterFunction(); }, 0, u""},
    {"onLeaveFunction", [](BaseConnection& c) { return c.onLeaveFunction(); }, 0, u""},
    {"startXaThread", [](BaseConnection& c) { return c.startXaThread(); }, 0, u""},
    {"afterXaThreadCall", [](BaseConnection& c) { return c.afterXaThreadCall(); }, 0, u""},
    {"onDtcAbort", [](BaseConnection& c) { return c.onDtcAbort(); }, 0, u""},
    {"getXaThread", [](BaseConnection& c) { return long(c.getXaThread() != nullptr); }, 0, u""},
    {"onConnectionReset", [](BaseConnection& c) { return c.onConnectionReset(); }, 0, u""},
    {"onFailoverFailure", [](BaseConnection& c) { return c.onFailoverFailure(); }, 0, u""},
    {"onXaOpened", [](BaseConnection& c) { return c.onXaOpened(u"x"); }, 0, u""},
    {"modifyBrowse", [](BaseConnection& c) { return c.modifyBrowse(u"K", nullptr); }, 0, u""},
    {"postprocessNativeSql", [](BaseConnection& c) { return c.postprocessNativeSql(u"x", 1); }, 0, u""},
    {"preprocessSql",
     [](BaseConnection& c) {
         BaseInStringW text(u"x", 1);
         return c.preprocessSql(text);
     },
     0, u""},
    {"acceptsDriverSqlType", [](BaseConnection& c) { return c.acceptsDriverSqlType(SQL_CHAR); }, 0, u""},
    {"supportsFunctionStoresOne",
     [](BaseConnection& c) {
         std::uint16_t v = 0;
         // Gives 1 only if the hook both succeeded and stored 1; a failure becomes -1 and can't be
         // mistaken for a stored value.
         return c.supportsFunction(7, &v) == 0 ? long(v) : -1L;
     },
     1, u""},
    {"enlistInXa", [](BaseConnection& c) { return c.enlistInXa(); }, 1, u"HYC00"},
    {"unenlistFromXa", [](BaseConnection& c) { return c.unenlistFromXa(); }, 1, u"HYC00"},
    {"enlistInDtc", [](BaseConnection& c) { return c.enlistInDtc(nullptr); }, 1, u"HYC00"},
    {"getXaOpenInfo", [](BaseConnection& c) { return c.getXaOpenInfo(nullptr, nullptr); }, 1, u"HYC00"},
    {"endTransaction", [](BaseConnection& c) { return c.endTransaction(0); }, 1, u"HY000"},
    {"getDriverInfo", [](BaseConnection& c) { return c.getDriverInfo(1, nullptr, nullptr); }, 1, u"HY000"},
    {"connectWithPromptW", [](BaseConnection& c) { return c.connectWithPromptW(0, 0, 0); }, 1, u"HY000"},
    {"translateDriverEscapeW",
     [](BaseConnection& c) {
         ZuStringW s;
         ZuReplaceStringW writer(s);
         BaseEscapeClause clause{BaseEscapeKind::Date, 0};
         return c.translateDriverEscapeW(writer, 0, clause);
     },
     1, u"HY000"},
    {"createDriverSink", [](BaseConnection& c) { return long(c.createDriverSink(4) != nullptr); }, 0, u"HY000"},
    {"createDriverSource", [](BaseConnection& c) { return long(c.createDriverSource(4) != nullptr); }, 0, u"HY000"},
    {"reservedNotCapableA", [](BaseConnection& c) { return long(c.reservedNotCapableA(nullptr) != nullptr); }, 0,
     u"HY000"},
    {"loadTableFromFileWithoutRecord",
     [](BaseConnection& c) { return c.loadTableFromFile(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0); },
     1, u""},
    {"getDefaultSendBufferSize", [](BaseConnection& c) { return long(c.getDefaultSendBufferSize()); }, -1, u""},
    {"getDefaultReceiveBufferSize", [](BaseConnection& c) { return long(c.getDefaultReceiveBufferSize()); }, -1, u""},
    {"preConnectPromptWClearsTheFlag",
     [](BaseConnection& c) {
         // Starts as 7, so the expected 0 needs a return code of 0 and a flag that was really
         // cleared; an untouched flag would give 7.
         int cancelled = 7;
         ZuStringW text;
         return c.preConnectPromptW(0, 0, &cancelled, text) * 10L + cancelled;
     },
     0, u""},
    {"getDriverOptionDefaultWIsNone",
     [](BaseConnection& c) {
         // A pointer that is not null and is never followed here. The result is 0 only when the
         // call returns 0 and sets it to null; left alone, it would give 1.
         ZuValueParserW* parser = reinterpret_cast<ZuValueParserW*>(1);
         return c.getDriverOptionDefaultW(&parser) * 10L + (parser != nullptr);
     },
     0, u""},
    {"alternateServerListsAreEmpty",
     [](BaseConnection& c) {
         return long(textOf(c.getAlternateServerHostKey()).size() + textOf(c.getAlternateServerHostAlias()).size() +
                     textOf(c.getAlternateServerPortKey()).size());
     },
     0, u""},
    {"translateEscapesKeepsPlainText",
     [](BaseConnection& c) {
         BaseSqlStringW text(u"SELECT '{d x}' FROM t WHERE a = ?", SQL_NTS);
         // Both start as 9 to show that they are written. The expected 1 is 0 * 1000 + 0 * 100 + 0
         // * 10 + 1 marker + 0 for an unchanged text: the "{d x}" inside the quotes is no escape,
         // and the "?" outside them is counted.
         int kind = 9, marker = 9;
         std::uint16_t markers = 0;
         int rc = c.translateEscapes(text, 1, &markers, &marker, 0, &kind);
         return rc * 1000L + kind * 100L + marker * 10L + markers +
                (std::u16string(text.data, text.length) != u"SELECT '{d x}' FROM t WHERE a = ?");
     },
     1, u""},
    {"translateEscapesNeedsTheDriversHook",
     [](BaseConnection& c) {
         BaseSqlStringW text(u"{d '2024-01-01'}", SQL_NTS);
         return long(c.translateEscapes(text, 1, nullptr, nullptr, 0, nullptr));
     },
     1, u"HY000"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Defaults, ::testing::ValuesIn(defaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The calls name BaseConnection explicitly, which bypasses any override and runs the framework's
// own body. The text starts with the message id, so the number that was asked for can still be
// read from it.
TEST_F(ListTest, UnfilledResourceHooksSayWhoFailed) {
    char narrow[ZuMessageBufferUnits];
    connection.BaseConnection::getDriverResourceStr(1234, narrow);
    EXPECT_EQ(std::string(narrow), "1234 Driver failed to override getDriverResourceStr");
    char16_t wide[ZuMessageBufferUnits];
    connection.BaseConnection::getDriverResourceStrW(1234, wide);
    EXPECT_EQ(std::u16string(wide), u"1234 Driver failed to override getDriverResourceStr");
}

// A driver with 8-bit hooks writes its texts in its hook encoding.
class NarrowConnection : public UnitConnection {
public:
    using UnitConnection::UnitConnection;
    // Copies all 16 bytes whatever the encoding. The texts of the test are shorter and carry their
    // terminator, so what the caller reads ends within them.
    void getDriverResourceStr(std::uint16_t, char* buffer) override { copyBytes(buffer, bytes, sizeof bytes); }
    char bytes[16] = {};
};

TEST_F(ListTest, NarrowHookTextIsConvertedByTheHookEncoding) {
    NarrowConnection narrow(&env);
    // Without the wide flag the message is fetched through the 8-bit hook and then converted; with
    // it the override above would not be the one under test.
    narrow.flagsD &= ~std::uint32_t(BaseConnection::WideHooks);
    char16_t text[ZuMessageBufferUnits];
    narrow.encodingMode = BaseConnection::HookTextUtf8;
    // Five bytes of UTF-8 and the terminator; the last two bytes are one character, so the result
    // has four units.
    copyBytes(narrow.bytes, "caf\xC3\xA9", 6);
    narrow.getDriverMessage(1300, text);
    EXPECT_EQ(std::u16string(text), u"caf\u00e9");
    narrow.encodingMode = BaseConnection::HookTextUtf16;
    const char16_t units[] = u"ab\u20AC";
    // Four units with the terminator, 8 bytes in all, passed through the same char buffer. In this
    // mode the bytes are taken as UTF-16 units, not as characters of one byte.
    copyBytes(narrow.bytes, units, sizeof units);
    narrow.getDriverMessage(1300, text);
    EXPECT_EQ(std::u16string(text), u"ab\u20AC");
}

struct SizeCase {
    const char* name;
    std::int16_t type;
    std::int32_t defaultSize;
    std::int32_t bigIntMode;
    int binaryPrecision;
    std::int32_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ColumnSize : public ListTest, public ::testing::WithParamInterface<SizeCase> {};

// The third argument is 12345, a size no row expects, so an answer taken from it would fail.
TEST_P(ColumnSize, ByType) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(connection.getColumnSizeForType(c.type, c.defaultSize, 12345, c.bigIntMode, c.binaryPrecision), c.size);
}

// Fixed types ignore the default size; character and timestamp types return it. For BIGINT the
// mode decides: 0 gives 19, 1 and 3 give 20, and 2 gives the default, here 7. Float, double and
// real count decimal digits or, with the binary flag, bits: 15 or 53, and 7 or 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnSize,
    ::testing::Values(SizeCase{"DriverText", BaseSqlDriverText, 7, 0, 0, 8000}, SizeCase{"Guid", SQL_GUID, 7, 0, 0, 36},
                      SizeCase{"Bit", SQL_BIT, 7, 0, 0, 1}, SizeCase{"Tinyint", SQL_TINYINT, 7, 0, 0, 3},
                      SizeCase{"BigintMode2", SQL_BIGINT, 7, 2, 0, 7}, SizeCase{"BigintMode0", SQL_BIGINT, 7, 0, 0, 19},
                      SizeCase{"BigintMode1", SQL_BIGINT, 7, 1, 0, 20},
                      SizeCase{"BigintMode3", SQL_BIGINT, 7, 3, 0, 20}, SizeCase{"Integer", SQL_INTEGER, 7, 0, 0, 10},
                      SizeCase{"Date", SQL_TYPE_DATE, 7, 0, 0, 10}, SizeCase{"Smallint", SQL_SMALLINT, 7, 0, 0, 5},
                      SizeCase{"FloatDecimal", SQL_FLOAT, 7, 0, 0, 15}, SizeCase{"FloatBinary", SQL_FLOAT, 7, 0, 1, 53},
                      SizeCase{"DoubleDecimal", SQL_DOUBLE, 7, 0, 0, 15},
                      SizeCase{"DoubleBinary", SQL_DOUBLE, 7, 0, 1, 53}, SizeCase{"RealDecimal", SQL_REAL, 7, 0, 0, 7},
                      SizeCase{"RealBinary", SQL_REAL, 7, 0, 1, 24},
                      SizeCase{"VarcharDefault", SQL_VARCHAR, 77, 0, 1, 77},
                      SizeCase{"TimestampDefault", SQL_TYPE_TIMESTAMP, 23, 0, 0, 23}),
    [](const auto& info) { return std::string(info.param.name); });

// The script lists the types -8 (SQL_WCHAR), -10 (SQL_WLONGVARCHAR) and 4 (SQL_INTEGER). CHAR and
// LONGVARCHAR therefore have a wide partner, while VARCHAR has none because -9 is missing. The
// table is read at connect, so the same question answers 0 before it.
TEST(WideTypes, TheTypeTableDecidesPerCharacterType) {
    Handles h("wide -8 -10 4\n");
    TestDriverConnection& connection = *h.connections[0];
    // Before connect no wide type is known.
    EXPECT_EQ(connection.supportsWideTypeOf(SQL_CHAR), 0);
    ASSERT_EQ(connection.connect(u"D", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(connection.supportsWideTypeOf(SQL_CHAR), 1);
    EXPECT_EQ(connection.supportsWideTypeOf(SQL_VARCHAR), 0);
    EXPECT_EQ(connection.supportsWideTypeOf(SQL_LONGVARCHAR), 1);
    EXPECT_EQ(connection.supportsWideTypeOf(SQL_INTEGER), 1);
}

// The copies convert by unit, not by code page. U+0142 keeps its low byte 0x42 and becomes "B",
// and the byte 0xE9 widens to U+00E9. The caller frees the copies with zuFree(), and a null input
// gives a null result.
TEST(Helpers, CopiesKeepLowBytesAndWidenBytes) {
    char* narrow = copyStringW(u"A\u0142z");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(narrow), "A\x42z");
    zuFree(narrow);
    char16_t* wide = copyString("a\xE9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"a\u00e9");
    zuFree(wide);
    EXPECT_EQ(copyStringW(nullptr), nullptr);
}

TEST(Construction, StartsWithTheDocumentedDefaults) {
    UnitEnv env;
    UnitConnection c(&env);
    EXPECT_TRUE(c.flagsA & BaseConnection::NoBrowseSession);
    EXPECT_TRUE(c.capabilitiesC & BaseConnection::CapabilityC4);
    EXPECT_EQ(c.loginTimeout, 15u);
    EXPECT_EQ(c.autocommit, 1u);
    EXPECT_EQ(c.utf16CodePage, 1014u);
    EXPECT_EQ(c.poolNumber, -1);
    EXPECT_EQ(c.emulationMask, 0x1FE40u);
    EXPECT_EQ(c.tmpFileBlockSize, 65536u);
    // A new connection points at the shared catalog table itself, so this compares the address and
    // not the contents.
    EXPECT_EQ(c.tablesColumns, BaseCatalogTables::tables);
    EXPECT_EQ(c.tablesColumnCount, 5);
    EXPECT_EQ(c.proceduresColumnCount, 8);
    EXPECT_EQ(c.columnsColumnCount, 18);
    EXPECT_EQ(c.procedureColumnsColumnCount, 19);
    EXPECT_EQ(std::string(c.getDataSourceName()), "Default");
}

} // namespace
