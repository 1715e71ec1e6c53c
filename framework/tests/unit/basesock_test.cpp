/*
 * Checks that options from a connection string, a data source and a driver section end up in the
 * transport that BaseSocket makes, and that connects through it succeed or fail as expected. The
 * fixture writes the profile files, builds environment, connection and socket, then takes a case
 * through three ordered stages: reading the options, creating the transport, connecting. Most
 * connects go to servers in this process on the loopback address, and data is sent back and forth
 * to show that the link works. Messages gather in one error list, which the tests compare whole,
 * so an extra message fails a case too.
 */
#include "unithelp.h"

#include "baseopt.h"
#include "basesock.h"
#include "zuframedtls.h"
#include "zuprofile.h"
#include "zussl.h"
#include "zuvaluep.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <list>
#include <memory>
#include <netinet/tcp.h>
#include <string>
#include <vector>

namespace {

using zutest::FramedTlsOptions;
using zutest::FramedTlsServer;
using zutest::LoopbackServer;
using zutest::TlsMaterial;
using zutest::TlsServer;
using Clock = std::chrono::steady_clock;

// Copies byte by byte without decoding, so the text has to be ASCII.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Options or a number as part of a test name: "SocketSendBufferSize=-5" is
// "SocketSendBufferSize_Minus5".
std::string nameOf(const std::string& text) {
    std::string name;
    for (char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += ch;
        } else if (ch == '-') {
            // A minus sign becomes a word so that 5 and -5 give different names; a test name may
            // hold only letters, digits and underscores. Other separators collapse to a single
            // underscore and are dropped at the start: "EncryptionMethod=2;TLSTunnel=0" gives
            // "EncryptionMethod_2_TLSTunnel_0".
            name += "Minus";
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

// An environment that makes no connections of its own: the fixture constructs the connection
// itself and passes it this object's address, so the environment has to outlive the connection.
class SockEnv : public BaseEnv {
public:
    explicit SockEnv(std::uint32_t number) : BaseEnv(number) {}
    int createConnection(BaseConnection** out, int) override {
        *out = nullptr;
        return -1;
    }
};

// Turns the driver's default buffer sizes into plain fields, which a test sets before it prepares
// the transport. The value -1 means that there is no default: a size option of 0 then stays 0,
// while with a default of 5000 it becomes 8192.
class SockConnection : public UnitConnection {
public:
    using UnitConnection::UnitConnection;
    std::int32_t getDefaultSendBufferSize() override { return sendDefault; }
    std::int32_t getDefaultReceiveBufferSize() override { return receiveDefault; }
    std::int32_t sendDefault = -1;
    std::int32_t receiveDefault = -1;
};

// A connection of a driver (cloud 34 by default) whose options come from a connection string,
// a data source and a driver section in a private installer tree.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = unitInstallerTree();
        ASSERT_FALSE(dir.empty());
        writeProfiles("", "");
        // From here on messages land in the fixture's own list, where numbers() and stateOf() find
        // them. It is pushed before the first driver is built so that messages from that step are
        // caught as well.
        list.pushCurrent();
        useDriver(34);
    }
    void TearDown() override {
        // The socket was built on the connection and the connection on the environment, so they go
        // in that order. The environment itself is left to the fixture's destructor.
        socket.reset();
        connection.reset();
        parsers.clear();
        zutest::zuStopFailingAllocations();
        list.popCurrent();
        // What a case wrote is no profile of the cases that run after it in this process.
        if (!dir.empty()) {
            writeProfiles("", "");
        }
    }
    // May be called again within a test to switch drivers or to start with a fresh connection.
    // Options read earlier are lost with the old connection, so the test has to prepare again
    // afterwards.
    void useDriver(std::uint32_t number) {
        // Both users of the old environment have to be gone before the assignment to env destroys
        // it.
        socket.reset();
        connection.reset();
        env = std::make_unique<SockEnv>(number);
        connection = std::make_unique<SockConnection>(env.get());
        connection->supportedEncryptionMethods = 0x1FF;
        connection->dataSourceName.assign(u"SockDsn");
        ASSERT_EQ(connection->makeConnectionKey(), 0);
        // Fills the key that read() later hands to the parser, so no connection string can be read
        // before a driver has been set up.
        connection->foldConnectionKey(key);
        socket = std::make_unique<BaseSocket>(*connection);
    }
    // Replaces the profiles as a whole. The data source lines end up inside [SockDsn] and the
    // driver lines inside [SockDriver], because each text is appended right after its section's
    // own entries; a caller's text has to consist of complete "name=value" lines.
    void writeProfiles(const std::string& dataSource, const std::string& driver) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the installer is called below.
        std::ofstream(dir + "/odbcinst.ini") << "[ODBC]\nTrace=No\n\n[SockDriver]\nDriver=/x/libsock.so\n" << driver;
        std::ofstream(dir + "/odbc.ini") << "[SockDsn]\nDriver=SockDriver\n" << dataSource << "\n";
        std::ofstream(dir + "/user.ini") << "[ODBC]\n";
        // A null key asks for the removal of a section, and none of this name exists, so the
        // profiles keep what was just written.
        writeProfileString("ZuNoSuchSection", nullptr, nullptr, "ODBC.INI");
        unbindOdbcInstaller();
    }
    // Reads the options of "DSN=SockDsn;" + text into the connection.
    int read(const std::string& text) {
        // The parser receives a pointer and a length into this text, so the text is stored in the
        // fixture. A std::list leaves its elements where they are when another is added; in a
        // vector, a reallocation could move them.
        texts.push_back(u"DSN=SockDsn;" + widen(text));
        const std::u16string& kept = texts.back();
        parsers.emplace_back(
            new ZuValueParserW(ZuSubStringW(kept.data(), std::uint32_t(kept.size())), u';', nullptr, 0));
        EXPECT_EQ(parsers.back()->parse(key), 0);
        // The result goes back unchanged: 0 for accepted options, and 1 in the cases here that
        // refuse a library path. Options go into the same connection on repeated calls.
        return readConnectOptions(*connection, kept.c_str(), ZuMemoryBuffer::NullTerminated, parsers.back().get(),
                                  true);
    }
    // Options read and the transport made; false (with a failure) otherwise.
    bool prepare(const std::string& text) {
        // Any result but 0 counts as a refusal, including positive ones. The failure is recorded
        // here with the option text, and callers wrap the call in ASSERT_TRUE so that they don't
        // go on without a transport.
        if (read(text) != 0) {
            ADD_FAILURE() << "options refused: " << text;
            return false;
        }
        // Also works on a socket that already has a transport: one of the same kind is reused and
        // its connection dropped, another kind replaces the object. Pointers and references to the
        // transport are therefore not to be relied on after a second prepare().
        if (socket->createTransport() != 0) {
            ADD_FAILURE() << "no transport for: " << text;
            return false;
        }
        return true;
    }
    // Keeps the order of the list, so a comparison with the expected numbers also checks which
    // message came first.
    std::vector<std::uint16_t> numbers() {
        std::vector<std::uint16_t> out;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            out.push_back(list.at(i)->messageNumber);
        }
        return out;
    }
    std::u16string stateOf(std::uint32_t i) { return list.at(i)->sqlState; }
    // These casts are unchecked. Both need a transport, so prepare() has to come first, and tls()
    // is meant for kinds 2 and 3 only; on a plain transport it would read fields that aren't
    // there.
    ZuTCPIP& tcp() { return *static_cast<ZuTCPIP*>(socket->transport); }
    ZuSSLSock& tls() { return *static_cast<ZuSSLSock*>(socket->transport); }
    std::u16string portOf(unsigned short port) { return widen(std::to_string(port)); }
    int connectTo(const char16_t* host, unsigned short port, const ZuSockTimeout* timeout = nullptr) {
        std::u16string text = portOf(port);
        return socket->connect(host, text.c_str(), nullptr, timeout);
    }
    // Sends the text and collects as many bytes as were sent. The peer may answer with different
    // bytes, as with "HELLO" and "READY", provided that the answer is no shorter; a shorter one
    // leaves the loop waiting for more.
    std::string echo(const std::string& text) {
        EXPECT_EQ(socket->transport->send(text.data(), text.size(), false), 0);
        std::string back;
        char buffer[4096];
        // A stream may deliver the answer in pieces, so one receive isn't enough. When a receive
        // fails, the part received so far is returned and the caller's comparison fails.
        while (back.size() < text.size()) {
            std::size_t got = 0;
            if (socket->transport->receive(buffer, sizeof buffer, &got, false) != 0) {
                break;
            }
            back.append(buffer, got);
        }
        return back;
    }

    TlsMaterial& m = TlsMaterial::get();
    std::string dir;
    std::unique_ptr<SockEnv> env;
    std::unique_ptr<SockConnection> connection;
    std::unique_ptr<BaseSocket> socket;
    ZuErrorList list;
    unsigned char key[ZuMemoryBuffer::KeyBytes] = {};
    std::list<std::u16string> texts;
    // Declared after the texts, so the parsers are destroyed before the strings they were given.
    std::vector<std::unique_ptr<ZuValueParserW>> parsers;
};

