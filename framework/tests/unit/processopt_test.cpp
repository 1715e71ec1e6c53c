// The options that change the whole process (the threading mode of the foundation, the
// open-file limit): every case runs in a child process of its own, so what one case switches
// on or off for good is never seen by another.
#include "unithelp.h"

#include "baseopt.h"
#include "zuerror.h"
#include "zulock.h"
#include "zumembuf.h"
#include "zunumber.h"
#include "zustate.h"
#include "zuvaluep.h"

#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Runs check in a child; it returns what did not hold, nothing when all did. The parent sees
// the child's words when it fails.
void inChildProcess(const std::function<std::string()>& check) {
    EXPECT_EXIT(
        {
            std::string failure = check();
            std::fputs(failure.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process's installer tree (unithelp.h), shared by the parent and every child, so that no
// child reads the system's files.
class ProcessOptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = unitInstallerTree(); }
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        writeProfiles("");
    }
    static void writeProfiles(const std::string& dataSource) {
        std::ofstream(dir + "/odbcinst.ini") << "[ODBC]\nTrace=No\n\n[ProcDriver]\nDriver=/x/libproc.so\n";
        std::ofstream(dir + "/odbc.ini") << "[ProcDsn]\nDriver=ProcDriver\n" << dataSource << "\n";
        std::ofstream(dir + "/user.ini") << "[ODBC]\n";
    }

    // What a child needs to read a connection string: a current list, a connection with its key.
    struct Reader {
        Reader() {
            list.pushCurrent();
            connection.dataSourceName.assign(u"ProcDsn");
            keyed = connection.makeConnectionKey() == 0;
            connection.foldConnectionKey(key);
        }
        // The reader's result; -1 when the text does not parse.
        int read(UnitConnection& target, const std::u16string& text) {
            texts.push_back(std::make_unique<std::u16string>(text));
            const std::u16string& kept = *texts.back();
            parsers.emplace_back(
                new ZuValueParserW(ZuSubStringW(kept.data(), std::uint32_t(kept.size())), u';', nullptr, 0));
            if (parsers.back()->parse(key)) {
                return -1;
            }
            return readConnectOptions(target, kept.c_str(), ZuMemoryBuffer::NullTerminated, parsers.back().get(),
                                      false);
        }
        std::uint16_t lastMessageNumber() {
            return list.recordCount() ? list.getRecord(std::int32_t(list.recordCount()))->messageNumber : 0;
        }
        std::string lastState() {
            char16_t text[8] = {};
            char16_t state[6] = {};
            if (list.recordCount()) {
                list.getDiagRec(std::int16_t(list.recordCount()), state, nullptr, text, 8, nullptr);
            }
            return narrow(state);
        }
        UnitEnv env;
        UnitConnection connection{&env};
        BaseErrorList list;
        unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
        bool keyed = false;
        std::vector<std::unique_ptr<std::u16string>> texts;
        std::vector<std::unique_ptr<ZuValueParserW>> parsers;
    };

    static std::string dir;
};

std::string ProcessOptionTest::dir;

// ---------------------------------------------------------------- APPLICATIONUSINGTHREADS

struct ThreadCase {
    const char* name;
    const char* connectionString;
    const char* dataSource;
    bool singleThreaded;
};

const ThreadCase threadCases[] = {
    {"absent", "DSN=ProcDsn", "", false},
    {"one", "DSN=ProcDsn;AUT=1", "", false},
    {"long keyword one", "DSN=ProcDsn;APPLICATIONUSINGTHREADS=1", "", false},
    {"any nonzero", "DSN=ProcDsn;AUT=7", "", false},
    {"zero", "DSN=ProcDsn;AUT=0", "", true},
    {"long keyword zero", "DSN=ProcDsn;ApplicationUsingThreads=0", "", true},
    {"zero from the data source", "DSN=ProcDsn", "ApplicationUsingThreads=0\n", true},
    {"the string beats the data source", "DSN=ProcDsn;AUT=1", "ApplicationUsingThreads=0\n", false},
};

void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class ThreadOptionTest : public ProcessOptionTest, public ::testing::WithParamInterface<ThreadCase> {};

// Single-threaded mode turns off the per-thread list lock and nothing else of the foundation.
TEST_P(ThreadOptionTest, ZeroSwitchesOnlyTheThreadListLockOff) {
    const ThreadCase& c = GetParam();
    writeProfiles(c.dataSource);
    inChildProcess([&c] {
        std::ostringstream failure;
        Reader reader;
        if (!reader.keyed) {
            return std::string("no connection key");
        }
        if (zuThreadListLock().noLock != 0) {
            return std::string("the thread-list lock was off before the read");
        }
        int rc = reader.read(reader.connection, widen(c.connectionString));
        if (rc != 0) {
            failure << "read gave " << rc << " with message " << reader.lastMessageNumber() << "; ";
        }
        bool flag = (reader.connection.flagsA & BaseConnection::ApplicationUsingThreads) != 0;
        if (flag != !c.singleThreaded) {
            failure << "using-threads flag " << flag << "; ";
        }
        if (zuThreadListLock().noLock != (c.singleThreaded ? 1 : 0)) {
            failure << "thread-list lock off " << zuThreadListLock().noLock << "; ";
        }
        const struct {
            const char* name;
            ZuCriticalSection& lock;
        } kept[] = {{"profile", zuProfileLock()},
                    {"call-mapper cache", zuCallMapperCacheLock()},
                    {"vendor prefix", zuVendorPrefixLock()},
                    {"enlistment", zuEnlistmentLock()},
                    {"environment", zuEnvironmentLock()},
                    {"pool", zuPoolLock()}};
        for (const auto& k : kept) {
            if (k.lock.noLock != 0) {
                failure << k.name << " lock switched off; ";
            }
        }
        return failure.str();
    });
}

INSTANTIATE_TEST_SUITE_P(Values, ThreadOptionTest, ::testing::ValuesIn(threadCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
});

// Without threads the lock of the connection's threading model is disabled as well: the
// handle's own lock, or the driver's lock-table entry that every connection of the driver shares.
// With threads both stay in force.
struct ModelCase {
    const char* connectionString;
    bool handleLockOff;
    bool tableLockOff;
};

const ModelCase modelCases[] = {
    {"DSN=ProcDsn;AUT=0;TCA=ThreadPerConnection", true, false},
    {"DSN=ProcDsn;AUT=0;TCA=ThreadPerDriver", false, true},
    // Calls on the connection itself take the handle's lock in model 0 too.
    {"DSN=ProcDsn;AUT=0;TCA=ThreadSafe", true, false},
    {"DSN=ProcDsn;AUT=1;TCA=ThreadPerConnection", false, false},
    {"DSN=ProcDsn;TCA=ThreadPerDriver", false, false},
};

TEST_F(ProcessOptionTest, ZeroAlsoDisablesTheLockOfTheThreadingModel) {
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.connectionString);
        inChildProcess([&c] {
            std::ostringstream failure;
            Reader reader;
            BaseStubConnection stub(&reader.env);
            reader.connection.handle = &stub;
            ZuCriticalSection* table = BaseEnv::tableLock(reader.env.driverNumber);
            if (!table) {
                return std::string("no table lock");
            }
            int rc = reader.read(reader.connection, widen(c.connectionString));
            if (rc != 0) {
                failure << "read gave " << rc << " with message " << reader.lastMessageNumber() << "; ";
            }
            if ((stub.apiLock.noLock != 0) != c.handleLockOff) {
                failure << "handle lock off " << stub.apiLock.noLock << "; ";
            }
            if ((table->noLock != 0) != c.tableLockOff) {
                failure << "table lock off " << table->noLock << "; ";
            }
            // A lock that was left disabled must still be usable by whoever enters it.
            stub.apiLock.enter();
            stub.apiLock.leave();
            reader.connection.handle = nullptr;
            return failure.str();
        });
    }
}

