// The cloud connection against the stand-in engine: connect and disconnect in the process's
// Java VM and over TCP to an engine server this program starts on loopback, the options check
// of a running VM, the engine's error replies and broken replies, and round trips of two
// threads on one connection. A process holds one Java VM, and ctest runs each case in a
// process of its own; cases that share a process share its VM, started with one set of options.
#include "enginefixture.h"
#include "sforceconnection.h"
#include "sforcejvm.h"

#include "baseerr.h"
#include "baselib.h"
#include "zuresour.h"
#include "zustate.h"
#include "zuvaluep.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] ::testing::Environment* const process =
    ::testing::AddGlobalTestEnvironment(new EngineProcess("/tmp/zucloudengineXXXXXX"));

class EngineConnection : public EngineTest {
protected:
    // A new connection with the options read from a connection string, as a connect reads
    // them, and the credentials given (null: none).
    SforceConnection* make(const std::u16string& options, const char16_t* uid, const char16_t* pwd,
                           bool withTransport = true) {
        return makeConnection(withTransport ? transportOptions() + options : options, uid, pwd);
    }
    // The physical connect as the framework runs it: marked connected when it succeeds.
    int open(SforceConnection* c) {
        int rc = c->openDriverConnection();
        if (rc == 0) {
            c->flagsA |= BaseConnection::Connected;
        }
        return rc;
    }
    int close(SforceConnection* c) {
        int rc = c->closeDriverConnection();
        c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
        return rc;
    }
    SforceConnection* connected(const std::u16string& options = u"") {
        SforceConnection* c = make(options, u"tester", u"pw");
        EXPECT_EQ(open(c), 0) << describe();
        return c;
    }
    // A direct execution of the SQL text on the connection.
    int execute(SforceConnection* c, const char16_t* sql) {
        ZuLock exchange(c->engineLock);
        c->request.clear();
        c->request.argument = 0;
        c->request.text1 = const_cast<char16_t*>(sql);
        int rc = c->sendRequest(HsqlMode::ExecuteDirect);
        c->request.text1 = nullptr;
        return rc;
    }
    std::string state(std::uint32_t i) { return stateOf(list, i); }
    std::string text(std::uint32_t i) { return list.at(i) ? narrow(list.at(i)->getText()) : "<no record>"; }
    std::string describe() { return describeList(list); }
};

class BothTransports : public EngineConnection {};
INSTANTIATE_TEST_SUITE_P(Engine, BothTransports, ::testing::Values(Transport::InProcess, Transport::Tcp),
                         transportName);
class InProcess : public EngineConnection {
protected:
    // A VM started without the driver's options, then a strict and a lenient connection to it.
    void connectToAVmStartedElsewhere() {
        std::string classPath = std::string("-Djava.class.path=") + ZU_ENGINE_JAR;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xmx128m"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_2;
        args.nOptions = 2;
        args.options = options;
        JavaVM* vm = nullptr;
        void* created = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&vm, &created, &args), JNI_OK);

        SforceConnection* strict = make(u"", u"tester", u"pw");
        EXPECT_EQ(open(strict), 1);
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, SforceMessage::JvmOptionsMissing);
        EXPECT_EQ(state(0), "HY000");

        list.clear();
        SforceConnection* lenient = make(u"CJVMC=2", u"tester", u"pw");
        EXPECT_EQ(open(lenient), 0) << describe();
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, SforceMessage::JvmOptionsMissing);
        EXPECT_TRUE(list.at(0)->isWarning());
        EXPECT_EQ(close(lenient), 0);
    }
};
INSTANTIATE_TEST_SUITE_P(Engine, InProcess, ::testing::Values(Transport::InProcess), transportName);

// ---------------------------------------------------------------- connect and disconnect