// ---------------------------------------------------------------- the transport

struct TransportCase {
    const char* options;
    std::uint32_t driver;
    // 0 is plain TCP, 2 is TLS directly on the connection and 3 is TLS whose handshake can travel
    // in the driver's own packets. For kind 0 the protocol below is not compared.
    std::uint32_t kind;
    // The protocol selector of a TLS transport.
    std::uint16_t protocol;
};

std::string transportName(const TransportCase& c) { return nameOf(c.options) + "_Driver" + std::to_string(c.driver); }

void PrintTo(const TransportCase& c, std::ostream* os) { *os << transportName(c); }

// TLSTunnel can turn plain into TLS: method 2 gives kind 0 without it and kind 2 with protocol 4
// when it is set. Driver 16 gets the framed kind 3 for method 1, but with a tunnel over method 0
// or 2 it gets kind 2 like the other driver.
const TransportCase transportCases[] = {
    {"EncryptionMethod=0", 34, 0, 0},
    {"EncryptionMethod=2;TLSTunnel=0", 34, 0, 0},
    {"EncryptionMethod=2;TLSTunnel=1", 34, 2, 4},
    {"EncryptionMethod=0;TLSTunnel=1", 34, 2, 3},
    {"EncryptionMethod=1", 34, 2, 3},
    {"EncryptionMethod=3", 34, 2, 1},
    {"EncryptionMethod=4", 34, 2, 0},
    {"EncryptionMethod=5", 34, 2, 2},
    {"EncryptionMethod=6", 34, 2, 3},
    {"EncryptionMethod=7", 34, 2, 3},
    {"EncryptionMethod=8", 34, 2, 4},
    // The driver that carries the handshake in its own packets.
    {"EncryptionMethod=1", 16, 3, 3},
    {"EncryptionMethod=0", 16, 0, 0},
    {"EncryptionMethod=0;TLSTunnel=1", 16, 2, 3},
    {"EncryptionMethod=2;TLSTunnel=1", 16, 2, 4},
};