// Read inside a call (a connect reads its options there), THREADCAPABILITY and the
// single-thread rule change the model the call did not enter by: the call still leaves by
// the lock it took, and a lock the rule switches off is left before it is. Afterwards another
// thread can take both mutexes, where a lock left held would shut it out for good.
struct InCallCase {
    const char* connectionString;
    bool handleLockOff;
    bool tableLockOff;
};

const InCallCase inCallCases[] = {
    {"DSN=ProcDsn;AUT=0;TCA=ThreadPerConnection", true, false},
    {"DSN=ProcDsn;AUT=0;TCA=ThreadPerDriver", false, true},
    {"DSN=ProcDsn;TCA=ThreadPerDriver", false, false},
    {"DSN=ProcDsn;TCA=ThreadSafe", false, false},
};

TEST_F(ProcessOptionTest, AModelChangedInsideACallLeavesNoLockHeld) {
    for (const InCallCase& c : inCallCases) {
        SCOPED_TRACE(c.connectionString);
        inChildProcess([&c] {
            std::ostringstream failure;
            Reader reader;
            BaseStubConnection stub(&reader.env);
            reader.connection.handle = &stub;
            ZuCriticalSection* table = BaseEnv::tableLock(reader.env.driverNumber);
            {
                BaseConnectionCall call(reader.connection, BaseConnection::ApiGetFunctions);
                if (reader.read(reader.connection, widen(c.connectionString)) != 0) {
                    failure << "read failed with message " << reader.lastMessageNumber() << "; ";
                }
                call.finish(SQL_SUCCESS);
            }
            if ((stub.apiLock.noLock != 0) != c.handleLockOff) {
                failure << "handle lock off " << stub.apiLock.noLock << "; ";
            }
            if ((table->noLock != 0) != c.tableLockOff) {
                failure << "table lock off " << table->noLock << "; ";
            }
            for (ZuCriticalSection* lock : {&stub.apiLock, table}) {
                int taken = -1;
                std::thread other([&] {
                    taken = pthread_mutex_trylock(&lock->mutex);
                    if (taken == 0) {
                        pthread_mutex_unlock(&lock->mutex);
                    }
                });
                other.join();
                if (taken != 0) {
                    failure << (lock == table ? "the table" : "the handle") << " mutex is still held (" << taken
                            << "); ";
                }
            }
            reader.connection.handle = nullptr;
            return failure.str();
        });
    }
}

