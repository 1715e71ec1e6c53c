// The scripted test driver loaded with dlopen and called through its exports, as a Driver
// Manager calls a driver, but without one in between.
#include "exportcheck.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using AllocHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
using FreeHandleFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
using GetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using SetEnvAttrFn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
using GetDiagRecWFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*);
using GetDiagFieldWFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                      SQLSMALLINT*);
using ConnectWFn = SQLRETURN (*)(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);
using DisconnectFn = SQLRETURN (*)(SQLHDBC);
using GetFunctionsFn = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*);
using NativeSqlWFn = SQLRETURN (*)(SQLHDBC, SQLWCHAR*, SQLINTEGER, SQLWCHAR*, SQLINTEGER, SQLINTEGER*);

// Prefix of a message posted on a handle with no connection attached: the name after "ODBC " is
// blank, so the blank before the bracket belongs to the text. It is 19 units long, which the
// truncation cases count on. After a connect the driver's name fills the gap, as the Connected
// tests check.
const std::u16string NoOwner = u"[Brightwell][ODBC ]";
// Filler put around output buffers before a call. A neighbouring byte that no longer holds it
// shows that the driver wrote outside the room it was given.
constexpr unsigned char GuardByte = 0xEE;

// The entry points are plain pointers without initializers, so nothing may be called through them
// until load() has returned true. The struct does not close the library itself: whoever loaded it
// calls dlclose(library) once no handle is in use any more.
struct Driver {
    void* library = nullptr;
    AllocHandleFn allocHandle;
    FreeHandleFn freeHandle;
    GetEnvAttrFn getEnvAttr;
    SetEnvAttrFn setEnvAttr;
    GetDiagRecWFn getDiagRecW;
    GetDiagFieldWFn getDiagFieldW;
    ConnectWFn connectW;
    DisconnectFn disconnect;
    GetFunctionsFn getFunctions;
    NativeSqlWFn nativeSqlW;

    // Opens the driver and looks up each entry point by its exported name. False means either that
    // dlopen failed, with library null, or that a name was not found, with library still set. A
    // new entry point needs a pointer, a dlsym line and a term in the final condition.
    bool load() {
        // Connecting reads the profiles through the installer, which caches what it read in
        // memory of its own; kept loaded, that memory stays reachable when the driver goes.
        static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)installer;
        // RTLD_NOW makes an unresolved symbol fail here instead of at the first call that needs
        // it, and RTLD_LOCAL keeps the driver's symbols from serving libraries loaded later.
        library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return false;
        }
        allocHandle = reinterpret_cast<AllocHandleFn>(dlsym(library, "SQLAllocHandle"));
        freeHandle = reinterpret_cast<FreeHandleFn>(dlsym(library, "SQLFreeHandle"));
        getEnvAttr = reinterpret_cast<GetEnvAttrFn>(dlsym(library, "SQLGetEnvAttr"));
        setEnvAttr = reinterpret_cast<SetEnvAttrFn>(dlsym(library, "SQLSetEnvAttr"));
        getDiagRecW = reinterpret_cast<GetDiagRecWFn>(dlsym(library, "SQLGetDiagRecW"));
        getDiagFieldW = reinterpret_cast<GetDiagFieldWFn>(dlsym(library, "SQLGetDiagFieldW"));
        connectW = reinterpret_cast<ConnectWFn>(dlsym(library, "SQLConnectW"));
        disconnect = reinterpret_cast<DisconnectFn>(dlsym(library, "SQLDisconnect"));
        getFunctions = reinterpret_cast<GetFunctionsFn>(dlsym(library, "SQLGetFunctions"));
        nativeSqlW = reinterpret_cast<NativeSqlWFn>(dlsym(library, "SQLNativeSqlW"));
        // dlsym gives null for a name that is not exported, so one absent entry point fails the
        // whole load instead of crashing a later test.
        return allocHandle && freeHandle && getEnvAttr && setEnvAttr && getDiagRecW && getDiagFieldW && connectW &&
               disconnect && getFunctions && nativeSqlW;
    }
};

// Copies unit by unit up to the first zero, so the buffer must be terminated. A null pointer gives
// an empty string. Tests therefore compare text only up to the terminator and look at the units
// behind it separately.
std::u16string u16(const SQLWCHAR* text) {
    std::u16string out;
    for (; text && *text; ++text) {
        out.push_back(char16_t(*text));
    }
    return out;
}

// Looks for the name as a substring of the lines of this process's memory map, which exists on
// Linux. Keep the ".so" in the name: "libtestdrv.so" does not match a line for "libtestdrvR.so",
// since an R follows "libtestdrv" there.
bool mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs body in a child process and returns its exit status (-1 when it did not exit).
template <typename Body> int inChild(Body body) {
    // Flushes all output streams before the fork. Text still buffered would be copied into the
    // child and could be printed a second time when the child exits through std::exit.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // A child that hangs is killed by SIGALRM after ten seconds. It then did not exit by
        // itself, so the caller gets -1 and waitpid does not block the test run.
        alarm(10);
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // program. A body that wants them to run calls std::exit itself and does not come back
        // here.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS keeps only the low eight bits, so bodies return small numbers, with 0 for
    // success and a different one for each step that can fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Base fixture: one loaded driver for the suite, and one script file and at most one environment
// for each test. A test calls environment() first, then post() or a driver entry, and then reads
// the records back. Derived fixtures inherit the suite functions, so each suite loads and closes
// the driver for itself.
class Direct : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(driver.load()) << dlerror(); }
    // The library tests load and unload the driver themselves.
    static void TearDownTestSuite() { dlclose(driver.library); }

public:
    // Public because entry(), a free function further down, looks up the exports that are not in
    // Driver through it.
    static void* library() { return driver.library; }

protected:
    // Reserves a script file name of its own for the test and hands it to the driver through the
    // process environment. The file stays empty until environment() or the test writes it.
    void SetUp() override {
        char pattern[] = "/tmp/zutestdrv.XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // Only the name is needed. mkstemp has already created the file, so no other process gets
        // the same one.
        close(fd);
        scriptPath = pattern;
        // Must be set before an environment handle is allocated, because the script already counts
        // during that call: its initialize line can make the allocation fail.
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
    }
    // The environment goes before the variable and the script file do. Connection handles
    // allocated on it must be freed earlier, by the test or by the derived TearDown.
    void TearDown() override {
        if (env) {
            EXPECT_EQ(driver.freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
    }

    // A new environment that runs this script.
    void environment(const std::string& script, SQLINTEGER version = SQL_OV_ODBC3) {
        // The stream is a temporary that closes at the end of this statement, so the whole script
        // is on disk before the allocation below.
        std::ofstream(scriptPath) << script;
        // A failing ASSERT in a helper leaves only the helper. The test body would go on, with env
        // possibly null.
        ASSERT_EQ(driver.allocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        // An integer attribute travels in the pointer argument itself. SQLLEN first widens the
        // 32-bit version to the size of a pointer.
        ASSERT_EQ(driver.setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(version)), 0),
                  SQL_SUCCESS);
    }
    // Setting this private attribute makes the driver post the script's records on the
    // environment. The return code follows them: SQL_ERROR when there is an error among them,
    // SQL_SUCCESS_WITH_INFO when there are only warnings.
    SQLRETURN post() { return driver.setEnvAttr(env, TestDriverPostAttribute, nullptr, 0); }

    // What one SQLGetDiagRecW call gave back. The length counts UTF-16 units without the
    // terminator, unlike the byte lengths of SQLGetDiagFieldW.
    struct Rec {
        SQLRETURN rc;
        std::u16string state;
        SQLINTEGER native;
        std::u16string message;
        SQLSMALLINT length;
    };
    // Reads record n of the environment, counted from 1. The buffers start zeroed, so a call that
    // finds no record leaves empty strings beside its return code. Reading does not use a record
    // up: the same one can be read again until the next call that is not a diagnostic one.
    Rec record(SQLSMALLINT n) {
        SQLWCHAR state[6] = {}, message[512] = {};
        Rec r{};
        r.rc = driver.getDiagRecW(SQL_HANDLE_ENV, env, n, state, &r.native, message, 512, &r.length);
        r.state = u16(state);
        r.message = u16(message);
        return r;
    }
    // Reads the same state through the field function, so a test can hold both ways of asking
    // against each other. Sizes are in bytes here: five units make a length of 10, and the room is
    // 12 with the terminator.
    std::u16string stateField(SQLSMALLINT n) {
        SQLWCHAR state[6] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(driver.getDiagFieldW(SQL_HANDLE_ENV, env, n, SQL_DIAG_SQLSTATE, state, sizeof state, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(length, 10);
        return u16(state);
    }

    // One object shared by all derived fixtures. This works because GoogleTest runs the suites one
    // after another, each loading it at its start and closing it at its end.
    static Driver driver;
    // Stays null in a test that allocates no environment or keeps its handle in a local variable,
    // and TearDown then has nothing to free.
    SQLHENV env = nullptr;
    std::string scriptPath;
};
Driver Direct::driver;

// ---------------------------------------------------------------- handles

TEST_F(Direct, HandleTypesOutsideTheRangeGiveNoHandle) {
    // ODBC numbers its handle types 1 to 4, so 0 and 5 are the nearest values outside. The made-up
    // start value of out shows that the driver itself sets the result to null on failure.
    for (SQLSMALLINT type : {SQLSMALLINT(0), SQLSMALLINT(5)}) {
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1234);
        EXPECT_EQ(driver.allocHandle(type, nullptr, &out), SQL_ERROR) << type;
        EXPECT_EQ(out, nullptr) << type;
    }
    // 0x1234 is no real handle, so the type has to be judged before the pointer is followed.
    EXPECT_EQ(driver.freeHandle(5, reinterpret_cast<SQLHANDLE>(0x1234)), SQL_ERROR);
}

// Writes the script by hand because environment() asserts that the allocation succeeds. The result
// goes into a local variable, which leaves env null for TearDown.
TEST_F(Direct, InitializeHookCanRefuseTheEnvironment) {
    std::ofstream(scriptPath) << "initialize 1\n";
    SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1234);
    EXPECT_EQ(driver.allocHandle(SQL_HANDLE_ENV, nullptr, &out), SQL_ERROR);
    EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------- environment attributes

struct AttrCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other names in its table. The same holds for the other case tables.
    const char* name;
    // The attribute set and the one read are separate, so a case can set something harmless and
    // read an attribute that is not set at all, as Attribute1065 does.
    SQLINTEGER setAttribute;
    SQLLEN setValue;
    SQLRETURN setRc;
    SQLINTEGER getAttribute;
    SQLRETURN getRc;
    SQLINTEGER value; // expected when getRc succeeds
    const char16_t* state; // expected record 1 when getRc fails
    const char16_t* odbc2State; // the same for an ODBC 2 environment
};