class TransportTest : public SocketTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportTest, KindAndProtocolFollowTheOptions) {
    const TransportCase& c = GetParam();
    useDriver(c.driver);
    // The same three OpenSSL settings are added to every case, so the checks below can tell the
    // kind that takes them over from the kind that ignores them.
    ASSERT_TRUE(prepare(std::string(c.options) + ";OpenSSLOptions=4;OpenSSLMode=16;CipherList=HIGH"));
    ASSERT_NE(socket->transport, nullptr);
    EXPECT_EQ(socket->transport->transportKind, c.kind);
    EXPECT_EQ(list.count, 0u);
    if (c.kind == 0) {
        return;
    }
    EXPECT_EQ(tls().protocol, c.protocol);
    // No case sets ValidateServerCertificate, so this is the default: validation is on.
    EXPECT_EQ(tls().validate, 1);
    if (c.kind == 2) {
        // Compared with the connection's field and not with 4, as the connection may hold more
        // bits than the string asked for; the next check makes sure that the requested bit is
        // among them.
        EXPECT_EQ(tls().options, connection->opensslOptions);
        EXPECT_EQ(tls().options & 4u, 4u);
        EXPECT_EQ(tls().mode, 16);
    } else {
        // The framed transport keeps the library's own options, mode and ciphers.
        EXPECT_EQ(tls().options, 0u);
        EXPECT_EQ(tls().mode, 0);
        EXPECT_EQ(tls().cipherList, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Socket, TransportTest, ::testing::ValuesIn(transportCases),
                         [](const auto& info) { return transportName(info.param); });

TEST_F(SocketTest, ChangingTheEncryptionReplacesTheTransport) {
    ASSERT_TRUE(prepare("EncryptionMethod=1"));
    ZuSock* first = socket->transport;
    EXPECT_EQ(first->transportKind, 2u);
    ASSERT_TRUE(prepare("EncryptionMethod=1"));
    // The same kind again is the same transport, reset.
    EXPECT_EQ(socket->transport, first);
    ASSERT_TRUE(prepare("EncryptionMethod=0"));
    EXPECT_EQ(socket->transport->transportKind, 0u);
    LoopbackServer server(zutest::echoHandler);
    ASSERT_EQ(connectTo(u"127.0.0.1", server.port), 0);
    EXPECT_EQ(echo("plain"), "plain");
    // The transport is remembered while it is connected. The prepare below has to return this very
    // object, but closed, so that a new connect doesn't inherit the old link.
    ZuSock* plain = socket->transport;
    ASSERT_TRUE(prepare("EncryptionMethod=0"));
    EXPECT_EQ(socket->transport, plain);
    EXPECT_FALSE(socket->transport->connected);
    EXPECT_FALSE(tcp().isOpen());
}

TEST_F(SocketTest, ConnectWithoutTransportFails) {
    EXPECT_EQ(socket->connect(u"127.0.0.1", u"19928", nullptr, nullptr), -1);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7508});
    EXPECT_EQ(stateOf(0), u"08001");
    // Without this the second failure would add to the first, and the list would hold 7508 twice.
    // The narrow entry point has to fail in the same way as the wide one.
    list.clear();
    EXPECT_EQ(socket->connectHostNarrow("127.0.0.1", 19928, nullptr), -1);
    EXPECT_EQ(numbers(), std::vector<std::uint16_t>{7508});
}