TEST_P(BothTransports, ConnectsAndDisconnectsOnce) {
    if (tcp()) {
        ASSERT_NE(engineServerPort(), 0);
    }
    std::size_t connects = engineLogLines(engineLog(), "mode=17 ").size();
    std::size_t disconnects = engineLogLines(engineLog(), "mode=18 ").size();
    JavaVM* vm = nullptr;
    jsize vmsBefore = 0;
    ASSERT_EQ(JNI_GetCreatedJavaVMs(&vm, 1, &vmsBefore), JNI_OK);
    SforceConnection* c = make(u"LD=dom", u"9ab.c@x", u"a;b");
    ASSERT_EQ(open(c), 0) << describe();
    EXPECT_EQ(list.count, 0u) << describe();
    EXPECT_NE(c->request.sessionId1 | c->request.sessionId2, 0);
    EXPECT_EQ(narrow(c->engineVersion), "1.0.1");
    EXPECT_FALSE(narrow(c->dbmsVersion).empty());
    EXPECT_EQ(narrow(c->cloudUser), "ABC");
    EXPECT_EQ(narrow(c->database), "abc");
    auto sent = engineLogLines(engineLog(), "mode=17 ");
    ASSERT_EQ(sent.size(), connects + 1);
    const std::string& line = sent.back();
    EXPECT_NE(line.find("secrets=[password]"), std::string::npos) << line;
    EXPECT_NE(line.find("clouduser=ABC;"), std::string::npos) << line;
    EXPECT_NE(line.find("userid=9ab.c@x@dom;"), std::string::npos) << line;
    EXPECT_NE(line.find("database=abc;"), std::string::npos) << line;
    EXPECT_EQ(line.find("a;b"), std::string::npos) << "the password reached the log";
    // No Java VM in the process for a connection to the engine server.
    if (tcp()) {
        jsize found = 0;
        ASSERT_EQ(JNI_GetCreatedJavaVMs(&vm, 1, &found), JNI_OK);
        EXPECT_EQ(found, vmsBefore);
    }

    EXPECT_EQ(close(c), 0) << describe();
    EXPECT_EQ(c->request.sessionId1 | c->request.sessionId2, 0);
    EXPECT_EQ(engineLogLines(engineLog(), "mode=18 ").size(), disconnects + 1);
    // Not connected any more, and a connection that never connected: nothing is sent.
    EXPECT_EQ(close(c), 0);
    SforceConnection* never = make(u"", u"u", u"p");
    EXPECT_EQ(close(never), 0);
    EXPECT_EQ(engineLogLines(engineLog(), "mode=18 ").size(), disconnects + 1);
    EXPECT_EQ(list.count, 0u) << describe();

    // The connection connects again after its disconnect.
    ASSERT_EQ(open(c), 0) << describe();
    EXPECT_EQ(close(c), 0);
}

TEST_P(BothTransports, MissingCredentialsSendNothing) {
    if (tcp()) {
        ASSERT_NE(engineServerPort(), 0);
    }
    struct Case {
        const char16_t* uid;
        const char16_t* pwd;
        std::uint16_t message;
    } cases[] = {{nullptr, u"pw", SforceMessage::NoUserId},
                 {u"", u"pw", SforceMessage::NoUserId},
                 {u"user", nullptr, SforceMessage::NoPassword},
                 {nullptr, nullptr, SforceMessage::NoUserId}};
    std::size_t connects = engineLogLines(engineLog(), "mode=17 ").size();
    for (const Case& k : cases) {
        list.clear();
        SforceConnection* c = make(u"", k.uid, k.pwd);
        EXPECT_EQ(open(c), 1);
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, k.message);
        EXPECT_EQ(state(0), "HY000");
        EXPECT_FALSE(list.at(0)->isWarning());
    }
    EXPECT_EQ(engineLogLines(engineLog(), "mode=17 ").size(), connects);
}