class EnvAttr : public Direct, public ::testing::WithParamInterface<AttrCase> {};

// Sets one attribute, reads one back into the middle of a guarded buffer, and checks either the
// value or the failure with its single record. A failing read is then repeated after switching the
// same environment to ODBC 2, where its state has the older spelling.
TEST_P(EnvAttr, SetThenGet) {
    const AttrCase& c = GetParam();
    environment("");
    EXPECT_EQ(driver.setEnvAttr(env, c.setAttribute, reinterpret_cast<SQLPOINTER>(c.setValue), 0), c.setRc);
    // Four guard bytes, four bytes for the value, four guard bytes. The driver gets buffer + 4
    // with a length of 4, so bytes 3 and 8 are the nearest ones it must not touch.
    unsigned char buffer[12];
    std::memset(buffer, GuardByte, sizeof buffer);
    SQLINTEGER length = -7;
    // ASSERT and not EXPECT, because the rest of the test chooses its checks by the expected
    // return code.
    ASSERT_EQ(driver.getEnvAttr(env, c.getAttribute, buffer + 4, 4, &length), c.getRc);
    EXPECT_EQ(buffer[3], GuardByte);
    EXPECT_EQ(buffer[8], GuardByte);
    if (c.getRc == SQL_SUCCESS) {
        SQLINTEGER value;
        std::memcpy(&value, buffer + 4, 4);
        EXPECT_EQ(value, c.value);
        return;
    }
    // A refused read must leave the value's room as it was.
    EXPECT_EQ(buffer[4], GuardByte);
    Rec r = record(1);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.message, NoOwner + u"Optional feature not implemented");
    EXPECT_EQ(record(2).rc, SQL_NO_DATA);
    // The same failure for an application that asked for ODBC 2 behaviour.
    EXPECT_EQ(driver.setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0),
              SQL_SUCCESS);
    // The set call above emptied the list, so the record read next can only come from this second
    // failure.
    EXPECT_EQ(driver.getEnvAttr(env, c.getAttribute, buffer + 4, 4, &length), c.getRc);
    EXPECT_EQ(record(1).state, c.odbc2State);
}