// ---------------------------------------------------------------- sizes and time-outs

struct BufferCase {
    const char* options;
    std::int32_t sendDefault;
    std::int32_t receiveDefault;
    std::int32_t send;
    std::int32_t receive;
};

// The options, and the connection's default sizes where it has any.
std::string bufferName(const BufferCase& c) {
    std::string name = nameOf(c.options);
    if (c.sendDefault != -1 || c.receiveDefault != -1) {
        name += "_Defaults" + nameOf(std::to_string(c.sendDefault)) + "_" + nameOf(std::to_string(c.receiveDefault));
    }
    return name;
}

void PrintTo(const BufferCase& c, std::ostream* os) { *os << bufferName(c); }

// Sizes are rounded up to multiples of 4096: 5000 becomes 8192, 4096 stays, 4097 becomes 8192 and
// 9000 becomes 12288. A size of 0 takes the connection's default, rounded likewise, so a default
// of 1 gives 4096. An explicit size wins over the default: 1 with a default of 5000 gives 4096.
const BufferCase bufferCases[] = {
    {"SocketSendBufferSize=5000", -1, -1, 8192, 0},
    {"SocketSendBufferSize=0;SocketReceiveBufferSize=0", -1, -1, 0, 0},
    {"SocketSendBufferSize=0;SocketReceiveBufferSize=0", 5000, 1, 8192, 4096},
    {"SocketSendBufferSize=4096;SocketReceiveBufferSize=4097", -1, -1, 4096, 8192},
    {"SocketSendBufferSize=1;SocketReceiveBufferSize=9000", 5000, 5000, 4096, 12288},
    // A negative size is below 1 and leaves the system's; it is no request for the default.
    {"SocketSendBufferSize=-5", 5000, -1, 0, 0},
};

class BufferTest : public SocketTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferTest, SizesAreWholeGranules) {
    const BufferCase& c = GetParam();
    // Set before prepare(), which works out the sizes; a later change would not show in this
    // transport.
    connection->sendDefault = c.sendDefault;
    connection->receiveDefault = c.receiveDefault;
    ASSERT_TRUE(prepare(c.options));
    EXPECT_EQ(tcp().sendBufferSize, c.send);
    EXPECT_EQ(tcp().receiveBufferSize, c.receive);
    LoopbackServer server(zutest::echoHandler);
    ASSERT_EQ(connectTo(u"127.0.0.1", server.port), 0);
    // The system reports at least what was asked (Linux doubles it).
    EXPECT_GE(tcp().effectiveSendBufferSize, c.send);
    EXPECT_GE(tcp().effectiveReceiveBufferSize, c.receive);
}