// The mode is the process's for good: a later connection that says it uses threads does not
// bring the lock back.
TEST_F(ProcessOptionTest, SingleThreadedModeOutlivesTheConnection) {
    inChildProcess([] {
        std::ostringstream failure;
        Reader reader;
        if (reader.read(reader.connection, u"DSN=ProcDsn;AUT=0") != 0) {
            failure << "first read failed; ";
        }
        UnitConnection later{&reader.env};
        later.dataSourceName.assign(u"ProcDsn");
        if (reader.read(later, u"DSN=ProcDsn;AUT=1") != 0) {
            failure << "second read failed; ";
        }
        if (!(later.flagsA & BaseConnection::ApplicationUsingThreads)) {
            failure << "the later connection lost its flag; ";
        }
        if (zuThreadListLock().noLock != 1) {
            failure << "the thread-list lock came back; ";
        }
        return failure.str();
    });
}

// ---------------------------------------------------------------- FILEHANDLES

// The child starts from a soft limit of 64 under a hard limit of 256.
constexpr rlim_t StartSoft = 64;
constexpr rlim_t StartHard = 256;

struct FileHandleCase {
    const char* text;
    int rc;
    std::uint16_t message;
    rlim_t soft;
};

const FileHandleCase fileHandleCases[] = {
    {"", 0, 0, StartSoft},
    {";FH=0", 0, 0, StartSoft},
    {";FH=100", 0, 0, 100},
    {";FILEHANDLES=200", 0, 0, 200},
    {";FH=+ 150 ", 0, 0, 150},
    {";FH=256", 0, 0, StartHard},
    // Never lowered.
    {";FH=32", 0, 0, StartSoft},
    {";FH=64", 0, 0, StartSoft},
    // Never past the hard limit.
    {";FH=1000", 0, 0, StartHard},
    {";FH=65535", 0, 0, StartHard},
    // A count must fit 16 bits and be a number; the reader fails and nothing changes.
    {";FH=65536", 1, ZuMsgNumberDoesNotFit, StartSoft},
    {";FH=4294967296", 1, ZuMsgNumberDoesNotFit, StartSoft},
    {";FH=many", 1, ZuMsgNotANumber, StartSoft},
    {";FH=-100", 1, ZuMsgNotANumber, StartSoft},
};

TEST_F(ProcessOptionTest, FileHandlesRaisesTheOpenFileLimitUpToTheHardLimit) {
    for (const FileHandleCase& c : fileHandleCases) {
        SCOPED_TRACE(c.text);
        inChildProcess([&c] {
            std::ostringstream failure;
            rlimit start{StartSoft, StartHard};
            if (setrlimit(RLIMIT_NOFILE, &start) != 0) {
                return std::string("cannot set the starting limit");
            }
            Reader reader;
            int rc = reader.read(reader.connection, u"DSN=ProcDsn" + widen(c.text));
            if (rc != c.rc) {
                failure << "read gave " << rc << "; ";
            }
            if (reader.lastMessageNumber() != c.message) {
                failure << "message " << reader.lastMessageNumber() << "; ";
            }
            if (c.message && reader.lastState() != "HY000") {
                failure << "state " << reader.lastState() << "; ";
            }
            rlimit now{};
            getrlimit(RLIMIT_NOFILE, &now);
            if (now.rlim_cur != c.soft) {
                failure << "soft limit " << now.rlim_cur << "; ";
            }
            if (now.rlim_max != StartHard) {
                failure << "hard limit " << now.rlim_max << "; ";
            }
            return failure.str();
        });
    }
}

// An unlimited hard limit takes the whole count.
TEST_F(ProcessOptionTest, FileHandlesUnderAnUnlimitedHardLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY) {
        GTEST_SKIP() << "the hard open-file limit is finite here";
    }
    inChildProcess([] {
        rlimit start{StartSoft, RLIM_INFINITY};
        if (setrlimit(RLIMIT_NOFILE, &start) != 0) {
            return std::string("cannot set the starting limit");
        }
        Reader reader;
        if (reader.read(reader.connection, u"DSN=ProcDsn;FH=5000") != 0) {
            return std::string("read failed");
        }
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur == 5000 ? std::string() : "soft limit " + std::to_string(now.rlim_cur);
    });
}

} // namespace
