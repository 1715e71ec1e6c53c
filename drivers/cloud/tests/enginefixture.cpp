#include "enginefixture.h"

#include "baselib.h"
#include "zuresour.h"
#include "zuvaluep.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::string workDirectory;
std::string inProcessLog;
std::string serverLog;

namespace {

void* resources = nullptr;
// Stopped by the environment's tear-down only, never by a destructor at exit.
EngineServer& server = *new EngineServer;

int loadFromCloudResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

} // namespace

void EngineProcess::SetUp() {
    ASSERT_EQ(baseAttachLibrary(), 0);
    resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(resources, nullptr) << dlerror();
    setMessageLoader(&loadFromCloudResources);
    static void* const resident = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(resident, nullptr);
    std::string directory = pattern;
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    workDirectory = directory;
    // No system profile reaches these connections.
    std::ofstream(workDirectory + "/odbcinst.ini") << "[ODBC]\n";
    std::ofstream(workDirectory + "/odbc.ini") << "[Default]\n";
    setenv("ODBCSYSINI", workDirectory.c_str(), 1);
    setenv("ODBCINI", (workDirectory + "/odbc.ini").c_str(), 1);
    inProcessLog = workDirectory + "/inprocess.log";
    serverLog = workDirectory + "/server.log";
}

void EngineProcess::TearDown() {
    server.stop();
    std::filesystem::remove_all(workDirectory);
}

int engineServerPort() { return server.port(serverLog); }

std::u16string baseJvmArgs() { return wide("-Xmx128m -XX:TieredStopAtLevel=1 -Dsforce.engine.log=" + inProcessLog); }

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        out += *text < 0x80 ? char(*text) : '?';
    }
    return out;
}

std::string stateOf(BaseErrorList& list, std::uint32_t i) {
    ZuError* record = list.at(i);
    if (!record) {
        return "<no record>";
    }
    char16_t out[6];
    record->effectiveSqlState(out);
    return narrow(out);
}

std::string describeList(BaseErrorList& list) {
    std::string out;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        out += "[" + stateOf(list, i) + "] " + narrow(list.at(i)->getText()) + "\n";
    }
    return out;
}

std::string transportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::Tcp ? "Tcp" : "InProcess";
}

void EngineTest::TearDown() {
    for (BaseStatement* s : statements) {
        if (s->freeStmt(SQL_DROP) != SQL_SUCCESS) {
            delete s;
        }
    }
    statements.clear();
    for (auto& c : connections) {
        if (c->flagsA & BaseConnection::Connected) {
            c->closeDriverConnection();
        }
    }
    connections.clear();
    list.popCurrent();
}

std::u16string EngineTest::transportOptions(int port) const {
    if (port || tcp()) {
        return u"SEM=1;SHN=127.0.0.1;SPN=" + wide(std::to_string(port ? port : engineServerPort())) + u";";
    }
    return u"JVMArgs=" + baseJvmArgs() + u";";
}

SforceConnection* EngineTest::makeConnection(const std::u16string& options, const char16_t* uid, const char16_t* pwd) {
    BaseConnection* made = nullptr;
    EXPECT_EQ(env.createConnection(&made, 0), 0);
    connections.emplace_back(static_cast<SforceConnection*>(made));
    SforceConnection* c = connections.back().get();
    std::u16string text = u"DRIVER={CloudEngineTest};JVMClasspath=" + wide(ZU_ENGINE_JAR) + u";" + options;
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    ZuValueParserW parser(ZuSubStringW(text.data(), std::uint32_t(text.size())), u';', nullptr, 0);
    EXPECT_EQ(parser.parse(key), 0);
    EXPECT_EQ(c->readDriverOptionsW(&parser), 0) << narrow(list.count ? list.at(0)->getText() : u"");
    c->foldConnectionKey(key);
    if (uid) {
        EXPECT_EQ(c->userIdStore.setProtected(uid, ZuMemoryBuffer::NullTerminated, key), 0);
    }
    if (pwd) {
        EXPECT_EQ(c->passwordStore.setProtected(pwd, ZuMemoryBuffer::NullTerminated, key), 0);
    }
    return c;
}

SforceConnection* EngineTest::connectedTo(int port, const std::u16string& options) {
    SforceConnection* c = makeConnection(transportOptions(port) + options, u"tester", u"pw");
    EXPECT_EQ(c->openDriverConnection(), 0) << describeList(list);
    c->flagsA |= BaseConnection::Connected;
    return c;
}

SforceStatement* EngineTest::statement(SforceConnection* c) {
    BaseStatement* s = nullptr;
    EXPECT_EQ(c->createStatement(&s), 0);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->initialize(), 0);
    statements.push_back(s);
    return static_cast<SforceStatement*>(s);
}

// ---------------------------------------------------------------- the fake engine

FakeEngine::FakeEngine(std::map<std::uint32_t, std::vector<unsigned char>> replies) : replies(std::move(replies)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
}

FakeEngine::~FakeEngine() {
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    if (peer >= 0) {
        ::shutdown(peer, SHUT_RDWR);
    }
    thread.join();
    if (peer >= 0) {
        ::close(peer);
    }
}

bool FakeEngine::readAll(unsigned char* to, std::size_t n) {
    while (n) {
        ssize_t got = ::recv(peer, to, n, 0);
        if (got <= 0) {
            return false;
        }
        to += got;
        n -= std::size_t(got);
    }
    return true;
}

void FakeEngine::serve() {
    peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) {
        return;
    }
    for (;;) {
        unsigned char head[8];
        if (!readAll(head, 8)) {
            return;
        }
        std::uint32_t length = (std::uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        std::uint32_t mode = (std::uint32_t(head[4]) << 24) | (head[5] << 16) | (head[6] << 8) | head[7];
        std::vector<unsigned char> rest(length > 8 ? length - 8 : 0);
        if (!rest.empty() && !readAll(rest.data(), rest.size())) {
            return;
        }
        ++seen[mode % 64];
        auto it = replies.find(mode);
        const std::vector<unsigned char>& reply = it != replies.end() ? it->second : replies.at(0);
        if (::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) {
            return;
        }
    }
}