INSTANTIATE_TEST_SUITE_P(Socket, BufferTest, ::testing::ValuesIn(bufferCases),
                         [](const auto& info) { return bufferName(info.param); });

TEST_F(SocketTest, ReadSizeKeepAliveAndPacketLogReachTheTransport) {
    ASSERT_TRUE(prepare("SocketMaxReadSize=9000;KeepAlive=1;ENABLEPACKETLOGGING=1;PacketLoggingOptions=6;"
                        "PacketLoggingMode=2"));
    EXPECT_EQ(tcp().maxReadSize, 9000u);
    EXPECT_TRUE(tcp().keepAlive);
    EXPECT_EQ(tcp().packetLogOptions, 6u);
    EXPECT_TRUE(tcp().packetLoggingEnabled());
    EXPECT_NE(tcp().tracing, nullptr);
    // Runs on the same connection and transport, so it shows that each setting can be turned off
    // again and that nothing of the first round sticks.
    ASSERT_TRUE(prepare("SocketMaxReadSize=0;KeepAlive=0;ENABLEPACKETLOGGING=0"));
    EXPECT_EQ(tcp().maxReadSize, 0u);
    EXPECT_FALSE(tcp().keepAlive);
    EXPECT_FALSE(tcp().packetLoggingEnabled());
}

TEST_F(SocketTest, ConnectionTimeoutBecomesTheReadTimeout) {
    LoopbackServer server(zutest::echoHandler);
    struct Row {
        const char* options;
        std::int32_t seconds;
    } rows[] = {
        {"ConnectionTimeout=0", 0},
        {"ConnectionTimeout=30", 30},
        {"ConnectionTimeout=2000000", 1000000},
        // Beyond the signed range: still the cap, never a negative (unlimited) wait.
        {"ConnectionTimeout=4294967295", 1000000},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(prepare(r.options));
        // Clears what the previous row left, so that the value checked below can only come from
        // this connect.
        tcp().setReadTimeout(0, 0);
        ASSERT_EQ(connectTo(u"127.0.0.1", server.port), 0) << r.options;
        EXPECT_EQ(socket->transport->readTimeout.seconds, r.seconds) << r.options;
        EXPECT_EQ(socket->transport->readTimeout.microseconds, 0) << r.options;
    }
}

TEST_F(SocketTest, ReadOnSilentServerEndsAtTheConnectionTimeout) {
    // Silent well past every bound below; the server's stop ends the hold.
    LoopbackServer silent([](int, LoopbackServer& s) { zutest::holdWithoutReading(s, 60000); });
    ASSERT_TRUE(prepare("ConnectionTimeout=1"));
    ASSERT_EQ(connectTo(u"127.0.0.1", silent.port), 0);
    EXPECT_EQ(socket->transport->readTimeout.seconds, 1);
    char buffer[16];
    std::size_t got = 0;
    auto start = Clock::now();
    // Running out of time has its own result, so a caller can tell it from a broken connection,
    // which would not have lasted the full second either.
    EXPECT_EQ(socket->transport->receive(buffer, sizeof buffer, &got, false), ZuSock::TimedOut);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Ten milliseconds below the one second asked for, to allow for timer and clock rounding.
    EXPECT_GE(ms, 990);
    // Room for a loaded machine; a read without the time-out waits as long as the server.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(got, 0u);
}