TEST_P(BothTransports, UserIdCannotChangeTheDatabase) {
    if (tcp()) {
        ASSERT_NE(engineServerPort(), 0);
    }
    struct Case {
        const char16_t* uid;
        const char16_t* options;
        const char* database;
    } cases[] = {
        {u"u;database=x", u"DB=realdb", "realdb"},
        // No database of its own: the engine's default, not the one the user id names.
        {u"7@a;database=x;shutdown=false", u"", ""},
    };
    for (const Case& k : cases) {
        list.clear();
        SforceConnection* c = make(k.options, k.uid, u"pw");
        ASSERT_EQ(open(c), 0) << describe();
        // The acknowledgement names the database the engine opened.
        EXPECT_EQ(narrow(c->reply.text1), k.database);
        std::string line = engineLogLines(engineLog(), "mode=17 ").back();
        EXPECT_NE(line.find("userid='" + narrow(k.uid) + "';"), std::string::npos) << line;
        EXPECT_EQ(close(c), 0);
    }
    // A double quote could end the nested text: refused before anything is sent.
    std::size_t connects = engineLogLines(engineLog(), "mode=17 ").size();
    list.clear();
    SforceConnection* c = make(u"", u"7@x\";database=injected;\"", u"pw");
    EXPECT_EQ(open(c), 1);
    EXPECT_EQ(state(0), "HY000") << describe();
    EXPECT_EQ(engineLogLines(engineLog(), "mode=17 ").size(), connects);
}

// No engine server at the port: the socket's own error says what to check.
TEST(EngineServerMode, NoServerAtThePort) {
    BaseErrorList list;
    list.pushCurrent();
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Bound but not listening: a connect is refused at once.
    std::u16string text =
        u"DRIVER={CloudEngineTest};SEM=1;SHN=127.0.0.1;SPN=" + wide(std::to_string(ntohs(address.sin_port))) + u";";
    DummyEnv env;
    BaseConnection* made = nullptr;
    ASSERT_EQ(env.createConnection(&made, 0), 0);
    std::unique_ptr<SforceConnection> c(static_cast<SforceConnection*>(made));
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
    ASSERT_EQ(parser.parse(key), 0);
    ASSERT_EQ(c->readDriverOptionsW(&parser), 0);
    c->foldConnectionKey(key);
    ASSERT_EQ(c->userIdStore.setProtected(u"u", ZuMemoryBuffer::NullTerminated, key), 0);
    ASSERT_EQ(c->passwordStore.setProtected(u"p", ZuMemoryBuffer::NullTerminated, key), 0);
    EXPECT_EQ(c->openDriverConnection(), 1);
    ASSERT_GE(list.count, 1u);
    ZuError* last = list.at(list.count - 1);
    std::string message = narrow(last->getText());
    const std::string tail = " Verify that the Salesforce service is running.";
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    char16_t state[6];
    last->effectiveSqlState(state);
    EXPECT_EQ(narrow(state).substr(0, 2), "08") << narrow(state);
    EXPECT_EQ(c->closeDriverConnection(), 0);
    ::close(probe);
    list.popCurrent();
}

// ---------------------------------------------------------------- the running VM's options

TEST_P(InProcess, SecondConnectionWithOtherJvmOptions) {
    SforceConnection* first = connected();
    ASSERT_EQ(list.count, 0u) << describe();
    struct Case {
        const char16_t* check;
        int rc;
        bool warning;
        bool posted;
    } cases[] = {{u"1", 1, false, true}, {u"2", 0, true, true}, {u"0", 0, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.check));
        list.clear();
        SforceConnection* c = make(u"CJVMC=" + std::u16string(k.check) + u";JVMArgs=" + baseJvmArgs() +
                                       u" -Dzu.other=1;PXU=proxyuser;PXPW=proxysecret",
                                   u"tester", u"pw", false);
        EXPECT_EQ(open(c), k.rc) << describe();
        if (!k.posted) {
            EXPECT_EQ(list.count, 0u) << describe();
            continue;
        }
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(list.at(0)->messageNumber, SforceMessage::JvmOptionsChanged);
        EXPECT_EQ(list.at(0)->isWarning(), k.warning);
        EXPECT_EQ(state(0), k.warning ? "01000" : "HY000");
        std::string wanted = narrow(list.at(0)->param(0));
        std::string running = narrow(list.at(0)->param(1));
        EXPECT_NE(wanted.find("-Dzu.other=1 ProxyHost="), std::string::npos) << wanted;
        EXPECT_NE(wanted.find(" ProxyUser=proxyuser ProxyPassword="), std::string::npos) << wanted;
        EXPECT_EQ(wanted.find("proxysecret"), std::string::npos) << wanted;
        EXPECT_EQ(running.rfind("{JVMArgs=" + narrow(baseJvmArgs().c_str()) + " ProxyHost=", 0), 0u) << running;
    }
    // Same options: the check passes.
    list.clear();
    SforceConnection* same = connected();
    EXPECT_EQ(list.count, 0u) << describe();
    EXPECT_EQ(close(same), 0);
    EXPECT_EQ(close(first), 0);
}