// 380 and 7 are accepted and both read back as 3, so of the versions tried only 2 selects the
// older behaviour. OutputNts sets SQL_FALSE and still reads 1. The last three rows show that a set
// can succeed for an attribute whose read is refused, even for an unknown one.
const AttrCase attrCases[] = {
    {"Version2", SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC2, SQL_SUCCESS, SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 2, nullptr,
     nullptr},
    {"Version3", SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_SUCCESS, SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 3, nullptr,
     nullptr},
    {"Version380", SQL_ATTR_ODBC_VERSION, 380, SQL_SUCCESS, SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 3, nullptr, nullptr},
    {"UnknownVersionMeansOdbc3", SQL_ATTR_ODBC_VERSION, 7, SQL_SUCCESS, SQL_ATTR_ODBC_VERSION, SQL_SUCCESS, 3, nullptr,
     nullptr},
    {"OutputNts", SQL_ATTR_OUTPUT_NTS, SQL_FALSE, SQL_SUCCESS, SQL_ATTR_OUTPUT_NTS, SQL_SUCCESS, 1, nullptr, nullptr},
    {"Attribute1065", SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_SUCCESS, 1065, SQL_SUCCESS, 1, nullptr, nullptr},
    {"PoolingIsSetButNotRead", SQL_ATTR_CONNECTION_POOLING, SQL_CP_ONE_PER_DRIVER, SQL_SUCCESS,
     SQL_ATTR_CONNECTION_POOLING, SQL_ERROR, 0, u"HYC00", u"S1C00"},
    {"MatchIsSetButNotRead", SQL_ATTR_CP_MATCH, SQL_CP_RELAXED_MATCH, SQL_SUCCESS, SQL_ATTR_CP_MATCH, SQL_ERROR, 0,
     u"HYC00", u"S1C00"},
    {"UnknownAttribute", 4711, 1, SQL_SUCCESS, 4711, SQL_ERROR, 0, u"HYC00", u"S1C00"},
};
INSTANTIATE_TEST_SUITE_P(Cases, EnvAttr, ::testing::ValuesIn(attrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- diagnostics

const char* fourRecords = "warning state=2 message=20202\n"
                          "error state=53 message=20201 param=T1 num=2 native=42 row=3 column=4\n"
                          "error state=104\n"
                          "error state=27 text=\"peer gone\" native=9\n";

// The script posts states 2, 53, 104 and 27, and they come back as 27, 53, 104 and 2: the lost
// link first, the warning last, and the other two in the order posted. The texts come from three
// places: text= is taken as it stands, message= picks a text and fills in param and num, and a
// record with neither gets the standard text of its state.
TEST_F(Direct, RecordsComeBackSortedWithTheirTexts) {
    environment(fourRecords);
    EXPECT_EQ(post(), SQL_ERROR);
    struct Expect {
        const char16_t* state;
        SQLINTEGER native;
        std::u16string message;
    } expected[] = {
        {u"08S01", 9, NoOwner + u"peer gone"},
        {u"42S02", 42, NoOwner + u"Scripted failure T1 at step 2."},
        {u"IM001", 0, NoOwner + u"Driver does not support this function"},
        {u"01000", 0, NoOwner + u"Scripted notice."},
    };
    // Record numbers start at 1, the expected array at 0.
    for (SQLSMALLINT n = 1; n <= 4; ++n) {
        Rec r = record(n);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << n;
        EXPECT_EQ(r.state, expected[n - 1].state) << n;
        EXPECT_EQ(r.native, expected[n - 1].native) << n;
        EXPECT_EQ(r.message, expected[n - 1].message) << n;
        // Counted in units without the terminator. The stateField check below reports the same
        // state with a length in bytes.
        EXPECT_EQ(r.length, SQLSMALLINT(expected[n - 1].message.size())) << n;
        EXPECT_EQ(stateField(n), expected[n - 1].state) << n;
    }
    EXPECT_EQ(record(5).rc, SQL_NO_DATA);
    // Record 0 is the header, which holds fields but no state or message. Asking for it is
    // therefore an error, while a number past the end only means no data.
    EXPECT_EQ(record(0).rc, SQL_ERROR);
    // Every call empties the list first.
    EXPECT_EQ(driver.setEnvAttr(env, SQL_ATTR_OUTPUT_NTS, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    // The successful call above left nothing to report, and the four records of post() are gone.
    EXPECT_EQ(record(1).rc, SQL_NO_DATA);
}

// Both are warnings of class 01 and come back in the order posted. The message number does not
// affect the state: the second record takes 01S02 from state=9.
TEST_F(Direct, WarningsOnlyGiveSuccessWithInfo) {
    environment("warning state=2\nwarning state=9 message=20202\n");
    EXPECT_EQ(post(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(record(1).state, u"01000");
    EXPECT_EQ(record(2).state, u"01S02");
}

TEST_F(Direct, NullStateBufferStillGivesTheRecord) {
    environment("error state=53 message=20202 native=5\n", SQL_OV_ODBC2);
    post();
    SQLWCHAR message[64];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The state pointer may be null when the caller wants only the rest. The text follows
    // message=20202 even though the state belongs to an error, because the two are chosen
    // independently.
    EXPECT_EQ(driver.getDiagRecW(SQL_HANDLE_ENV, env, 1, nullptr, &native, message, 64, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(message), NoOwner + u"Scripted notice.");
    EXPECT_EQ(native, 5);
}

// The expected state depends on three inputs: the script's state number, the ODBC function the
// failure is reported from (api) and the version the application asked for.
struct Odbc2Case {
    const char* name;
    int state;
    int api;
    SQLINTEGER version;
    const char16_t* expected;
};

class Odbc2States : public Direct, public ::testing::WithParamInterface<Odbc2Case> {};

// The version is set before the record is posted, and both ways of reading the state must give the
// translated spelling.
TEST_P(Odbc2States, StatesInTheApplicationsVersion) {
    const Odbc2Case& c = GetParam();
    environment("api " + std::to_string(c.api) + "\nerror state=" + std::to_string(c.state) + "\n", c.version);
    EXPECT_EQ(post(), SQL_ERROR);
    EXPECT_EQ(record(1).state, c.expected);
    EXPECT_EQ(stateField(1), c.expected);
}

// State 19 shows why the function matters: under ODBC 2 it reads S1002 after SQLFetch (13), S1093
// after SQLBindParameter (72) and 07009 after SQLExecute (12). State 53 shows the version at work,
// S0002 against 42S02, while 08S01 is spelled the same in both.
const Odbc2Case odbc2Cases[] = {
    {"TableNotFound", 53, 1019, SQL_OV_ODBC2, u"S0002"},
    {"TableNotFoundOdbc3", 53, 1019, SQL_OV_ODBC3, u"42S02"},
    {"GeneralError", 60, 1019, SQL_OV_ODBC2, u"S1000"},
    {"DescriptorIndexAfterFetch", 19, 13, SQL_OV_ODBC2, u"S1002"},
    {"DescriptorIndexAfterBindParameter", 19, 72, SQL_OV_ODBC2, u"S1093"},
    {"DescriptorIndexAfterExecute", 19, 12, SQL_OV_ODBC2, u"07009"},
    {"SyntaxError", 51, 1019, SQL_OV_ODBC2, u"37000"},
    {"LinkFailureStays", 27, 1019, SQL_OV_ODBC2, u"08S01"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Odbc2States, ::testing::ValuesIn(odbc2Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Record number 0 addresses the header. SQL_DIAG_NUMBER must give 4 for the four scripted records,
// and SQL_DIAG_RETURNCODE is refused because the Driver Manager answers that field, not the
// driver.
TEST_F(Direct, HeaderFields) {
    environment(fourRecords);
    post();
    struct Header {
        SQLSMALLINT field;
        SQLRETURN rc;
        // Number of bytes the driver must write for a numeric field, which is also the length it
        // must report.
        int width; // 0: text
        SQLLEN number;
    } headers[] = {
        {SQL_DIAG_NUMBER, SQL_SUCCESS, 4, 4},           {SQL_DIAG_ROW_COUNT, SQL_SUCCESS, 8, 0},
        {SQL_DIAG_CURSOR_ROW_COUNT, SQL_SUCCESS, 8, 0}, {SQL_DIAG_DYNAMIC_FUNCTION_CODE, SQL_SUCCESS, 4, 0},
        {SQL_DIAG_DYNAMIC_FUNCTION, SQL_SUCCESS, 0, 0}, {SQL_DIAG_RETURNCODE, SQL_ERROR, 0, 0},
    };
    for (const Header& h : headers) {
        unsigned char buffer[24];
        std::memset(buffer, GuardByte, sizeof buffer);
        SQLSMALLINT length = -7;
        // The room is 16 of the 24 bytes, starting at byte 4. That is more than any field here
        // needs, so the byte just behind the written width also has to keep its guard.
        ASSERT_EQ(driver.getDiagFieldW(SQL_HANDLE_ENV, env, 0, h.field, buffer + 4, 16, &length), h.rc) << h.field;
        EXPECT_EQ(buffer[3], GuardByte);
        if (h.rc != SQL_SUCCESS) {
            EXPECT_EQ(buffer[4], GuardByte);
            // On failure even the length keeps its start value.
            EXPECT_EQ(length, -7);
            continue;
        }
        if (h.width) {
            SQLLEN value = 0;
            // Copies 4 or 8 bytes into a zeroed 8-byte value. With 4 bytes this gives the right
            // number on a little-endian machine as long as the value is not negative, which holds
            // for the rows above.
            std::memcpy(&value, buffer + 4, h.width);
            EXPECT_EQ(value, h.number) << h.field;
            EXPECT_EQ(length, h.width) << h.field;
            EXPECT_EQ(buffer[4 + h.width], GuardByte) << h.field;
        } else {
            // An empty text is still terminated: two zero bytes for one unit, a length of 0, and
            // byte 6 untouched.
            EXPECT_EQ(buffer[4], 0);
            EXPECT_EQ(buffer[5], 0);
            EXPECT_EQ(length, 0);
            EXPECT_EQ(buffer[6], GuardByte);
        }
    }
}

// Record numbers follow the sorted order, not the script. Record 2 is the state 53 error with
// native 42, row 3 and column 4. Record 1 is the lost link, which names no row and so gives -1.
TEST_F(Direct, RecordFields) {
    environment(fourRecords);
    post();
    struct Field {
        SQLSMALLINT record;
        SQLSMALLINT field;
        SQLRETURN rc;
        // Compared only when width is 0 and the call succeeds, just as number counts only when
        // width is not 0.
        std::u16string text;
        int width;
        SQLLEN number;
    } fields[] = {
        {2, SQL_DIAG_NATIVE, SQL_SUCCESS, u"", 4, 42},
        {2, SQL_DIAG_ROW_NUMBER, SQL_SUCCESS, u"", 8, 3},
        {2, SQL_DIAG_COLUMN_NUMBER, SQL_SUCCESS, u"", 4, 4},
        {1, SQL_DIAG_ROW_NUMBER, SQL_SUCCESS, u"", 8, -1},
        {2, SQL_DIAG_MESSAGE_TEXT, SQL_SUCCESS, NoOwner + u"Scripted failure T1 at step 2.", 0, 0},
        {2, SQL_DIAG_CLASS_ORIGIN, SQL_SUCCESS, u"ISO 9075", 0, 0},
        {3, SQL_DIAG_CLASS_ORIGIN, SQL_SUCCESS, u"ODBC 3.0", 0, 0},
        {3, SQL_DIAG_SUBCLASS_ORIGIN, SQL_SUCCESS, u"ISO 9075", 0, 0},
        {2, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS, u"", 0, 0},
        {2, SQL_DIAG_SERVER_NAME, SQL_SUCCESS, u"", 0, 0},
        {2, SQL_DIAG_DYNAMIC_FUNCTION, SQL_ERROR, u"", 0, 0},
        {5, SQL_DIAG_SQLSTATE, SQL_NO_DATA, u"", 0, 0},
        {-1, SQL_DIAG_SQLSTATE, SQL_NO_DATA, u"", 0, 0},
    };
    for (const Field& f : fields) {
        unsigned char buffer[200];
        std::memset(buffer, GuardByte, sizeof buffer);
        SQLSMALLINT length = -7;
        ASSERT_EQ(driver.getDiagFieldW(SQL_HANDLE_ENV, env, f.record, f.field, buffer + 4, 180, &length), f.rc)
            << f.field;
        EXPECT_EQ(buffer[3], GuardByte);
        // Covers both SQL_ERROR, for a header field asked of a record, and SQL_NO_DATA, for record
        // numbers 5 and -1. Neither may write to the buffer.
        if (f.rc != SQL_SUCCESS) {
            EXPECT_EQ(buffer[4], GuardByte);
            continue;
        }
        if (f.width) {
            SQLLEN value = 0;
            // A 4-byte field goes through SQLINTEGER so that a negative number keeps its sign when
            // widened to SQLLEN.
            if (f.width == 4) {
                SQLINTEGER narrow;
                std::memcpy(&narrow, buffer + 4, 4);
                value = narrow;
            } else {
                std::memcpy(&value, buffer + 4, 8);
            }
            EXPECT_EQ(value, f.number) << f.field;
            EXPECT_EQ(length, f.width) << f.field;
            EXPECT_EQ(buffer[4 + f.width], GuardByte) << f.field;
        } else {
            std::u16string text = u16(reinterpret_cast<SQLWCHAR*>(buffer + 4));
            EXPECT_EQ(text, f.text) << f.field;
            // The field function counts bytes without the terminator: "ISO 9075" has 8 units and
            // gives 16.
            EXPECT_EQ(length, SQLSMALLINT(f.text.size() * 2)) << f.field;
            // First byte behind the terminator. For the 8 units of "ISO 9075" that is 4 + 9 * 2 =
            // 22.
            EXPECT_EQ(buffer[4 + (f.text.size() + 1) * 2], GuardByte) << f.field;
        }
    }
}

// The message of record 1 is prefix + text; P + L = full.size().
struct TruncCase {
    const char* name;
    // The full message has 96 units, 19 of prefix and 77 of text, so the exact fit is 97 with the
    // terminator. A relative value of -1 gives 96 units, one short.
    int relative; // buffer units relative to the exact fit (P + L + 1), unless absolute >= 0
    // A value of 0 or more is the room itself and overrides relative. -1 means that relative
    // counts.
    int absolute;
    SQLRETURN rc;
};

class Truncation : public Direct, public ::testing::WithParamInterface<TruncCase> {};

// Reads the same message into a room of the chosen size twice, first as a record with sizes in
// units and then as a field with sizes in bytes. Both must report the full length whatever was
// cut, so that an application can come back with a larger buffer.
TEST_P(Truncation, MessageTextIsCutAndTheFullLengthReported) {
    const TruncCase& c = GetParam();
    environment("error state=60 message=20203\n");
    post();
    const std::u16string full =
        NoOwner + u"A scripted message long enough to be cut in every small buffer the tests try.";
    int units = c.absolute >= 0 ? c.absolute : int(full.size()) + 1 + c.relative;
    // One guard unit in front and one behind. With 5 units of room the vector has 7, the driver
    // may write 1 to 5, and 0 and 6 must keep their value.
    std::vector<SQLWCHAR> buffer(std::size_t(units) + 2, 0xFEFE);
    // Five state characters and a terminator fill units 1 to 6, with a guard on either side.
    SQLWCHAR state[8];
    std::fill(std::begin(state), std::end(state), 0xFEFE);
    SQLINTEGER native = -1;
    SQLSMALLINT length = -1;
    EXPECT_EQ(
        driver.getDiagRecW(SQL_HANDLE_ENV, env, 1, state + 1, &native, buffer.data() + 1, SQLSMALLINT(units), &length),
        c.rc);
    EXPECT_EQ(length, SQLSMALLINT(full.size()));
    // The state is delivered whole even when the message is cut.
    EXPECT_EQ(u16(state + 1), u"HY000");
    EXPECT_EQ(state[0], 0xFEFE);
    EXPECT_EQ(state[7], 0xFEFE);
    EXPECT_EQ(buffer.front(), 0xFEFE);
    EXPECT_EQ(buffer.back(), 0xFEFE);
    // With no room at all not even a terminator may be written.
    if (units == 0) {
        EXPECT_EQ(buffer[1], 0xFEFE);
    } else {
        // One unit is lost to the terminator, so a room of 5 keeps "[Bri". The minimum covers the
        // exact fit, where 97 - 1 is just the full size.
        EXPECT_EQ(u16(buffer.data() + 1), full.substr(0, std::min<std::size_t>(full.size(), std::size_t(units - 1))));
    }

    // The same through the field, whose length counts bytes.
    std::vector<SQLWCHAR> field(std::size_t(units) + 2, 0xFEFE);
    SQLSMALLINT bytes = -1;
    EXPECT_EQ(driver.getDiagFieldW(SQL_HANDLE_ENV, env, 1, SQL_DIAG_MESSAGE_TEXT, field.data() + 1,
                                   SQLSMALLINT(units * 2), &bytes),
              c.rc);
    // Twice the unit count: 192 for the 96 units. The return code must be the same as for the
    // record, because the room is the same number of units.
    EXPECT_EQ(bytes, SQLSMALLINT(full.size() * 2));
    EXPECT_EQ(field.front(), 0xFEFE);
    EXPECT_EQ(field.back(), 0xFEFE);
}

const TruncCase truncCases[] = {
    {"ExactFit", 0, -1, SQL_SUCCESS},
    {"OneUnitShort", -1, -1, SQL_SUCCESS_WITH_INFO},
    {"CutInsideThePrefix", 0, 5, SQL_SUCCESS_WITH_INFO},
    {"OneUnit", 0, 1, SQL_SUCCESS_WITH_INFO},
    {"ZeroLength", 0, 0, SQL_SUCCESS_WITH_INFO},
};
INSTANTIATE_TEST_SUITE_P(Cases, Truncation, ::testing::ValuesIn(truncCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- repetition

struct RepeatCase {
    // How many calls in a row the script answers with -5 before it lets one through.
    int repeat;
    SQLRETURN rc;
    // How often the operation must have run in all, first call included.
    SQLINTEGER calls;
};

// GoogleTest finds this by argument type and prints "repeat 1" for a failing case instead of the
// raw bytes of the struct. It has to stay in the namespace of RepeatCase to be found.
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << "repeat " << c.repeat; }

class Repetition : public Direct, public ::testing::WithParamInterface<RepeatCase> {};

// With repeat 1 the first call answers -5 and the second posts the warning, so two calls end in
// SQL_SUCCESS_WITH_INFO. With repeat 2 the second call answers -5 as well. No third one follows,
// and the result is SQL_ERROR after the same two calls.
TEST_P(Repetition, MinusFiveIsCalledOnceMore) {
    environment("repeat " + std::to_string(GetParam().repeat) + "\nwarning state=2\n");
    EXPECT_EQ(post(), GetParam().rc);
    SQLINTEGER calls = -1;
    // The driver counts its calls and gives the number out through a private attribute. The length
    // pointer is null because an integer's size is known.
    EXPECT_EQ(driver.getEnvAttr(env, TestDriverCallsAttribute, &calls, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, Repetition,
                         ::testing::Values(RepeatCase{0, SQL_SUCCESS_WITH_INFO, 1},
                                           RepeatCase{1, SQL_SUCCESS_WITH_INFO, 2}, RepeatCase{2, SQL_ERROR, 2}),
                         [](const auto& info) { return "Repeat" + std::to_string(info.param.repeat); });

// ---------------------------------------------------------------- connection handles

TEST_F(Direct, ConnectFailsWithTheDriversRecord) {
    // at=connect holds the record back until a connect is made, so the environment can be set up
    // normally with the same script.
    environment("error at=connect state=21 message=20201 param=srv num=1 native=77\n");
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_NE(dbc, nullptr);
    // Built from characters because SQLWCHAR has 16 bits here and wchar_t has 32 on Linux, so a
    // wide literal would not fit. SQL_NTS in the call makes the driver look for the zero.
    SQLWCHAR dsn[] = {'D', 0};
    EXPECT_EQ(driver.connectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    SQLWCHAR state[6], message[128];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(driver.getDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 128, &length), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"08001");
    EXPECT_EQ(native, 77);
    EXPECT_EQ(u16(message), NoOwner + u"Scripted failure srv at step 1.");
    // One scripted error gives one record, with nothing added by the framework.
    EXPECT_EQ(driver.getDiagRecW(SQL_HANDLE_DBC, dbc, 2, state, &native, message, 128, &length), SQL_NO_DATA);
    // The environment's own list is not where the connect records go.
    EXPECT_EQ(record(1).rc, SQL_NO_DATA);
    // A second attempt reports its own records only.
    EXPECT_EQ(driver.connectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    SQLINTEGER count = 0;
    EXPECT_EQ(driver.getDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &count, 4, nullptr), SQL_SUCCESS);
    // The second failure posts the scripted record again. A count of 2 would mean that the first
    // attempt's record had been kept.
    EXPECT_EQ(count, 1);
    // The test owns this handle, since the base fixture knows only env. It must go before TearDown
    // frees the environment.
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

// A connection handle of a fresh environment, connected through the test driver's connect.
class Connected : public Direct {
protected:
    // Starts a connected handle that runs the script. The driver also writes its events into a log
    // file, where tests can see which hooks ran and how often.
    void open(const std::string& script) {
        char pattern[] = "/tmp/zutestlog.XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        logPath = pattern;
        // The line break in front of "log" ends the script's last line. Several tables give
        // scripts without a final line break, and the two lines would otherwise run together.
        environment(script + "\nlog " + logPath + "\n");
        ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLWCHAR dsn[] = {'D', 0};
        ASSERT_EQ(driver.connectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    }
    // Frees from the inside out: connection, log file, then the environment in the base class. The
    // free must succeed also for a connection that is still open, as after a refused disconnect. A
    // test that frees dbc itself has to set it to null.
    void TearDown() override {
        if (dbc) {
            EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (!logPath.empty()) {
            std::remove(logPath.c_str());
        }
        Direct::TearDown();
    }
    // Reads the file anew at each call, so the result shows what has been logged up to that
    // moment.
    std::vector<std::string> log() {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Compares whole lines, so "enter 9" is not taken for found when the log holds only "enter
    // 1001" or "enter 99".
    bool logged(const std::string& line) {
        for (const std::string& l : log()) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
    // State of record n of the connection, or an empty text when the list has no such record. The
    // case tables use that empty text to say that no record is expected. The message is not asked
    // for, and its null buffer with length 0 does not make the call a cut one.
    std::u16string dbcState(SQLSMALLINT n) {
        SQLWCHAR state[6] = {};
        if (driver.getDiagRecW(SQL_HANDLE_DBC, dbc, n, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) {
            return u"";
        }
        return u16(state);
    }
    SQLHDBC dbc = nullptr;
    std::string logPath;
};

struct BitmapCase {
    const char* name;
    const char* script;
    // Function ids whose bit must be set, and in absent those whose bit must be clear. The script
    // switches all functions off first and then single ones on.
    std::vector<int> present;
    std::vector<int> absent;
};

class Bitmap : public Connected, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(Bitmap, Odbc3AllFunctionsThroughTheExport) {
    open(GetParam().script);
    // One word more than the interface defines, as a guard. Function id selects word id / 16 and
    // bit id % 16: 1017 is bit 9 of word 63, and 3999 is the last bit of the last word.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
    // Starting with all bits set proves that the driver clears the words itself. In a zeroed array
    // a bit it forgot would pass for an absent function.
    std::fill(std::begin(bitmap), std::end(bitmap), SQLUSMALLINT(0xFFFF));
    ASSERT_EQ(driver.getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    for (int id : GetParam().present) {
        EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, id), SQL_TRUE) << id;
    }
    for (int id : GetParam().absent) {
        EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, id), SQL_FALSE) << id;
    }
    EXPECT_EQ(bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xFFFF);
    // A null output is accepted and does not turn into an error.
    EXPECT_EQ(driver.getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, nullptr), SQL_SUCCESS);
}

// The script enables 59 and 1017 each time. Workaround 1024 takes away 59 only, and 67108864 takes
// away 1017 only, so each row also checks that the other function stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bitmap,
    ::testing::Values(
        BitmapCase{"Plain", "functions 0\nfunction 59 1\nfunction 1017 1\n", {59, 1017}, {0, 7, 3999}},
        BitmapCase{"Workaround1024", "functions 0\nfunction 59 1\nfunction 1017 1\nworkarounds 1024\n", {1017}, {59}},
        BitmapCase{
            "Workaround67108864", "functions 0\nfunction 59 1\nfunction 1017 1\nworkarounds 67108864\n", {59}, {1017}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DiagTextCase {
    const char* name;
    SQLSMALLINT record;
    SQLSMALLINT field;
    std::u16string text;
};

class DiagTextRoom : public Connected, public ::testing::WithParamInterface<DiagTextCase> {};

// SQLGetDiagFieldW posts nothing of its own: in every room short of the text and its
// terminator the return code says the text was cut, and the length is the whole text's.
// Byte lengths hold whole units only.
TEST_P(DiagTextRoom, EveryRoomTellsWhetherTheTextWasCut) {
    const DiagTextCase& c = GetParam();
    // at=function ties the warning to the SQLGetFunctions call below, which puts one record on the
    // connection for the loop to read.
    open("warning at=function state=2 message=20202\n");
    SQLUSMALLINT supported = 0;
    ASSERT_EQ(driver.getFunctions(dbc, SQL_API_SQLCONNECT, &supported), SQL_SUCCESS_WITH_INFO);
    // Bytes for the whole text with its terminator: "01000" needs (5 + 1) * 2 = 12.
    const int exact = int(c.text.size() + 1) * 2;
    // The record list is not changed by reading, so one posted warning serves all the sizes. The
    // odd sizes check that half a unit is not used.
    for (int bytes : {0, 1, 2, 3, exact - 2, exact - 1, exact, exact + 1}) {
        SCOPED_TRACE(bytes);
        if (bytes < 0) {
            continue;
        }
        SQLWCHAR buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), SQLWCHAR(0xFEFE));
        SQLSMALLINT length = -1;
        SQLRETURN rc =
            driver.getDiagFieldW(SQL_HANDLE_DBC, dbc, c.record, c.field, buffer + 1, SQLSMALLINT(bytes), &length);
        // An empty text counts as complete in any room, even with 0 bytes, since no character of
        // it was lost.
        EXPECT_EQ(rc, bytes >= exact || c.text.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(length, SQLSMALLINT(c.text.size() * 2));
        EXPECT_EQ(buffer[0], 0xFEFE);
        // An odd byte is dropped. For "01000", 11 bytes are 5 units, which keep four characters,
        // and 13 bytes are 6 units, which hold it all. With 2 or 3 bytes there is room for the
        // terminator alone.
        std::size_t units = std::size_t(bytes) / 2;
        if (units == 0) {
            EXPECT_EQ(buffer[1], 0xFEFE);
            continue;
        }
        std::size_t kept = std::min(c.text.size(), units - 1);
        EXPECT_EQ(u16(buffer + 1), c.text.substr(0, kept));
        // The text starts at unit 1, so its terminator is at kept + 1 and this is the first unit
        // behind it.
        EXPECT_EQ(buffer[kept + 2], 0xFEFE);
    }
}

// With a connection attached the connection and server names are filled in, while the same fields
// of an environment's record are empty in RecordFields. The last row asks record 0, because the
// dynamic function is a header field.
const DiagTextCase diagTextCases[] = {
    {"SqlState", 1, SQL_DIAG_SQLSTATE, u"01000"},
    {"MessageText", 1, SQL_DIAG_MESSAGE_TEXT, u"[Brightwell][ODBC Test driver]Scripted notice."},
    {"ClassOrigin", 1, SQL_DIAG_CLASS_ORIGIN, u"ISO 9075"},
    {"SubclassOrigin", 1, SQL_DIAG_SUBCLASS_ORIGIN, u"ISO 9075"},
    {"ConnectionName", 1, SQL_DIAG_CONNECTION_NAME, u"Korvane ODBC Test driver"},
    {"ServerName", 1, SQL_DIAG_SERVER_NAME, u"Default"},
    {"EmptyDynamicFunction", 0, SQL_DIAG_DYNAMIC_FUNCTION, u""},
};
INSTANTIATE_TEST_SUITE_P(Cases, DiagTextRoom, ::testing::ValuesIn(diagTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ServedCase {
    const char* name;
    SQLUSMALLINT id;
    // What the answer must be although the script claims all functions.
    bool supported;
};

class Served : public Connected, public ::testing::WithParamInterface<ServedCase> {};

// The driver's hook claims every function; an entry the framework does not build yet is
// answered as not supported in each form of the answer, the others as the hook says.
TEST_P(Served, EveryFormAnswersWhatTheEntryServes) {
    const ServedCase& c = GetParam();
    open("functions 1\n");
    // Neither SQL_TRUE nor SQL_FALSE, so a driver that writes nothing is noticed.
    SQLUSMALLINT single = 7;
    ASSERT_EQ(driver.getFunctions(dbc, c.id, &single), SQL_SUCCESS);
    EXPECT_EQ(single, c.supported ? SQL_TRUE : SQL_FALSE);
    // The ODBC 2 form fills one element for each of the ids 0 to 99. Element 100 is the guard.
    SQLUSMALLINT all[101];
    std::fill(std::begin(all), std::end(all), SQLUSMALLINT(0xABCD));
    ASSERT_EQ(driver.getFunctions(dbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    // Larger ids have no place in the ODBC 2 array, such as SQLFetchScroll with 1021. For them
    // only the single question and the bitmap are checked.
    if (c.id < 100) {
        EXPECT_EQ(all[c.id], c.supported ? SQL_TRUE : SQL_FALSE);
    }
    EXPECT_EQ(all[100], 0xABCD);
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
    std::fill(std::begin(bitmap), std::end(bitmap), SQLUSMALLINT(0xABCD));
    ASSERT_EQ(driver.getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, c.id), c.supported ? SQL_TRUE : SQL_FALSE);
    EXPECT_EQ(bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xABCD);
}

// Move a row to true when the framework starts to serve its entry. The catalog functions,
// SQLGetTypeInfo, SQLSetPos and SQLBulkOperations are still refused, and the rows with true check
// that the filter does not take away too much.
const ServedCase servedCases[] = {
    {"Tables", SQL_API_SQLTABLES, false},
    {"Columns", SQL_API_SQLCOLUMNS, false},
    {"Statistics", SQL_API_SQLSTATISTICS, false},
    {"SpecialColumns", SQL_API_SQLSPECIALCOLUMNS, false},
    {"PrimaryKeys", SQL_API_SQLPRIMARYKEYS, false},
    {"ForeignKeys", SQL_API_SQLFOREIGNKEYS, false},
    {"Procedures", SQL_API_SQLPROCEDURES, false},
    {"ProcedureColumns", SQL_API_SQLPROCEDURECOLUMNS, false},
    {"TablePrivileges", SQL_API_SQLTABLEPRIVILEGES, false},
    {"ColumnPrivileges", SQL_API_SQLCOLUMNPRIVILEGES, false},
    {"GetTypeInfo", SQL_API_SQLGETTYPEINFO, false},
    {"SetPos", SQL_API_SQLSETPOS, false},
    {"BulkOperations", SQL_API_SQLBULKOPERATIONS, false},
    {"ExecDirect", SQL_API_SQLEXECDIRECT, true},
    {"Fetch", SQL_API_SQLFETCH, true},
    {"GetData", SQL_API_SQLGETDATA, true},
    {"SetScrollOptions", SQL_API_SQLSETSCROLLOPTIONS, true},
    {"FetchScroll", SQL_API_SQLFETCHSCROLL, true},
    {"SetDescRec", SQL_API_SQLSETDESCREC, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, Served, ::testing::ValuesIn(servedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connected, WarningsOfTheDriverMakeSuccessWithInfoOnTheHandle) {
    open("warning at=function state=2 message=20202\n");
    SQLUSMALLINT supported = 0;
    EXPECT_EQ(driver.getFunctions(dbc, SQL_API_SQLCONNECT, &supported), SQL_SUCCESS_WITH_INFO);
    // A warning does not hold back the answer: the function is reported as supported in the same
    // call.
    EXPECT_EQ(supported, 1);
    SQLWCHAR state[6], message[128];
    EXPECT_EQ(driver.getDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, nullptr, message, 128, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"01000");
    // Once a connection is attached its driver names the messages.
    EXPECT_EQ(u16(message), u"[Brightwell][ODBC Test driver]Scripted notice.");
}

struct DisconnectCase {
    const char* name;
    const char* script;
    SQLRETURN rc;
    // State of record 1 after the call, where an empty text means that no record was left.
    const char16_t* state;
    // Whether the log shows that the driver's physical close was called, even if that close then
    // failed.
    bool closed;
    // Whether the enter hook ran for function 9, which is SQLDisconnect.
    bool entered;
};

class Disconnect : public Connected, public ::testing::WithParamInterface<DisconnectCase> {};

// The return code, the record and the two log lines together tell how far the disconnect got:
// refused before the hook, by the hook, before the close, or by the close itself.
TEST_P(Disconnect, ThroughTheExport) {
    const DisconnectCase& c = GetParam();
    open(c.script);
    EXPECT_EQ(driver.disconnect(dbc), c.rc);
    EXPECT_EQ(dbcState(1), c.state);
    EXPECT_EQ(logged("close"), c.closed);
    EXPECT_EQ(logged("enter 9"), c.entered);
}

// An open transaction stops the disconnect with 25000 while the connection is alive, but on a dead
// one the close goes ahead. Workaround 4096 reports success without entering the hook or closing.
// A failing close gives SQL_ERROR without a record, and a refusing hook keeps the close from being
// reached.
const DisconnectCase disconnectCases[] = {
    {"Plain", "", SQL_SUCCESS, u"", true, true},
    {"WorkaroundsDoNothing", "workarounds 4096\n", SQL_SUCCESS, u"", false, false},
    {"OpenTransactionOnALiveConnection", "transaction\ndead 0\n", SQL_ERROR, u"25000", false, true},
    {"OpenTransactionOnADeadConnection", "transaction\ndead 1\n", SQL_SUCCESS, u"", true, true},
    {"PhysicalDisconnectFails", "close 1\n", SQL_ERROR, u"", true, true},
    {"EnterHookRefuses", "onenter 1 9\nerror at=enter state=60\n", SQL_ERROR, u"HY000", false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, Disconnect, ::testing::ValuesIn(disconnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Direct, DisconnectOfAHandleThatNeverConnectedSucceeds) {
    environment("");
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Having nothing to disconnect is not an error, but the next call shows that the handle is
    // still unconnected: SQLGetFunctions fails with 08003.
    EXPECT_EQ(driver.disconnect(dbc), SQL_SUCCESS);
    SQLUSMALLINT supported = 7;
    EXPECT_EQ(driver.getFunctions(dbc, SQL_API_SQLCONNECT, &supported), SQL_ERROR);
    SQLWCHAR state[6];
    EXPECT_EQ(driver.getDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, nullptr, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16(state), u"08003");
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

TEST_F(Connected, DisconnectedHandleConnectsAgain) {
    open("");
    ASSERT_EQ(driver.disconnect(dbc), SQL_SUCCESS);
    SQLWCHAR dsn[] = {'D', 0};
    EXPECT_EQ(driver.connectW(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(driver.disconnect(dbc), SQL_SUCCESS);
    // The log also holds other events, such as the enter lines, so only the opens and closes are
    // kept. Their order proves that the second connect opened a new connection after the first was
    // closed. The first "open" comes from the fixture.
    std::vector<std::string> opens;
    for (const std::string& line : log()) {
        if (line == "open" || line == "close") {
            opens.push_back(line);
        }
    }
    EXPECT_EQ(opens, (std::vector<std::string>{"open", "close", "open", "close"}));
}

struct NativeCase {
    const char* name;
    const char* script;
    // Room in units, terminator included, and at most 16 because the test's buffer has 17.
    SQLINTEGER capacity;
    SQLRETURN rc;
    // Null when the call fails and the output text is not to be compared.
    const char16_t* out;
    // Length of the whole translated text even when it is cut. -7 is the start value and means
    // that the driver must not write it.
    SQLINTEGER length;
    const char16_t* state;
};

class NativeSql : public Connected, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(NativeSql, TextThroughTheExport) {
    const NativeCase& c = GetParam();
    open(c.script);
    SQLWCHAR in[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
    SQLWCHAR out[17];
    std::fill(std::begin(out), std::end(out), SQLWCHAR(0xEEEE));
    SQLINTEGER length = -7;
    EXPECT_EQ(driver.nativeSqlW(dbc, in, SQL_NTS, out, c.capacity, &length), c.rc);
    if (c.out) {
        EXPECT_EQ(u16(out), c.out);
        // First unit behind the room. With a capacity of 9 the terminator is at 8 and unit 9 must
        // still hold the filler.
        EXPECT_EQ(out[c.capacity], 0xEEEE);
    }
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(dbcState(1), c.state);
}

// "SELECT 1" has 8 units, so 9 is the exact fit. A room of 4 keeps "SEL", still reports 8 and
// leaves the warning 01004. When the driver refuses the text in its preprocess hook, neither
// length nor output counts.
const NativeCase nativeCases[] = {
    {"Fits", "", 16, SQL_SUCCESS, u"SELECT 1", 8, u""},
    {"ExactFitWithTerminator", "", 9, SQL_SUCCESS, u"SELECT 1", 8, u""},
    {"Cut", "", 4, SQL_SUCCESS_WITH_INFO, u"SEL", 8, u"01004"},
    {"DriverRefusesTheText", "error at=preprocess state=60\n", 16, SQL_ERROR, nullptr, -7, u"HY000"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NativeSql, ::testing::ValuesIn(nativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the library

TEST(Library, LoadedAndUnloadedTwiceWithOneAssertsLineEach) {
    char pattern[] = "/tmp/zuasserts.XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string path = pattern;
    // Runs in a child so that the environment variable and the loading and unloading stay out of
    // the test program. The exit code tells which step failed.
    int status = inChild([&] {
        setenv("ZU_ASSERTS_FILE", path.c_str(), 1);
        for (int round = 0; round < 2; ++round) {
            // In round 0 this needs the suites before it to have closed the driver, because a
            // forked child inherits the parent's mappings. In round 1 it repeats the check made at
            // the end of round 0.
            if (mapped("libtestdrv.so")) {
                return 10;
            }
            Driver d;
            if (!d.load()) {
                return 11;
            }
            SQLHANDLE env = nullptr;
            // Allocating the environment must bring in a second library, libtestdrvR.so, which is
            // checked to be gone again after the free below.
            if (d.allocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS || !mapped("libtestdrvR.so")) {
                return 12;
            }
            if (d.getEnvAttr(env, 4711, nullptr, 0, nullptr) != SQL_ERROR) {
                return 13;
            }
            SQLWCHAR message[64];
            // The text has to be found while both libraries are loaded. Null pointers for state,
            // native code and length are allowed.
            if (d.getDiagRecW(SQL_HANDLE_ENV, env, 1, nullptr, nullptr, message, 64, nullptr) != SQL_SUCCESS ||
                u16(message) != NoOwner + u"Optional feature not implemented") {
                return 14;
            }
            d.freeHandle(SQL_HANDLE_ENV, env);
            if (mapped("libtestdrvR.so")) {
                return 15;
            }
            dlclose(d.library);
            if (mapped("libtestdrv.so")) {
                return 16;
            }
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::remove(path.c_str());
    // Two rounds must give two lines, so each load of the library writes one and the second
    // appends to the file instead of replacing it.
    ASSERT_EQ(lines.size(), 2u);
    // The layout of ctime behind three dashes. ctime pads a one-digit day with a blank, hence the
    // blank in the class for its first character.
    const std::regex stamp("--- [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    }
}

TEST(Library, ExitWithALiveEnvironmentEndsNormally) {
    EXPECT_EQ(inChild([] {
                  Driver d;
                  SQLHANDLE env = nullptr;
                  if (!d.load() || d.allocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS) {
                      return 10;
                  }
                  // std::exit runs the exit handlers and the destructors of static objects while
                  // the environment is still allocated and the library loaded. A crash there ends
                  // the child by a signal and gives -1 instead of 0.
                  std::exit(0);
              }),
              0);
}

// ---------------------------------------------------------------- statements, descriptors, bulk

template <typename F> F entry(const char* name) { return reinterpret_cast<F>(dlsym(Direct::library(), name)); }

using FreeStmtFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT);
using NoArgFn = SQLRETURN (*)(SQLHSTMT);
using PrepareWFn = SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER);
using TablesWFn = SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                SQLWCHAR*, SQLSMALLINT);
using GetDescFieldWFn = SQLRETURN (*)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
using BulkDiagFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*);
using BulkDiagWFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                  SQLSMALLINT*);
using GetBulkOperationFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER*);
using SetBulkOperationFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER);
using ExportFn = SQLRETURN (*)(SQLHDBC, const char*, const char*, SQLINTEGER, SQLINTEGER, SQLINTEGER, const char*);
using ExportWFn = SQLRETURN (*)(SQLHDBC, const SQLWCHAR*, const SQLWCHAR*, SQLINTEGER, SQLINTEGER, SQLINTEGER,
                                const SQLWCHAR*);
using ValidateFn = SQLRETURN (*)(SQLHDBC, const char*, const char*, char*, SQLINTEGER, SQLINTEGER*);
using ValidateWFn = SQLRETURN (*)(SQLHDBC, const SQLWCHAR*, const SQLWCHAR*, SQLWCHAR*, SQLINTEGER, SQLINTEGER*);
using LoadFn = SQLRETURN (*)(SQLHDBC, const char*, const char*, SQLINTEGER, SQLINTEGER, const char*, const char*,
                             const char*, SQLINTEGER, SQLINTEGER, SQLINTEGER);
using LoadWFn = SQLRETURN (*)(SQLHDBC, const SQLWCHAR*, const SQLWCHAR*, SQLINTEGER, SQLINTEGER, const SQLWCHAR*,
                              const SQLWCHAR*, const SQLWCHAR*, SQLINTEGER, SQLINTEGER, SQLINTEGER);

// State of the first record on a handle of the given type, or an empty text when there is none.
// The function pointer is a parameter, so this free function does not need access to the fixture's
// protected driver.
std::u16string firstState(SQLSMALLINT type, SQLHANDLE handle, GetDiagRecWFn getDiagRecW) {
    SQLWCHAR state[6] = {};
    if (getDiagRecW(type, handle, 1, state, nullptr, nullptr, 0, nullptr) != SQL_SUCCESS) {
        return u"";
    }
    return u16(state);
}

TEST_F(Connected, StatementAndDescriptorHandlesAreMadeUsedAndFreed) {
    open("");
    SQLHANDLE stmt = nullptr, desc = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    ASSERT_NE(stmt, nullptr);
    ASSERT_NE(desc, nullptr);
    // Each handle reports on its own list.
    EXPECT_EQ(entry<NoArgFn>("SQLCloseCursor")(stmt), SQL_ERROR);
    // A cursor was never opened on this new statement, so closing one is an invalid cursor state.
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt, driver.getDiagRecW), u"24000");
    // A positioned statement on a cursor no statement has.
    std::u16string positioned = u"DELETE FROM t WHERE CURRENT OF nosuch";
    // SQLPrepareW takes a pointer to non-const units, so the literal is copied into a buffer that
    // can be passed, with its own terminator.
    std::vector<SQLWCHAR> text(positioned.begin(), positioned.end());
    text.push_back(0);
    EXPECT_EQ(entry<PrepareWFn>("SQLPrepareW")(stmt, text.data(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt, driver.getDiagRecW), u"34000");
    SQLSMALLINT value = -1;
    // Asks for record 1 of a descriptor that was just allocated.
    EXPECT_EQ(entry<GetDescFieldWFn>("SQLGetDescFieldW")(desc, 1, SQL_DESC_COUNT, &value, 2, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DESC, desc, driver.getDiagRecW), u"07009");
    // The three failures above must not show up on the connection both handles were made from.
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc, driver.getDiagRecW), u"");
    SQLINTEGER number = 0;
    EXPECT_EQ(driver.getDiagFieldW(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &number, 4, nullptr), SQL_SUCCESS);
    // Only the failure of SQLPrepareW is left. The record of SQLCloseCursor went when the next
    // call on the statement began.
    EXPECT_EQ(number, 1);
    for (SQLUSMALLINT option : {SQL_CLOSE, SQL_UNBIND, SQL_RESET_PARAMS}) {
        EXPECT_EQ(entry<FreeStmtFn>("SQLFreeStmt")(stmt, option), SQL_SUCCESS) << option;
    }
    EXPECT_EQ(entry<NoArgFn>("SQLCancel")(stmt), SQL_SUCCESS);
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    // 1001 is the id of SQLAllocHandle: allocating on a connection passes through the driver's
    // enter hook too.
    EXPECT_TRUE(logged("enter 1001"));
}

// A connection handle freed with its statement and descriptor still allocated takes them
// with it (the sanitizer build sees a leak or a use after free otherwise).
TEST_F(Connected, FreeingTheConnectionFreesWhatIsLeftOnIt) {
    open("");
    SQLHANDLE stmt = nullptr, desc = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    // Keeps TearDown from freeing the connection a second time. stmt and desc now point to freed
    // handles and must not be used either.
    dbc = nullptr;
}

TEST_F(Direct, StatementsAndDescriptorsNeedAConnection) {
    environment("");
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // The connection handle exists but was not connected. The error therefore has a place to go,
    // the connection's own list, and the output handle must be set to null.
    for (SQLSMALLINT type : {SQLSMALLINT(SQL_HANDLE_STMT), SQLSMALLINT(SQL_HANDLE_DESC)}) {
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1234);
        EXPECT_EQ(driver.allocHandle(type, dbc, &out), SQL_ERROR) << type;
        EXPECT_EQ(out, nullptr) << type;
        EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc, driver.getDiagRecW), u"08003") << type;
    }
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

// The bulk entry points are called by applications directly: a handle that is not one of
// this library's connection handles is refused without being used.
TEST_F(Connected, BulkEntriesRefuseAnythingButTheirConnectionHandle) {
    open("");
    SQLINTEGER mode = 0, count = 0;
    char text[16] = {};
    SQLWCHAR wide[16] = {};
    SQLCHAR state[6] = {};
    const SQLWCHAR name[] = {'t', 0};
    struct Call {
        const char* name;
        // Takes a general handle so that a null pointer, an environment and the real connection
        // can be passed through the same call.
        std::function<SQLRETURN(SQLHANDLE)> run;
    } calls[] = {
        {"GetBulkDiagRec",
         [&](SQLHANDLE h) {
             return entry<BulkDiagFn>("GetBulkDiagRec")(SQL_HANDLE_DBC, h, 1, state, nullptr, nullptr, 0, nullptr);
         }},
        {"GetBulkDiagRecW",
         [&](SQLHANDLE h) {
             return entry<BulkDiagWFn>("GetBulkDiagRecW")(SQL_HANDLE_DBC, h, 1, wide, nullptr, nullptr, 0, nullptr);
         }},
        {"ExportTableToFile",
         [&](SQLHANDLE h) { return entry<ExportFn>("ExportTableToFile")(h, "t", "f", 106, 0, 0, nullptr); }},
        {"ExportTableToFileW",
         [&](SQLHANDLE h) { return entry<ExportWFn>("ExportTableToFileW")(h, name, name, 106, 0, 0, nullptr); }},
        {"ValidateTableFromFile",
         [&](SQLHANDLE h) { return entry<ValidateFn>("ValidateTableFromFile")(h, "t", "c", text, 16, &count); }},
        {"ValidateTableFromFileW",
         [&](SQLHANDLE h) { return entry<ValidateWFn>("ValidateTableFromFileW")(h, name, name, wide, 16, &count); }},
        {"LoadTableFromFile",
         [&](SQLHANDLE h) {
             return entry<LoadFn>("LoadTableFromFile")(h, "t", "f", 0, 0, nullptr, nullptr, nullptr, 1, 0, 64);
         }},
        {"LoadTableFromFileW",
         [&](SQLHANDLE h) {
             return entry<LoadWFn>("LoadTableFromFileW")(h, name, name, 0, 0, nullptr, nullptr, nullptr, 1, 0, 64);
         }},
        {"GetBulkOperation", [&](SQLHANDLE h) { return entry<GetBulkOperationFn>("GetBulkOperation")(h, &mode); }},
        {"SetBulkOperation", [&](SQLHANDLE h) { return entry<SetBulkOperationFn>("SetBulkOperation")(h, 1); }},
    };
    // Each entry point is looked up when its lambda runs, and each is tried with the two wrong
    // handles first and the right one last.
    for (const Call& c : calls) {
        EXPECT_EQ(c.run(nullptr), SQL_INVALID_HANDLE) << c.name;
        // An environment is a handle of this library, but not a connection handle.
        EXPECT_EQ(c.run(env), SQL_INVALID_HANDLE) << c.name;
        // The real handle gets through to the operation, which this framework does not have:
        // the records other than "no record" come back through the bulk diagnostics.
        SQLRETURN rc = c.run(dbc);
        // Only the handle check is tested here, so any other code will do. The Bulk cases below
        // look at the results themselves.
        EXPECT_NE(rc, SQL_INVALID_HANDLE) << c.name;
    }
    // The connection handle is valid this time, but it is announced as another type. The bulk
    // diagnostics answer for connections only.
    for (SQLSMALLINT type : {SQLSMALLINT(SQL_HANDLE_ENV), SQLSMALLINT(SQL_HANDLE_STMT)}) {
        EXPECT_EQ(entry<BulkDiagFn>("GetBulkDiagRec")(type, dbc, 1, state, nullptr, nullptr, 0, nullptr),
                  SQL_INVALID_HANDLE);
        EXPECT_EQ(entry<BulkDiagWFn>("GetBulkDiagRecW")(type, dbc, 1, wide, nullptr, nullptr, 0, nullptr),
                  SQL_INVALID_HANDLE);
    }
}

struct BulkCase {
    const char* name;
    std::function<SQLRETURN(SQLHDBC)> run;
    SQLRETURN rc;
    // State of the record the operation must leave, or an empty text when it must fail without
    // one.
    const char* state;
};

class Bulk : public Connected, public ::testing::WithParamInterface<BulkCase> {};

// The framework's bulk operations answer through the connection handle's records, which the
// 8-bit and wide bulk diagnostics read.
TEST_P(Bulk, AnswersAndItsRecordComeThroughTheBulkDiagnostics) {
    open("");
    // The operation leaves its record on the connection, and the reads below take it from there.
    // They do not remove it, so the same record can be read three times.
    EXPECT_EQ(GetParam().run(dbc), GetParam().rc);
    SQLCHAR state[6] = {};
    SQLINTEGER native = -1;
    char message[256] = {};
    SQLSMALLINT length = -1;
    SQLRETURN rc = entry<BulkDiagFn>("GetBulkDiagRec")(SQL_HANDLE_DBC, dbc, 1, state, &native,
                                                       reinterpret_cast<SQLCHAR*>(message), 256, &length);
    if (!*GetParam().state) {
        EXPECT_EQ(rc, SQL_NO_DATA);
        return;
    }
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), GetParam().state);
    EXPECT_EQ(length, SQLSMALLINT(std::strlen(message)));
    SQLWCHAR stateW[6] = {}, messageW[256] = {};
    SQLSMALLINT lengthW = -1;
    EXPECT_EQ(entry<BulkDiagWFn>("GetBulkDiagRecW")(SQL_HANDLE_DBC, dbc, 1, stateW, nullptr, messageW, 256, &lengthW),
              SQL_SUCCESS);
    // The same number in both forms, bytes in one and units in the other, which holds for a
    // message with one byte per character.
    EXPECT_EQ(lengthW, length);
    std::u16string expected;
    for (const char* p = message; *p; ++p) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9
        // becomes 0x00E9 and not 0xFFE9.
        expected.push_back(char16_t(static_cast<unsigned char>(*p)));
    }
    EXPECT_EQ(u16(messageW), expected);
    // A one-byte buffer holds only the NUL: cut, with the full length.
    char tiny[1] = {'x'};
    EXPECT_EQ(entry<BulkDiagFn>("GetBulkDiagRec")(SQL_HANDLE_DBC, dbc, 1, nullptr, nullptr,
                                                  reinterpret_cast<SQLCHAR*>(tiny), 1, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(tiny[0], 0);
    EXPECT_EQ(length, SQLSMALLINT(std::strlen(message)));
}

// At namespace scope so that the lambdas of the table can use it without a capture.
const SQLWCHAR bulkName[] = {'t', 0};
// The table is built before the driver is loaded. The lookups therefore sit inside the lambdas,
// which run only during a test.
const BulkCase bulkCases[] = {
    {"Export", [](SQLHDBC h) { return entry<ExportFn>("ExportTableToFile")(h, "t", "f", 106, 0, 0, nullptr); },
     SQL_ERROR, "HY000"},
    {"Validate",
     [](SQLHDBC h) {
         SQLINTEGER n = 0;
         char m[8];
         return entry<ValidateFn>("ValidateTableFromFile")(h, "t", "c", m, 8, &n);
     },
     SQL_ERROR, "HY000"},
    // The framework's load does not exist and says nothing: an error without a record.
    {"Load",
     [](SQLHDBC h) { return entry<LoadFn>("LoadTableFromFile")(h, "t", "f", 0, 0, "c", nullptr, nullptr, 1, 0, 64); },
     SQL_ERROR, ""},
    {"LoadW",
     [](SQLHDBC h) {
         return entry<LoadWFn>("LoadTableFromFileW")(h, bulkName, bulkName, 0, 0, nullptr, nullptr, nullptr, 1, 0, 64);
     },
     SQL_ERROR, ""},
    {"GetBulkOperation",
     [](SQLHDBC h) {
         SQLINTEGER mode = 0;
         return entry<GetBulkOperationFn>("GetBulkOperation")(h, &mode);
     },
     SQL_ERROR, "HYC00"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Bulk, ::testing::ValuesIn(bulkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- repetition of statement calls

struct StatementRepeatCase {
    const char* name;
    const char* script;
    // Selects the call by its exported name. Names other than SQLTablesW and SQLExecDirectW must
    // take the statement handle alone.
    const char* entryName;
    SQLRETURN rc;
    // Expected number of log lines that begin with "statement ", one for each time the driver's
    // statement operation ran.
    int calls;
    const char16_t* state;
};

class StatementRepeat : public Connected, public ::testing::WithParamInterface<StatementRepeatCase> {};

// Rule R: -5 is answered by one more call, never two. Rule P: a failure on a connection that
// the pool handed out again is made once more only when its records show the connection was
// re-established (40003), and an execution only when the statement allows it.
TEST_P(StatementRepeat, CallsAndResult) {
    const StatementRepeatCase& c = GetParam();
    open(c.script);
    SQLHANDLE stmt = nullptr;
    ASSERT_EQ(driver.allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLWCHAR text[] = {'X', 0};
    std::string name = c.entryName;
    // Looks up the entry with the signature that belongs to its name, because a call through a
    // pointer of the wrong type would be undefined. SQLFetch and SQLExecute take the last branch.
    SQLRETURN rc = name == "SQLTablesW"
                       ? entry<TablesWFn>("SQLTablesW")(stmt, nullptr, 0, nullptr, 0, text, SQL_NTS, nullptr, 0)
                   : name == "SQLExecDirectW" ? entry<PrepareWFn>("SQLExecDirectW")(stmt, text, SQL_NTS)
                                              : entry<NoArgFn>(c.entryName)(stmt);
    EXPECT_EQ(rc, c.rc);
    int calls = 0;
    for (const std::string& line : log()) {
        // rfind with position 0 can match only at the start of the line, so this asks whether the
        // line begins with the word.
        calls += line.rfind("statement ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(calls, c.calls);
    // A retry that succeeds must leave no trace of the first failure, so those cases expect no
    // record here.
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt, driver.getDiagRecW), c.state);
    EXPECT_EQ(driver.freeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

// statement-repeat and statement-fails say how many calls answer -5 or fail, and state 50 is
// 40003. "pooled" with one failure gives a second call that succeeds. With two failures the second
// call is the last and its 40003 is reported. Without "pooled", with state 51, or for SQLFetch,
// the first failure stands after one call.
const StatementRepeatCase statementRepeatCases[] = {
    {"FetchOnce", "", "SQLFetch", SQL_SUCCESS, 1, u""},
    {"FetchRepeatedOnce", "statement-repeat 1", "SQLFetch", SQL_SUCCESS, 2, u""},
    {"FetchSecondMinusFiveIsAnError", "statement-repeat 2", "SQLFetch", SQL_ERROR, 2, u""},
    {"CatalogRetriedAfterReconnect", "pooled\nstatement-fails 1\nerror at=statement state=50", "SQLTablesW",
     SQL_SUCCESS, 2, u""},
    {"CatalogRetriedOnlyOnce", "pooled\nstatement-fails 2\nerror at=statement state=50", "SQLTablesW", SQL_ERROR, 2,
     u"40003"},
    // A -5 first is rule R's: its second call is the last, whatever it answers.
    {"MinusFiveThenFailureEndsThere", "pooled\nstatement-repeat 1\nstatement-fails 1\nerror at=statement state=50",
     "SQLTablesW", SQL_ERROR, 2, u"40003"},
    {"NotPooledIsNotRetried", "statement-fails 1\nerror at=statement state=50", "SQLTablesW", SQL_ERROR, 1, u"40003"},
    {"OtherFailureIsNotRetried", "pooled\nstatement-fails 1\nerror at=statement state=51", "SQLTablesW", SQL_ERROR, 1,
     u"42000"},
    {"ExecutionNotRetriedByDefault", "pooled\nstatement-fails 1\nerror at=statement state=50", "SQLExecDirectW",
     SQL_ERROR, 1, u"40003"},
    {"PreparedExecutionNotRetriedByDefault", "pooled\nstatement-fails 1\nerror at=statement state=50", "SQLExecute",
     SQL_ERROR, 1, u"40003"},
    {"ExecutionRetriedWhenTheStatementAllows", "pooled\nrepeatable 1\nstatement-fails 1\nerror at=statement state=50",
     "SQLExecDirectW", SQL_SUCCESS, 2, u""},
    {"FetchIsNeverRetriedAfterReconnect", "pooled\nstatement-fails 1\nerror at=statement state=50", "SQLFetch",
     SQL_ERROR, 1, u"40003"},
};
INSTANTIATE_TEST_SUITE_P(Cases, StatementRepeat, ::testing::ValuesIn(statementRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Library, VersionTextsComeFromTheDriver) {
    // Loads the driver for itself, because the fixture's copy belongs to the Direct suites.
    void* library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    using TextFn = const char* (*)();
    using TextWFn = const char16_t* (*)();
    // The strings belong to the library, so they are compared before dlclose takes their memory
    // away.
    EXPECT_STREQ(reinterpret_cast<TextFn>(dlsym(library, "getFileVersionString"))(), "01.00.0001 (T0001)");
    EXPECT_EQ(std::u16string(reinterpret_cast<TextWFn>(dlsym(library, "getFileVersionStringW"))()),
              u"01.00.0001 (T0001)");
    EXPECT_STREQ(reinterpret_cast<TextFn>(dlsym(library, "getCompanyNameString"))(), "Brightwell test drivers");
    dlclose(library);
}

struct ExportRow {
    const char* name;
    // False keeps the row out of what a library of the reduced set, marked xmlSet in the test
    // below, is expected to export.
    bool everyLibrary;
};
// Values for the last column of a table row, which BASE_EXPORT places in everyLibrary. The rows
// are included as plain text, so these constants must be visible before the table.
constexpr bool All = true;
constexpr bool Cloud = false;
// Filled by including the shared list with a macro that turns each row into its name as a string
// and its libraries value. The rule column is not needed here.
const ExportRow exportTable[] = {
#define BASE_EXPORT(name, rule, libraries) {#name, libraries},
#include "baseexports.inc"
#undef BASE_EXPORT
};


// Each library's version script must export exactly its rows of the table: a missing entry
// point makes the Driver Manager refuse the call, an extra one leaks an internal name. Every
// library holds the whole Core of the interface, each function once.
TEST(Library, ExportsExactlyItsRowsOfTheTable) {
    struct Case {
        const char* library;
        // A library with this flag is expected to have only the rows marked for every library. One
        // without it must have them all.
        bool xmlSet;
        std::vector<std::string> testOnly; // what a test-only library exports besides the table
    } cases[] = {
        {ZU_TESTDRV, false, {"ZuTestFailAllocationAfter", "ZuTestStopFailingAllocations", "ZuTestAllocationsSeen"}},
        {ZU_TESTDRV_XML, true, {}},
    };
    std::set<std::string> all;
    for (const ExportRow& row : exportTable) {
        // insert reports false in second when the name is already there, which finds a doubled row
        // that the sets below would hide.
        EXPECT_TRUE(all.insert(row.name).second) << row.name << " has two rows";
    }
    for (const Case& c : cases) {
        std::set<std::string> expected;
        for (const ExportRow& row : exportTable) {
            if (!c.xmlSet || row.everyLibrary) {
                expected.insert(row.name);
            }
        }
        expected.insert(c.testOnly.begin(), c.testOnly.end());
        std::set<std::string> exported = definedSymbols(c.library);
        // Compared as whole sets, so an entry that is absent and one that is too many both fail,
        // and the output shows the two sets.
        EXPECT_EQ(exported, expected) << c.library;
        for (const char* name : odbcCore) {
            // Checked against a separate list, so a Core function dropped from both the table and
            // the version script is still noticed.
            EXPECT_EQ(exported.count(name), 1u) << c.library << " lacks " << name;
        }
        EXPECT_EQ(withTheirAnsiTwin(exported), std::vector<std::string>{}) << c.library;
    }
}

} // namespace