TEST_F(SocketTest, ConnectTimeoutReachesTheTransport) {
    // A listener whose accept queue is full drops further connection requests.
    LoopbackServer full([](int, LoopbackServer&) {}, false, 0, false);
    ASSERT_TRUE(full.ok);
    std::vector<int> fillers;
    // These sockets only take up the queue. They are non-blocking, so the result of connect is
    // ignored: it normally reports that the connection is still in progress. The descriptors are
    // kept open until the end so that the places stay taken.
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(full.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // The kernel reports a listener's queue length and bound as tcpi_unacked and tcpi_sacked;
    // once the length is beyond the bound the queue is full.
    auto queueFull = [&full] {
        tcp_info info{};
        socklen_t size = sizeof info;
        // Strictly greater, because Linux admits one connection more than the bound: with a bound
        // of 0, a length of 1 is full.
        return getsockopt(full.listenFd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_unacked > info.tcpi_sacked;
    };
    // The fillers connect in the background, so the queue is polled. Going on too early would let
    // the measured connect find a free place and succeed at once.
    for (auto end = Clock::now() + std::chrono::seconds(30); !queueFull() && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(queueFull());
    ASSERT_TRUE(prepare("ConnectionTimeout=30"));
    // 200 milliseconds, passed directly to the connect. It has to win over the 30 seconds of the
    // connection string, which the elapsed time below shows.
    ZuSockTimeout limit{0, 200000};
    auto start = Clock::now();
    EXPECT_EQ(connectTo(u"127.0.0.1", full.port, &limit), ZuSock::Failure);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 190);
    // Room for a loaded machine, and still far below the connection's own 30 seconds.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(numbers(), std::vector<std::uint16_t>{7505});
    // No read time-out from a connect that failed.
    EXPECT_EQ(socket->transport->readTimeout.seconds, 0);
    for (int fd : fillers) {
        ::close(fd);
    }
}

// ---------------------------------------------------------------- port texts

TEST_F(SocketTest, PortTextForms) {
    LoopbackServer server(zutest::echoHandler);
    std::u16string port = portOf(server.port);
    struct Row {
        std::u16string text;
        const char16_t* suffix;
        int rc;
        std::vector<std::uint16_t> messages;
    } rows[] = {
        {port, nullptr, 0, {}},
        {u" \t" + port, nullptr, 0, {}},
        // What follows the digits is not part of the port.
        {port + u"@elsewhere", nullptr, 0, {}},
        {port + u"x", nullptr, 0, {}},
        {port, u"suffix", 0, {}},
        // No number is port 0, which the transport refuses.
        {u"abc", nullptr, -1, {7508}},
        {u"", nullptr, -1, {7508}},
        // Out of range: refused before anything is sent, never cut to 16 bits.
        {u"70000", nullptr, -1, {7508}},
        {u"65536", nullptr, -1, {7508}},
        {u"99999999999999999999", nullptr, -1, {7508}},
        {u"70000", u"suffix", -1, {7508}},
    };
    // One transport serves all rows, which is why a row that connects has to close it again before
    // the next.
    ASSERT_TRUE(prepare("EncryptionMethod=0"));
    for (const Row& r : rows) {
        list.clear();
        // Taken before the connect, so that a refused port can be shown to have reached no server:
        // the count must not have moved.
        int accepted = server.accepted.load();
        EXPECT_EQ(socket->connect(u"127.0.0.1", r.text.c_str(), r.suffix, nullptr), r.rc);
        EXPECT_EQ(numbers(), r.messages);
        if (r.rc == 0) {
            EXPECT_EQ(echo("port"), "port");
            EXPECT_EQ(tcp().close(), 0);
        } else {
            EXPECT_EQ(stateOf(0), u"08001");
            EXPECT_FALSE(tcp().isOpen());
            EXPECT_EQ(server.accepted.load(), accepted);
        }
    }
}

// parsePort accepts text without digits, and null, as port 0 and leaves it to the connect to
// refuse that port. Only a number beyond 65535 gives 1. Leading zeros don't mean octal: "070" is
// 70.
TEST(SocketPort, ParsedAsSixteenBits) {
    struct Row {
        const char16_t* text;
        int rc;
        std::uint16_t port;
    } rows[] = {
        {u"19928", 0, 19928}, {u"65535", 0, 65535}, {u"0", 0, 0},     {u"abc", 0, 0},
        {nullptr, 0, 0},      {u"070", 0, 70},      {u"70000", 1, 0}, {u"4464", 0, 4464},
    };
    for (const Row& r : rows) {
        // Starts at a value that no row expects, so the check fails if the port isn't written;
        // even the refused 70000 has to store 0.
        std::uint16_t port = 1;
        EXPECT_EQ(BaseSocket::parsePort(r.text, &port), r.rc);
        EXPECT_EQ(port, r.port);
    }
}

// ---------------------------------------------------------------- TLS through the options

TEST_F(SocketTest, TlsConnectSendsTheHostAsServerName) {
    FramedTlsOptions options;
    // Without framing the server speaks ordinary TLS from the first byte. It is used here because
    // it records the server names that clients send.
    options.framed = false;
    FramedTlsServer server(m.localhost, options);
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("ca.pem")));
    ASSERT_EQ(connectTo(u"localhost", server.port()), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(echo("over tls"), "over tls");
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("ca.pem")));
    ASSERT_EQ(connectTo(u"127.0.0.1", server.port()), 0);
    EXPECT_EQ(echo("by address"), "by address");
    // No name for an address.
    EXPECT_EQ(server.serverNames(), (std::vector<std::string>{"localhost", ""}));
}