// A VM that some other part of the process started carries no options signature. The case
// starts that VM in a child: the process keeps the one VM it has for good, and the cases after
// this one need the VM their own connections start.
TEST_P(InProcess, VmStartedElsewhereHasNoSignature) {
    JavaVM* vm = nullptr;
    jsize found = 0;
    ASSERT_EQ(JNI_GetCreatedJavaVMs(&vm, 1, &found), JNI_OK);
    if (found) {
        GTEST_SKIP() << "this process already has a Java VM";
    }
    EXPECT_EXIT(
        {
            connectToAVmStartedElsewhere();
            std::_Exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- replies

TEST_P(BothTransports, EngineErrorReplyKeepsItsStateAndCode) {
    SforceConnection* c = connected();
    struct Case {
        const char16_t* fault;
        const char* state;
        std::int32_t native;
        const char* text;
    } cases[] = {
        {u"ENGINE FAULT error@20*1:42S02:17:no such table", "42S02", 17, "no such table"},
        // Not a five-character state: the general error's.
        {u"ENGINE FAULT error@20*1:4200:-5:odd state", "HY000", -5, "odd state"},
    };
    for (const Case& k : cases) {
        list.clear();
        ASSERT_EQ(execute(c, k.fault), 0) << describe();
        EXPECT_EQ(execute(c, u"VALUES 1"), 1);
        ASSERT_EQ(list.count, 1u) << describe();
        EXPECT_EQ(state(0), k.state);
        EXPECT_EQ(list.at(0)->nativeError, k.native);
        EXPECT_FALSE(list.at(0)->isWarning());
        EXPECT_NE(text(0).find(k.text), std::string::npos) << text(0);
        EXPECT_EQ(c->reply.text1, nullptr);
    }
    // A real failure of the engine's database comes back the same way.
    list.clear();
    EXPECT_EQ(execute(c, u"SELECT * FROM NO_SUCH_TABLE"), 1);
    ASSERT_EQ(list.count, 1u) << describe();
    EXPECT_EQ(state(0), "42S02");
    EXPECT_EQ(list.at(0)->nativeError, -5501);
    // The connection goes on.
    list.clear();
    EXPECT_EQ(execute(c, u"ENGINE FAULT CLEAR"), 0) << describe();
    EXPECT_EQ(c->reply.mode, HsqlMode::UpdateCount);
}

// A reply cut short or a link the engine drops ends the request with a diagnostic.
TEST_P(BothTransports, BrokenRepliesGiveADiagnostic) {
    struct Case {
        const char16_t* fault;
        const char* inProcessState;
        const char* inProcessText;
        const char* tcpState;
        const char* tcpText;
    } cases[] = {
        {u"ENGINE FAULT truncate@20*1:15", "HY000", " returned data < 16 bytes", "08S01",
         "connection to the server was lost"},
        {u"ENGINE FAULT truncate@20*1:0", "HY000", " returned data < 16 bytes", "08S01",
         "connection to the server was lost"},
        {u"ENGINE FAULT drop@20*1", "08S01", "[DOZO Dazev Ovoze]the engine dropped the connection", "08S01",
         "connection to the server was lost"},
        {u"ENGINE FAULT truncate@20*1:20", "HY000", " EOF", "08S01", "connection to the server was lost"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(narrow(k.fault));
        list.clear();
        SforceConnection* c = connected();
        ASSERT_EQ(execute(c, k.fault), 0) << describe();
        EXPECT_EQ(execute(c, u"VALUES 1"), 1);
        ASSERT_GE(list.count, 1u);
        EXPECT_EQ(state(0), tcp() ? k.tcpState : k.inProcessState) << describe();
        EXPECT_NE(text(0).find(tcp() ? k.tcpText : k.inProcessText), std::string::npos) << describe();
        // In the process the engine is still there; over TCP the link is gone for good, and
        // later requests say so at once instead of waiting for a reply.
        list.clear();
        if (tcp()) {
            EXPECT_EQ(execute(c, u"ENGINE FAULT CLEAR"), 1);
            EXPECT_EQ(state(0), "08S01") << describe();
            c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
        } else if (std::u16string(k.fault).find(u"drop") == std::u16string::npos) {
            EXPECT_EQ(execute(c, u"ENGINE FAULT CLEAR"), 0) << describe();
        } else {
            // The drop ended the session.
            c->flagsA &= ~std::uint32_t(BaseConnection::Connected);
        }
    }
}

// ---------------------------------------------------------------- threads

// Two threads send requests on one connection at once (threading model 0 lets two statements
// of a connection run together): each reads back the answer to its own request. A thread the
// driver attached to the Java VM is detached when it ends.
TEST_P(BothTransports, TwoThreadsShareOneConnection) {
    SforceConnection* c = connected();
    constexpr int Rounds = 150;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    jobject javaThreads[2] = {};
    auto worker = [&](int id) {
        ZuErrorList own;
        own.pushCurrent();
        for (int i = 0; i < Rounds; ++i) {
            std::u16string tag = wide("t" + std::to_string(id) + "r" + std::to_string(i));
            std::u16string sql = u"ENGINE FAULT " + tag;
            ZuLock exchange(c->engineLock);
            c->request.clear();
            c->request.mode = HsqlMode::ExecuteDirect;
            c->request.text1 = sql.data();
            int rc = c->roundTrip(nullptr);
            c->request.text1 = nullptr;
            if (rc) {
                ++failures;
                continue;
            }
            // The engine refuses the unknown fault, naming it.
            std::string answer = narrow(c->reply.text1);
            if (c->reply.mode != HsqlMode::Error || answer != "invalid fault: " + narrow(tag.c_str())) {
                ++mismatches;
            }
        }
        if (auto* env = static_cast<JNIEnv*>(getThreadJniEnv())) {
            jclass threadClass = env->FindClass("java/lang/Thread");
            jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
            jobject self = env->CallStaticObjectMethod(threadClass, current);
            javaThreads[id] = env->NewGlobalRef(self);
            env->DeleteLocalRef(self);
            env->DeleteLocalRef(threadClass);
        }
        own.popCurrent();
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    if (!tcp()) {
        auto* env = static_cast<JNIEnv*>(getThreadJniEnv());
        ASSERT_NE(env, nullptr);
        jclass threadClass = env->FindClass("java/lang/Thread");
        jmethodID isAlive = env->GetMethodID(threadClass, "isAlive", "()Z");
        for (jobject thread : javaThreads) {
            ASSERT_NE(thread, nullptr);
            EXPECT_FALSE(env->CallBooleanMethod(thread, isAlive)) << "a thread that ended is still attached";
            env->DeleteGlobalRef(thread);
        }
        env->DeleteLocalRef(threadClass);
    }
    EXPECT_EQ(close(c), 0) << describe();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libzip.so\nleak:libz.so.1\nleak:libnio.so\nleak:libnet.so\n";
}
#endif