TEST_F(SocketTest, HostNameCheckFailures) {
    TlsServer right(m.localhost);
    TlsServer other(m.sanOther);
    struct Row {
        const char* name;
        TlsServer* server;
        std::string options;
        std::vector<std::uint16_t> messages;
        const char16_t* state;
        // Only the last row replaces this default; the others trust the issuer, so what they test
        // is the name.
        std::string trustStore = "ca.pem";
    } rows[] = {
        {"ConnectedNameMatches", &right, "", {}, nullptr},
        {"ConfiguredNameDiffers", &right, ";HostNameInCertificate=db.example", {7568}, u"28000"},
        {"CertificateOfAnotherHost", &other, "", {7568}, u"28000"},
        {"ConfiguredNameMatchesSan", &other, ";HostNameInCertificate=a.example", {}, nullptr},
        {"NoValidationNoCheck", &other, ";ValidateServerCertificate=0", {}, nullptr},
        {"UntrustedIssuer", &right, "", {7552, 7570}, u"08001", "nocertsign-ca.pem"},
    };
    for (const Row& r : rows) {
        list.clear();
        ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path(r.trustStore) + r.options));
        int rc = connectTo(u"localhost", r.server->port());
        EXPECT_EQ(rc, r.messages.empty() ? 0 : -1) << r.name;
        ASSERT_EQ(numbers(), r.messages) << r.name;
        if (r.state) {
            // With two messages the state of the last one is checked. A failed check must also
            // close the socket, though TCP itself had connected.
            EXPECT_EQ(stateOf(list.count - 1), r.state) << r.name;
            EXPECT_FALSE(tcp().isOpen()) << r.name;
        } else {
            EXPECT_EQ(echo(r.name), r.name);
        }
    }
}

TEST_F(SocketTest, FramedTransportOfTheDriverThatFramesItsHandshake) {
    useDriver(16);
    FramedTlsServer server(m.localhost);
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("ca.pem") + ";ConnectionTimeout=5"));
    ASSERT_EQ(socket->transport->transportKind, 3u);
    // For this transport a successful connect means that TCP is up; the TLS handshake has not run
    // yet and is started by hand below.
    ASSERT_EQ(connectTo(u"localhost", server.port()), 0);
    auto& framed = static_cast<ZuSSLSS&>(*socket->transport);
    // The driver's own pre-login exchange, in plain TCP, then the framed handshake.
    EXPECT_FALSE(framed.framing);
    EXPECT_EQ(echo("HELLO"), "READY");
    // Has to be set before the handshake: from here its bytes are wrapped in packets with a
    // header, as this server expects, while the exchange above had to go out bare.
    framed.framing = true;
    ASSERT_EQ(framed.handshake(), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(echo("framed data"), "framed data");
    EXPECT_EQ(server.handshakes.load(), 1);
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});
    auto packets = server.packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].header[0], 0x12);
    // 0x16 is the content type of a TLS handshake record, so the record begins directly after the
    // packet header.
    EXPECT_EQ(packets[0].firstByte, 0x16);
}

// ---------------------------------------------------------------- secrets and libraries

TEST_F(SocketTest, StorePasswordsReachTheStoresAndStayProtected) {
    TlsServer server(m.localhost, true);
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("trust.p12") +
                        ";TrustStorePassword=tspass;KeyStore=" + m.path("client.p12") + ";KeyStorePassword=kspass"));
    for (ZuMemoryBuffer* store : {&tls().trustStorePassword, &tls().keyStorePassword}) {
        ASSERT_NE(store->data, nullptr);
        EXPECT_EQ(store->state, std::uint32_t(ZuMemoryBuffer::Protected));
        // "tspass" and "kspass" both have six characters. The length is that of the password,
        // while storedSize below covers all bytes held, so the search takes in the whole buffer.
        EXPECT_EQ(store->length, 6u);
        std::string held(reinterpret_cast<const char*>(store->data), store->storedSize);
        EXPECT_EQ(held.find("pass"), std::string::npos);
        // The same text as 16-bit characters, low byte first. The length 7 is given because the
        // literal contains zero bytes, and without it the string would end after the "p".
        EXPECT_EQ(held.find(std::string("p\0a\0s\0s", 7)), std::string::npos);
    }
    EXPECT_EQ(tls().keyPassword.data, nullptr);
    ASSERT_EQ(connectTo(u"localhost", server.port()), 0);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(echo("client certificate"), "client certificate");
    // A wrong password fails the trust store, still protected on its way.
    list.clear();
    // The options are accepted, since the password isn't tried until the connect opens the store.
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("trust.p12") + ";TrustStorePassword=nope"));
    EXPECT_EQ(connectTo(u"localhost", server.port()), -1);
    EXPECT_EQ(numbers(), std::vector<std::uint16_t>{7532});
}

// A bare file name may come from the connection string, but a name with a directory in it,
// absolute or relative, is accepted from the driver section alone. A refusal is one message, 6015,
// with one parameter.
TEST_F(SocketTest, LibraryPathsOnlyFromTheDriverSection) {
    struct Row {
        const char* name;
        std::string dataSource;
        std::string driver;
        std::string options;
        int rc;
        const char* ssl;
        const char* crypto;
    } rows[] = {
        {"BareNamesFromTheString", "", "", "SSLLibName=libssl.so.3;CryptoLibName=libcrypto.so.3", 0, "libssl.so.3",
         "libcrypto.so.3"},
        {"PathFromTheString", "", "", "SSLLibName=/tmp/evil/libssl.so", 1, nullptr, nullptr},
        {"RelativePathFromTheString", "", "", "CryptoLibName=../libcrypto.so", 1, nullptr, nullptr},
        {"ShortKeyword", "", "", "SLN=./libssl.so", 1, nullptr, nullptr},
        {"PathFromTheDataSource", "SSLLibName=/tmp/evil/libssl.so\n", "", "", 1, nullptr, nullptr},
        {"PathFromTheDriverSection", "", "SSLLibName=/opt/tls/libssl.so.3\nCryptoLibName=/opt/tls/libcrypto.so.3\n", "",
         0, "/opt/tls/libssl.so.3", "/opt/tls/libcrypto.so.3"},
    };
    for (const Row& r : rows) {
        list.clear();
        // A new connection for each row, so that library names accepted in an earlier row can't
        // pass for the result of this one.
        useDriver(34);
        writeProfiles(r.dataSource, r.driver);
        EXPECT_EQ(read(r.options), r.rc) << r.name;
        if (r.rc) {
            ASSERT_EQ(numbers(), std::vector<std::uint16_t>{6015}) << r.name;
            EXPECT_EQ(list.at(0)->sqlStateIndex, std::uint16_t(ZuSqlStateIndex::SHY000));
            ASSERT_EQ(list.at(0)->paramCount(), 1u);
            continue;
        }
        EXPECT_STREQ(connection->sslLibraryName, r.ssl) << r.name;
        EXPECT_STREQ(connection->cryptoLibraryName, r.crypto) << r.name;
    }
    writeProfiles("", "");
}

TEST_F(SocketTest, BareLibraryNameThatDoesNotLoadFailsTheConnect) {
    TlsServer server(m.localhost);
    // The name has no directory, so the options are accepted and the failure comes with the
    // connect, which is when the library is needed.
    ASSERT_TRUE(prepare("EncryptionMethod=1;TrustStore=" + m.path("ca.pem") + ";SSLLibName=libzunosuchssl.so"));
    EXPECT_EQ(connectTo(u"localhost", server.port()), -1);
    // The load failure comes first and the connect failure it leads to second; the state is
    // checked on the second.
    ASSERT_EQ(numbers(), (std::vector<std::uint16_t>{2733, 7530}));
    EXPECT_EQ(stateOf(1), u"08001");
}

} // namespace
