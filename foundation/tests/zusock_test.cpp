/*
 * Exercises the socket layer against real loopback connections and checks what it reports and what
 * it logs. The first half drives ZuTCPIP through connecting, sending, receiving and closing, and
 * compares return codes, connection state and the messages left in the current list. The second
 * half points the socket's tracing member at a sink that keeps each record, then compares the text
 * with dumps built by hand or by small helpers. For secrets that run over several packets, the log
 * is parsed back into one byte stream per direction, so that masking can be judged independently
 * of how the bytes were split into records. Sockets refer to their sink and trace by pointer, so
 * the tests declare trace, sink and socket in that order.
 */
#include "zusock.h"
#include "zutrace.h"

#include "zuloopback.h"
#include "zutesthelp.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/tcp.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using zutest::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Keeps every call as a record of its own and also as one running text. Tests that care about
// record borders or counts use the records; those that only look for a piece of text use the
// joined form.
struct MemorySink : ZuPacketLogSink {
    void writePacketLog(const char* text, std::size_t length) override {
        records.emplace_back(text, length);
        all.append(text, length);
    }
    std::vector<std::string> records;
    std::string all;
};

// Widens char by char, so it is right for ASCII only. A multi-byte UTF-8 character would come out
// as several unrelated code units.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

long elapsedMs(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The inherited list receives the messages that failing calls post. A test that makes several
// calls has to clear it between them, because the check below wants exactly one message.
class SockTest : public CurrentListTest {
protected:
    // The ASSERT guards the reads of entry 0 below it. It leaves only this helper, not the calling
    // test, so the test's remaining checks still run after a wrong count.
    void expectSingle(std::uint16_t number, const char16_t* state) {
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.at(0)->messageNumber, number);
        EXPECT_EQ(std::u16string(list.at(0)->sqlState), std::u16string(state));
    }
    // A port on which nothing listens: bound and closed again.
    static unsigned short closedPort() {
        // The return value is copied before the probe is destroyed, so the caller gets the number
        // of a port that has just been given up.
        LoopbackServer probe([](int, LoopbackServer&) {}, false, 1, false);
        return probe.port;
    }
};

// Whether the accept queue of a listening socket is full, so that the system drops further
// connection requests: a listener's TCP_INFO gives the queue's length and its bound.
bool acceptQueueFull(int listener) {
    // For a listening socket Linux reuses two counters: tcpi_unacked holds the connections waiting
    // to be accepted and tcpi_sacked the backlog. The queue counts as full only above the backlog,
    // so with a backlog of 0 one waiting connection is enough (1 > 0). A failed getsockopt reads
    // as not full, which keeps a polling caller waiting until its own deadline.
    tcp_info info{};
    socklen_t size = sizeof info;
    return getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_unacked > info.tcpi_sacked;
}

// Argument checks happen before any name is resolved.
struct ArgumentCase {
    // Becomes the last part of the test's name through the generator given to
    // INSTANTIATE_TEST_SUITE_P. GoogleTest accepts only letters, digits and underscores there, and
    // each name must be unique within its table. The same holds for the other case tables.
    const char* name;
    std::uint16_t port;
    const char16_t* hostW;
    const char* hostA;
    const char16_t* portText;
    std::uint16_t message;
};

// A missing host or an unusable port gives 7508, while a host that is present but empty or blank
// gives 7505. In the last row the port argument is 0 and the text before the @ is 70000, above the
// 65535 that a 16-bit port can hold.
const ArgumentCase argumentCases[] = {
    {"PortZeroWithoutText", 0, u"127.0.0.1", nullptr, nullptr, 7508},
    {"NoHostAtAll", 1433, nullptr, nullptr, nullptr, 7508},
    {"BlankWideHost", 1433, u" \t  ", nullptr, nullptr, 7505},
    {"BlankNarrowHost", 1433, nullptr, "   ", nullptr, 7505},
    {"EmptyHost", 1433, nullptr, "", nullptr, 7505},
    {"PortTextTooLarge", 0, u"127.0.0.1", nullptr, u"70000@x", 7508},
};

class ConnectArguments : public SockTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Runs each bad argument set through the blocking and the timed connect, since both must refuse it
// in the same way. The list is cleared per round because each round posts its own message.
TEST_P(ConnectArguments, FailsBeforeResolving) {
    const ArgumentCase& c = GetParam();
    for (bool timed : {false, true}) {
        list.clear();
        ZuTCPIP sock;
        ZuSockTimeout limit{1, 0};
        EXPECT_EQ(sock.connect(c.port, c.hostW, c.hostA, c.portText, timed ? &limit : nullptr), ZuSock::Failure);
        expectSingle(c.message, u"08001");
        EXPECT_FALSE(sock.connected);
        EXPECT_FALSE(sock.isOpen());
    }
}

// Turning reportErrors off suppresses the message only; the return code is still Failure.
TEST_P(ConnectArguments, SilentWhenNotReporting) {
    const ArgumentCase& c = GetParam();
    ZuTCPIP sock;
    sock.reportErrors = false;
    EXPECT_EQ(sock.connect(c.port, c.hostW, c.hostA, c.portText, nullptr), ZuSock::Failure);
    EXPECT_EQ(list.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tcp, ConnectArguments, ::testing::ValuesIn(argumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way of naming the server reaches it, blocking and timed.
struct RouteCase {
    const char* name;
    bool ipv6Server;
    // Chooses which of connect's two host arguments is filled; the other one is passed as null.
    bool wideHost;
    const char* host;
    bool portInText;
};

const RouteCase routeCases[] = {
    {"WideIPv4", false, true, "127.0.0.1", false},         {"NarrowIPv4", false, false, "127.0.0.1", false},
    {"LeadingBlanks", false, true, " \t127.0.0.1", false}, {"PortTextWithAt", false, true, "127.0.0.1", true},
    {"LocalhostName", false, false, "localhost", false},   {"IPv6", true, false, "::1", false},
};

class ConnectRoutes : public SockTest, public ::testing::WithParamInterface<RouteCase> {};

// Walks one whole connection life per route: connect, send, read the echo back, close. The list
// must stay empty throughout, so a message posted on a successful path fails the test too.
TEST_P(ConnectRoutes, ConnectsSendsReceivesAndCloses) {
    const RouteCase& c = GetParam();
    LoopbackServer server(zutest::echoHandler, c.ipv6Server);
    // Only the IPv6 row may be skipped, as a machine can lack an IPv6 loopback. An IPv4 server
    // that fails to start is a real failure and is caught by the assertion after this.
    if (c.ipv6Server && !server.ok) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ASSERT_TRUE(server.ok);
    for (bool timed : {false, true}) {
        ZuTCPIP sock;
        std::u16string wide = u16(c.host);
        // Port text has the form number@host. Since the argument is set to 1 in that case, a
        // connect that used the argument instead of the text would not reach the server.
        std::u16string text = u16(std::to_string(server.port) + "@host2");
        // Ample: the listener accepts at once.
        ZuSockTimeout limit{30, 0};
        // With the port in the text the port argument must not be used.
        std::uint16_t port = c.portInText ? 1 : server.port;
        int rc = sock.connect(port, c.wideHost ? wide.c_str() : nullptr, c.wideHost ? nullptr : c.host,
                              c.portInText ? text.c_str() : nullptr, timed ? &limit : nullptr);
        ASSERT_EQ(rc, 0) << (timed ? "timed" : "blocking");
        EXPECT_EQ(list.count, 0u);
        EXPECT_TRUE(sock.connected);
        // Exactly four characters are compared, so the check does not depend on a terminator after
        // the tag.
        EXPECT_EQ(std::string(sock.tag, 4), "PORT");
        EXPECT_GT(sock.localPort, 0);
        EXPECT_EQ(sock.send("hello", 5, false), 0);
        char buffer[16] = {};
        std::size_t got = 0;
        std::size_t total = 0;
        // TCP keeps no message borders, so the five echoed bytes may arrive in several reads. Each
        // read appends after what is already there and offers only the room that is left.
        while (total < 5) {
            ASSERT_EQ(sock.receive(buffer + total, sizeof buffer - total, &got, false), 0);
            total += got;
        }
        EXPECT_EQ(std::string(buffer, total), "hello");
        EXPECT_EQ(sock.close(), 0);
        EXPECT_FALSE(sock.connected);
        EXPECT_FALSE(sock.isOpen());
        EXPECT_EQ(list.count, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Tcp, ConnectRoutes, ::testing::ValuesIn(routeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The timed round has a limit of 10 seconds but must end within 5, which shows that the refusal
// itself ended the call and not the limit.
TEST_F(SockTest, RefusedConnectIsHostUnreachable) {
    unsigned short port = closedPort();
    for (bool timed : {false, true}) {
        list.clear();
        ZuTCPIP sock;
        ZuSockTimeout limit{10, 0};
        auto start = Clock::now();
        EXPECT_EQ(sock.connect(port, nullptr, "127.0.0.1", nullptr, timed ? &limit : nullptr), ZuSock::Failure);
        // A refused timed connect is known at once: it must not wait for the time-out.
        EXPECT_LT(elapsedMs(start), 5000);
        expectSingle(7505, u"08001");
        EXPECT_FALSE(sock.connected);
    }
}

// The top-level name .invalid is reserved and never resolves, so this fails in name lookup and not
// in connecting. That is told apart by number 7500 with one parameter, where an unreachable host
// gives 7505.
TEST_F(SockTest, UnknownHostIsSocketCallFailure) {
    ZuTCPIP sock;
    EXPECT_EQ(sock.connect(1433, nullptr, "no-such-host.invalid", nullptr, nullptr), ZuSock::Failure);
    expectSingle(7500, u"08001");
    EXPECT_EQ(list.at(0)->paramCount(), 1u);
}

TEST_F(SockTest, TimedConnectToListenerThatNeverAcceptsHonoursTheTimeout) {
    // A listener whose accept queue is full drops further connection requests.
    LoopbackServer silent([](int, LoopbackServer&) {}, false, 0, false);
    ASSERT_TRUE(silent.ok);
    std::vector<int> fillers;
    // Eight connection attempts are far more than a backlog of 0 takes. They are non-blocking, so
    // connect returns with the handshake still under way. Its result is ignored on purpose: some
    // of these attempts are expected never to complete.
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(silent.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    // Closes the fillers on every way out, including the early return of a failed ASSERT. It holds
    // a reference to the vector and is declared after it, so it is destroyed first, while the
    // descriptors are still there.
    struct Closer {
        std::vector<int>& fds;
        ~Closer() {
            for (int fd : fds) {
                ::close(fd);
            }
        }
    } closer{fillers};
    // The fillers' handshakes end in the system's own time: the queue is full once they have.
    bool full = false;
    // The condition stores the latest answer in full before it looks at the clock. A queue that is
    // already full therefore ends the loop without a sleep, and after a deadline the assertion
    // below sees the last result.
    for (auto end = Clock::now() + std::chrono::seconds(30); !(full = acceptQueueFull(silent.listenFd)) && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(full) << "the listener's accept queue did not fill";
    ZuTCPIP sock;
    // The read time-out must not stand in for the request's own time-out.
    sock.setReadTimeout(30, 0);
    // 200000 microseconds are 200 ms. The lower bound of 190 leaves a little room for timer
    // rounding, yet still fails a connect that gives up at once.
    ZuSockTimeout limit{0, 200000};
    auto start = Clock::now();
    EXPECT_EQ(sock.connect(silent.port, u"127.0.0.1", nullptr, nullptr, &limit), ZuSock::Failure);
    long ms = elapsedMs(start);
    EXPECT_GE(ms, 190);
    // Well short of the read time-out, and of the system's own retries of the request.
    EXPECT_LT(ms, 5000);
    expectSingle(7505, u"08001");
    EXPECT_FALSE(sock.isOpen());
}

TEST_F(SockTest, PollOnIdleConnectionFindsNothing) {
    LoopbackServer server(zutest::echoHandler);
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    char buffer[8];
    // Starts at a value the call cannot produce for an 8-byte buffer, so the 0 checked below
    // proves that receive wrote the count even though nothing was read.
    std::size_t got = 99;
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, true), ZuSock::NothingToRead);
    // A poll that finds nothing sets timedOut, whereas a blocking read that runs into the read
    // time-out returns TimedOut and leaves the flag false, as the next test checks. Callers cannot
    // use one in place of the other.
    EXPECT_TRUE(sock.timedOut);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(sock.connected);
    EXPECT_EQ(list.count, 0u);
}

// A read time-out is not a broken connection: the call returns TimedOut after about 200 ms, the
// socket stays connected and no message is posted. The peer's handler waits on its side, so the
// connection is not closed under the read.
TEST_F(SockTest, ReadTimeoutOnPeerThatNeverAnswers) {
    LoopbackServer server([](int fd, LoopbackServer& s) { s.waitReadable(fd); });
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    sock.setReadTimeout(0, 200000);
    char buffer[8];
    std::size_t got = 0;
    auto start = Clock::now();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), ZuSock::TimedOut);
    long ms = elapsedMs(start);
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 5000);
    EXPECT_FALSE(sock.timedOut);
    EXPECT_TRUE(sock.connected);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(SockTest, PeerClosingMidReadIsConnectionLost) {
    // The peer sends three bytes, then closes once the client has them and waits for more.
    const pid_t reader = gettid();
    // Declared before the server, whose handler captures it by reference, so that it is destroyed
    // after the server.
    zutest::Signal firstRead;
    LoopbackServer server([&](int fd, LoopbackServer&) {
        ::send(fd, "xyz", 3, MSG_NOSIGNAL);
        // Two steps make sure the close hits a read in progress. The signal says the first three
        // bytes have been taken, and waitUntilBlocked then waits for the test thread to block,
        // which it next does in its second receive. Closing earlier could let the second read find
        // the end of the stream without ever waiting.
        if (firstRead.wait()) {
            zutest::waitUntilBlocked(reader);
        }
        ::shutdown(fd, SHUT_RDWR);
    });
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    // Ample: the close is sure to come.
    sock.setReadTimeout(30, 0);
    char buffer[8];
    std::size_t got = 0;
    ASSERT_EQ(sock.receive(buffer, sizeof buffer, &got, false), 0);
    EXPECT_EQ(std::string(buffer, got), "xyz");
    firstRead.raise();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), ZuSock::ConnectionLost);
    expectSingle(7503, u"08S01");
    EXPECT_FALSE(sock.connected);
}

TEST_F(SockTest, SendToClosedPeerIsConnectionLostWithoutSignal) {
    zutest::Signal closed;
    LoopbackServer server([&closed](int fd, LoopbackServer&) {
        ::shutdown(fd, SHUT_RDWR);
        closed.raise();
    });
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    // Without this wait all sends might go out before the peer shuts down, and the loop below
    // would prove nothing.
    ASSERT_TRUE(closed.wait()) << "the peer never took the connection";
    // Up to 50 blocks of 64 KiB, about 3.2 MB, give the peer's reset time to arrive. The loop must
    // stop at the first error: another send on the lost connection would post a second message,
    // and expectSingle allows only one.
    std::string block(65536, 'q');
    int rc = 0;
    // The first sends may still be accepted by the system; the process must survive the
    // later ones (no SIGPIPE) and see the connection as lost.
    for (int i = 0; i < 50 && rc == 0; ++i) {
        rc = sock.send(block.data(), block.size(), false);
    }
    EXPECT_EQ(rc, ZuSock::ConnectionLost);
    expectSingle(7503, u"08S01");
    EXPECT_FALSE(sock.connected);
}

// The read time-out bounds sends as well. Unlike a receive that times out, a stuck send is
// reported as ConnectionLost with message 7503, and the socket is no longer connected afterwards.
TEST_F(SockTest, SendToPeerThatNeverReadsEndsAtTheReadTimeout) {
    // The peer's reset after a long while ends a send that has no bound of its own.
    LoopbackServer server([](int fd, LoopbackServer& s) {
        zutest::holdWithoutReading(s, zutest::PatienceMs);
        zutest::resetConnection(fd);
    });
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), ZuSock::Success);
    sock.setReadTimeout(0, 300000);
    // 16 MiB is well beyond what the socket buffers of both ends take by default, so the send has
    // to block once they are full.
    std::string big(std::size_t(16) << 20, 'x');
    auto start = Clock::now();
    EXPECT_EQ(sock.send(big.data(), big.size(), false), ZuSock::ConnectionLost);
    long ms = elapsedMs(start);
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 5000);
    expectSingle(7503, u"08S01");
    EXPECT_FALSE(sock.connected);
}

struct NoSocketCase {
    const char* name;
    // 0 selects send, 1 receive, and any other value pollReadable, as the conditional in the test
    // decides.
    int which;
};
const NoSocketCase noSocketCases[] = {{"Send", 0}, {"Receive", 1}, {"PollReadable", 2}};

class NoSocket : public SockTest, public ::testing::WithParamInterface<NoSocketCase> {};

// A socket that was never connected answers like one whose connection broke: same return code,
// same message. Callers need only one check for both.
TEST_P(NoSocket, IsConnectionLost) {
    ZuTCPIP sock;
    char buffer[4];
    std::size_t got = 0;
    int rc = GetParam().which == 0   ? sock.send("a", 1, false)
             : GetParam().which == 1 ? sock.receive(buffer, 4, &got, false)
                                     : sock.pollReadable();
    EXPECT_EQ(rc, ZuSock::ConnectionLost);
    expectSingle(7503, u"08S01");
}

INSTANTIATE_TEST_SUITE_P(Tcp, NoSocket, ::testing::ValuesIn(noSocketCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One object is used for two connections in a row, so abort must leave nothing behind that would
// hinder the next connect. The second close has nothing left to close and must still return 0
// without a message.
TEST_F(SockTest, CloseAndAbortForgetTheSocketAndReconnect) {
    LoopbackServer server(zutest::echoHandler);
    ZuTCPIP sock;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    EXPECT_EQ(sock.abort(), 0);
    EXPECT_FALSE(sock.connected);
    EXPECT_FALSE(sock.isOpen());
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    EXPECT_TRUE(sock.connected);
    EXPECT_EQ(sock.close(), 0);
    EXPECT_EQ(sock.close(), 0);
    EXPECT_EQ(list.count, 0u);
}

// The error number is the same in every row, so the message depends on the return code alone. Only
// Failure carries a parameter. The state here is 08S01, whereas errors from connect itself carry
// 08001.
TEST_F(SockTest, PostSocketErrorMapsReturnCodes) {
    struct Row {
        int code;
        std::uint16_t message;
    } rows[] = {{ZuSock::Failure, 7500},
                {ZuSock::TimedOut, 7501},
                {ZuSock::ConnectionLost, 7503},
                {ZuSock::NotCompleted, 7504}};
    ZuTCPIP sock;
    for (const Row& r : rows) {
        list.clear();
        sock.postSocketError(r.code, 104);
        expectSingle(r.message, u"08S01");
        EXPECT_EQ(list.at(0)->paramCount(), r.code == ZuSock::Failure ? 1u : 0u);
    }
    list.clear();
    sock.reportErrors = false;
    sock.postSocketError(ZuSock::Failure, 104);
    EXPECT_EQ(list.count, 0u);
}

// Seconds are limited to 1000000, so 2000000 is cut to that, while the microseconds pass through
// unchanged. The remaining lines pin down the values a new socket starts with.
TEST(SockSettings, ReadTimeoutIsCut) {
    ZuTCPIP sock;
    sock.setReadTimeout(2000000, 5);
    EXPECT_EQ(sock.readTimeout.seconds, 1000000);
    EXPECT_EQ(sock.readTimeout.microseconds, 5);
    EXPECT_EQ(sock.transportKind, 0u);
    EXPECT_EQ(sock.lingerMode, 1);
    EXPECT_TRUE(sock.reportErrors);
}

// ---------------------------------------------------------------------------------------
// Packet log

const std::string dumpHead = "HEX\t\t\t\t\t\t\tASCII\t\t\t\t\tEBCDIC\r\n";
// Fills the unused fields of a dump line. A hex field is 3 wide and a character field 2, so a line
// with 3 bytes needs blanks(13, 3), 39 blanks, to bring the hex column to its fixed 48.
std::string blanks(int fields, int width) { return std::string(std::size_t(fields * width), ' '); }

TEST(PacketLog, KnownExchangeIsDumpedExactly) {
    LoopbackServer server(zutest::echoHandler);
    MemorySink sink;
    ZuTCPIP sock;
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    // Connecting can write records about the socket buffers, so they are dropped here to let the
    // send be record 0 and the read record 1.
    sink.records.clear();
    ASSERT_EQ(sock.send("abc", 3, false), 0);
    char buffer[64];
    std::size_t got = 0;
    ASSERT_EQ(sock.receive(buffer, sizeof buffer, &got, false), 0);
    ASSERT_EQ(got, 3u);
    ASSERT_EQ(sink.records.size(), 2u);
    // Each dump line shows the same bytes three times, as hex, ASCII and EBCDIC, with a tab
    // between the columns. In the last one 0x61 is a slash, while 0x62 and 0x63 have no printable
    // form and become dots.
    std::string line = "61 62 63 " + blanks(13, 3) + "\ta b c " + blanks(13, 2) + "\t/ . . " + blanks(13, 2) + "\r\n";
    EXPECT_EQ(sink.records[0], "Sending 3 bytes\r\n" + dumpHead + line + "\r\n");
    EXPECT_EQ(sink.records[1], "Reading 3 bytes (requested 64)\r\n" + dumpHead + line + "\r\n");
}

// Through a trace: the bytes of a secret the trace knows never appear in the dump, in either
// direction, while the dump keeps its layout.
TEST(PacketLog, ATraceMasksItsSecretsInTheDumpedBytes) {
    LoopbackServer server(zutest::echoHandler);
    ZuTraceOptions options;
    options.mode = ZuTraceOption{"2", 1};
    options.memBuffSize = ZuTraceOption{"64", 2};
    ZuMemoryTracing trace;
    ASSERT_EQ(trace.init(options), 0);
    // The secret covers bytes 5 to 14 of the 16-byte message. The closing semicolon cannot begin
    // the secret, so no tail is held back and the whole message is in the trace without a flush.
    ASSERT_EQ(trace.addSecret("pw=hunter2", 10), 0);
    ZuTracingPacketLog log(&trace);
    ZuTCPIP sock;
    sock.tracing = &log;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    const char message[] = "user;pw=hunter2;";
    ASSERT_EQ(sock.send(message, 16, false), 0);
    char buffer[64];
    std::size_t got = 0;
    ASSERT_EQ(sock.receive(buffer, sizeof buffer, &got, false), 0);
    std::string kept(reinterpret_cast<const char*>(trace.buffer), trace.fill);
    EXPECT_NE(kept.find("Sending 16 bytes"), std::string::npos);
    EXPECT_NE(kept.find("Reading 16 bytes"), std::string::npos);
    EXPECT_EQ(kept.find("68 75 6E"), std::string::npos); // "hun" in hex
    EXPECT_EQ(kept.find("h u n"), std::string::npos);
    // Bytes masked through the trace are replaced by asterisks before they are dumped, so they
    // show as 2A in the hex column. Bytes marked with markNextSendSecret show as two asterisks
    // there instead.
    EXPECT_NE(kept.find("75 73 65 72 3B 2A 2A"), std::string::npos); // "user;" then the mask
}

struct DumpCase {
    const char* name;
    // A std::string with an explicit length where needed, because the data may contain a zero
    // byte, as the last case does.
    std::string data;
    std::vector<std::string> lines;
};

// The dump always has size / 16 + 1 lines: 0 bytes give one blank line, 16 bytes a full line and a
// blank one, 20 bytes a full line and one with 4 fields. 0x7F is printed as itself in the ASCII
// column, and the EBCDIC blank 0x40 as a blank, not a dot.
const DumpCase dumpCases[] = {
    {"Empty", "", {blanks(16, 3) + "\t" + blanks(16, 2) + "\t" + blanks(16, 2) + "\r\n"}},
    {"SixteenBytesEndWithBlankLine",
     "0123456789ABCDEF",
     {"30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 \t0 1 2 3 4 5 6 7 8 9 A B C D E F \t" +
          std::string(32, ' ').replace(0, 32, ". . . . . . . . . . . . . . . . ") + "\r\n",
      blanks(16, 3) + "\t" + blanks(16, 2) + "\t" + blanks(16, 2) + "\r\n"}},
    {"TwentyBytesInTwoLines",
     std::string("\x81\x89\x91\x99\xA2\xA9\xC1\xC9\xD1\xD9\xE2\xE9\xF0\xF9\x40\x4C", 16) +
         std::string("\x7D\x7F\xB9\x00", 4),
     {"81 89 91 99 A2 A9 C1 C9 D1 D9 E2 E9 F0 F9 40 4C \t. . . . . . . . . . . . . . @ L \t"
      "a i j r s z A I J R S Z 0 9   < \r\n",
      "7D 7F B9 00 " + blanks(12, 3) + "\t} \x7F . . " + blanks(12, 2) + "\t' \" ` . " + blanks(12, 2) + "\r\n"}},
};

class PacketDump : public ::testing::TestWithParam<DumpCase> {};

// Calls writePacketLog directly on a socket without a connection, so only the formatting is
// tested. The whole dump must arrive as a single record closed by an empty line.
TEST_P(PacketDump, LinesOfSixteen) {
    const DumpCase& c = GetParam();
    MemorySink sink;
    ZuTCPIP sock;
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    sock.writePacketLog(c.data.data(), int(c.data.size()), ZuSock::RecordSend, 0, 0);
    std::string expected = "Sending " + std::to_string(c.data.size()) + " bytes\r\n" + dumpHead;
    for (const auto& l : c.lines) {
        expected += l;
    }
    expected += "\r\n";
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Tcp, PacketDump, ::testing::ValuesIn(dumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row makes the same call and differs only in switches and record kind. A flag value with
// nothing in its low 16 bits leaves logging off, and 0x3 keeps the header but drops the dump, as
// the two no-dump options do for one direction each.
TEST(PacketLog, SwitchesAndOptions) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::uint32_t options;
        int kind;
        std::string expected;
    } rows[] = {
        {"Off", 0, 0, ZuSock::RecordSend, ""},
        {"HighBitsOnlyIsOff", 0x10000, 0, ZuSock::RecordSend, ""},
        {"FlagNoDump", 0x3, 0, ZuSock::RecordSend, "Sending 1 bytes\r\n"},
        {"NoSendDump", 1, ZuSock::LogNoSendDump, ZuSock::RecordSend, "Sending 1 bytes\r\n"},
        {"NoReceiveDump", 1, ZuSock::LogNoReceiveDump, ZuSock::RecordReceive, "Reading 1 bytes (requested 9)\r\n"},
        {"Cycles", 1, ZuSock::LogCycleCount | ZuSock::LogNoSendDump, ZuSock::RecordSend, "Sending 1 bytes [77]\r\n"},
        {"CyclesReceive", 1, ZuSock::LogCycleCount | ZuSock::LogNoReceiveDump, ZuSock::RecordReceive,
         "Reading 1 bytes (requested 9) [77]\r\n"},
        {"RcvBufNote", 1, 0, ZuSock::RecordRcvBufChanged, "Changed SO_RCVBUF from 1 to 9\r\n"},
        {"SndBufFailedNote", 1, 0, ZuSock::RecordSndBufFailed, "Failed to change SO_SNDBUF from 1 to 9\r\n"},
        {"SndBufDesired", 1, 0, ZuSock::RecordSndBufDesired, "1 desired. SO_SNDBUF is 9\r\n"},
    };
    for (const Row& r : rows) {
        MemorySink sink;
        ZuTCPIP sock;
        sock.tracing = &sink;
        sock.packetLogOptions = r.options;
        sock.setPacketLogging(r.flags);
        // The numbers mean different things by kind. For a read, 1 is the length and 9 the size
        // requested; for the buffer notes they are the two sizes named in the text. 77 is the
        // cycle count, printed only if LogCycleCount is set.
        sock.writePacketLog("Z", 1, r.kind, 77, 9);
        EXPECT_EQ(sink.all, r.expected) << r.name;
    }
}

TEST(PacketLog, SecretBytesAreMaskedForOneSend) {
    LoopbackServer server(zutest::echoHandler);
    MemorySink sink;
    ZuTCPIP sock;
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    sink.records.clear();
    const char message[] = "U=al;P=s3cret;X";
    // Offset 7 skips "U=al;P=" and the 6 bytes after it are the secret, leaving ";X" visible. The
    // same message is then sent twice, so the second record shows whether the mark was dropped.
    sock.markNextSendSecret(7, 6);
    ASSERT_EQ(sock.send(message, 15, false), 0);
    ASSERT_EQ(sock.send(message, 15, false), 0);
    ASSERT_EQ(sink.records.size(), 2u);
    // EBCDIC of '=' (0x3D) and 'U' (0x55) has no printable form; 0x61 is '/', 0x6C '%'.
    std::string masked = "55 3D 61 6C 3B 50 3D ** ** ** ** ** ** 3B 58    \tU = a l ; P = * * * * * * ; X   \t"
                         ". . / % . & . * * * * * * . .   \r\n";
    EXPECT_EQ(sink.records[0], "Sending 15 bytes\r\n" + dumpHead + masked + "\r\n");
    EXPECT_EQ(sink.records[0].find("s3cret"), std::string::npos);
    EXPECT_EQ(sink.records[0].find("73 33 63"), std::string::npos);
    // The mark covered one send only.
    EXPECT_NE(sink.records[1].find("73 33 63 72 65 74"), std::string::npos);
}

// The expected text shows eight single-byte marks taking up all the ranges. The ninth, at offset
// 12, finds no slot, so everything from 12 to the end is hidden instead of just that byte: bytes 8
// to 11 (49 to 4C) stay readable and M to P do not.
TEST(PacketLog, TooManySecretMarksHideTheRest) {
    MemorySink sink;
    ZuTCPIP sock;
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    for (std::size_t i = 0; i < ZuSock::MaxSecretRanges; ++i) {
        sock.markNextSendSecret(i, 1);
    }
    sock.markNextSendSecret(12, 1);
    sock.writePacketLog("ABCDEFGHIJKLMNOP", 16, ZuSock::RecordSend, 0, 0);
    EXPECT_NE(sink.all.find("** ** ** ** ** ** ** ** 49 4A 4B 4C ** ** ** ** "), std::string::npos) << sink.all;
}

// The receive size is requested and the send size is left alone, so one record tells of a change
// and the other only states the size found. Old and effective sizes depend on the system, hence
// the checks of just the beginning, the end and being above zero.
TEST(PacketLog, BufferNotesWhileConnecting) {
    LoopbackServer server(zutest::echoHandler);
    MemorySink sink;
    ZuTCPIP sock;
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    sock.receiveBufferSize = 1 << 20;
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    ASSERT_EQ(sink.records.size(), 2u);
    // rfind with position 0 can match only at the start, so it serves as a starts-with test here
    // and in the log parser.
    EXPECT_EQ(sink.records[0].rfind("Changed SO_RCVBUF from ", 0), 0u) << sink.records[0];
    EXPECT_NE(sink.records[0].find(" to 1048576\r\n"), std::string::npos);
    EXPECT_EQ(sink.records[1].rfind("SO_SNDBUF is ", 0), 0u) << sink.records[1];
    EXPECT_GT(sock.effectiveReceiveBufferSize, 0);
    EXPECT_GT(sock.effectiveSendBufferSize, 0);
}

TEST(PacketLog, FileIsFirstFreeNumberCreatedPrivately) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/zusockXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir(pattern);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    for (const char* name : {"0.out", "1.out"}) {
        int fd = ::open(name, O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    {
        // A umask that lets group and others read whatever the code does not keep from them.
        ScopedUmask mask(022);
        ZuTCPIP sock;
        sock.setPacketLogging(1);
        sock.writePacketLog("abc", 3, ZuSock::RecordSend, 0, 0);
        struct stat st {};
        ASSERT_EQ(::stat("2.out", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Switching logging off closes the file, so that its content is complete on disk before it
        // is read below.
        sock.setPacketLogging(0);
        EXPECT_FALSE(sock.packetLogFile);
    }
    std::string content;
    {
        FILE* f = std::fopen("2.out", "rb");
        char buffer[1024];
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        content.assign(buffer, n);
    }
    EXPECT_EQ(content.rfind("Sending 3 bytes\r\n" + dumpHead + "61 62 63 ", 0), 0u);
    EXPECT_EQ(fs::file_size(dir / "0.out"), 0u);
    fs::current_path(previous);
    fs::remove_all(dir);
}

// A secret the trace knows may be cut by a packet boundary. Each direction is one stream:
// the dumps, read in order, show every byte once with the secret's bytes masked.

// The columns of every dump line of a log, per direction: hex fields joined by blanks, the
// ASCII and the EBCDIC characters.
struct StreamDump {
    std::string hex, ascii, ebcdic;
};
struct ParsedLog {
    // Index 0 is what was sent and index 1 what was read, for the headers as well.
    StreamDump streams[2];
    std::vector<std::string> headers[2];
};

// Rebuilds each direction's byte stream from the log text. A header line picks the stream, the
// column heading opens a dump, and an empty line or a note about held-back bytes closes it. Dump
// lines in between are appended to the chosen stream. Any line that fits none of these fails the
// test, so a change to the log's layout shows up here.
ParsedLog parseLog(const std::string& log) {
    ParsedLog parsed;
    int stream = -1;
    bool inDump = false;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            end = log.size();
        }
        std::string line = log.substr(at, end - at);
        at = end + 2;
        if (line.rfind("Sending ", 0) == 0 || line.rfind("Held back from the sends before: ", 0) == 0) {
            stream = 0;
            parsed.headers[0].push_back(line);
        } else if (line.rfind("Reading ", 0) == 0 || line.rfind("Held back from the reads before: ", 0) == 0) {
            stream = 1;
            parsed.headers[1].push_back(line);
        } else if (line + "\r\n" == dumpHead) {
            inDump = true;
        } else if (line.empty() || line.find("held back") != std::string::npos) {
            inDump = false;
        } else if (inDump && stream >= 0 && line.size() == 16 * 3 + 1 + 16 * 2 + 1 + 16 * 2) {
            // Columns start at fixed offsets: hex at 0, ASCII at 49 (48 and a tab), EBCDIC at 82
            // (49 + 32 and a tab). Byte 2 of a line is thus at 6, 53 and 86. The loop stops at the
            // first blank hex field, so the blank line that follows a full one adds nothing.
            StreamDump& d = parsed.streams[stream];
            for (std::size_t i = 0; i < 16 && line[3 * i] != ' '; ++i) {
                d.hex += (d.hex.empty() ? "" : " ") + line.substr(3 * i, 2);
                d.ascii += line[49 + 2 * i];
                d.ebcdic += line[82 + 2 * i];
            }
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return parsed;
}

// Produces the form that parseLog collects, so a test can compare a parsed stream with the bytes
// it expects. The EBCDIC column relies on ebcdicToAscii, the function under test, whose table is
// checked separately by the EbcdicColumn test.
StreamDump render(const std::string& bytes) {
    StreamDump d;
    for (unsigned char b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        d.hex += (d.hex.empty() ? "" : " ") + std::string(hex);
        d.ascii += (b >= 0x20 && b <= 0x7F) ? char(b) : '.';
        d.ebcdic += ebcdicToAscii(b);
    }
    return d;
}

std::string hexOf(const std::string& bytes) { return render(bytes).hex; }

// A memory trace big enough for a whole test, knowing a narrow and a wide secret.
struct SecretTrace {
    // EXPECT is used because GoogleTest's ASSERT macros return from the function and cannot stand
    // in a constructor.
    SecretTrace() {
        ZuTraceOptions options;
        options.mode = ZuTraceOption{"2", 1};
        options.memBuffSize = ZuTraceOption{"256", 3};
        EXPECT_EQ(trace.init(options), 0);
        EXPECT_EQ(trace.addSecret("hunter2", 7), 0);
        EXPECT_EQ(trace.addSecretW(u"p\u00e4ss\u20ac", 5), 0);
    }
    // The flush comes first so that the buffer and its fill count cover everything traced so far.
    std::string kept() {
        trace.flush();
        return std::string(reinterpret_cast<const char*>(trace.buffer), trace.fill);
    }
    ZuMemoryTracing trace;
};

struct SplitSecretCase {
    const char* name;
    std::string secret;
};

// The second and third rows are the wide secret of SecretTrace as it may travel on the wire: 5
// UTF-16 units become 8 bytes in UTF-8 and 10 in UTF-16LE. The explicit length keeps the zero
// bytes of the latter.
const SplitSecretCase splitSecretCases[] = {
    {"Narrow", "hunter2"},
    {"WideAsUtf8", "p\xc3\xa4ss\xe2\x82\xac"},
    {"WideAsUtf16LE", std::string("p\0\xe4\0s\0s\0\xac\x20", 10)},
};

// GoogleTest finds this by the argument's type and prints the case by name instead of dumping its
// raw bytes.
void PrintTo(const SplitSecretCase& c, std::ostream* os) { *os << c.name; }

class PacketLogSplit : public ::testing::TestWithParam<SplitSecretCase> {};

// Cuts the message at every possible place, sends both parts and checks that sends and reads, each
// put together again, show the message once with only the secret masked. With the 7-byte secret
// the message has 29 bytes, and cuts 16 to 21 fall inside the secret.
TEST_P(PacketLogSplit, ASecretCutBetweenTwoPacketsIsMaskedInBothDumps) {
    const std::string& secret = GetParam().secret;
    const std::string message = "SERVER=db1;PWD=" + secret + ";UID=al";
    const std::string masked = "SERVER=db1;PWD=" + std::string(secret.size(), '*') + ";UID=al";
    LoopbackServer server(zutest::echoHandler);
    // Takes the records written outside the rounds, such as those from connecting. Each round has
    // its own trace and log, so the socket is switched back to this sink before they go out of
    // scope.
    MemorySink between;
    ZuTCPIP sock;
    sock.tracing = &between;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    for (std::size_t cut = 1; cut < message.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        SecretTrace trace;
        ZuTracingPacketLog log(&trace.trace);
        sock.tracing = &log;
        ASSERT_EQ(sock.send(message.data(), cut, false), 0);
        ASSERT_EQ(sock.send(message.data() + cut, message.size() - cut, false), 0);
        // The echo comes back cut at the same place (and maybe at more).
        char buffer[64];
        for (std::size_t got = 0; got < message.size();) {
            // Asks for no more than the bytes up to the cut, then for the rest, so no single read
            // spans the cut. With a cut at 16 in a message of 29 bytes, the first request is 16
            // and the later one 13.
            std::size_t upTo = got < cut ? cut : message.size();
            std::size_t n = 0;
            ASSERT_EQ(sock.receive(buffer, upTo - got, &n, false), 0);
            got += n;
        }
        // Writes out any tail still held back as a possible beginning of a secret; without it the
        // parsed streams could lack their last bytes.
        sock.flushPacketLog();
        sock.tracing = &between;
        std::string kept = trace.kept();
        ParsedLog parsed = parseLog(kept);
        StreamDump expected = render(masked);
        for (int stream : {0, 1}) {
            EXPECT_EQ(parsed.streams[stream].hex, expected.hex) << kept;
            EXPECT_EQ(parsed.streams[stream].ascii, expected.ascii) << kept;
            EXPECT_EQ(parsed.streams[stream].ebcdic, expected.ebcdic) << kept;
        }
        // The packets stay recognisable: one record per send, with its own length.
        std::vector<std::string> sends;
        for (const std::string& h : parsed.headers[0]) {
            if (h.rfind("Sending ", 0) == 0) {
                sends.push_back(h);
            }
        }
        EXPECT_EQ(sends, (std::vector<std::string>{"Sending " + std::to_string(cut) + " bytes",
                                                   "Sending " + std::to_string(message.size() - cut) + " bytes"}));
        // Looks for every run of three neighbouring secret bytes, not just the whole secret, so a
        // fragment left readable on one side of the cut is found as well.
        for (std::size_t i = 0; i + 3 <= secret.size(); ++i) {
            EXPECT_EQ(kept.find(hexOf(secret.substr(i, 3))), std::string::npos) << i;
        }
        EXPECT_EQ(kept.find(secret), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Tcp, PacketLogSplit, ::testing::ValuesIn(splitSecretCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sink that keeps the records for comparison and masks with a trace's secrets.
struct RecordingTraceLog : ZuTracingPacketLog {
    using ZuTracingPacketLog::ZuTracingPacketLog;
    // Replaces the base class's writing, so the text lands here with its record borders intact
    // while the secrets still come from the trace passed to the inherited constructor.
    void writePacketLog(const char* text, std::size_t length) override {
        records.emplace_back(text, length);
        all.append(text, length);
    }
    std::vector<std::string> records;
    std::string all;
};

// Pads the three columns to 48, 32 and 32 characters. No argument may be longer than its column:
// the subtraction is unsigned and would wrap to a huge width.
std::string dumpLine(const std::string& hexFields, const std::string& ascii, const std::string& ebcdic) {
    auto pad = [](std::string s, std::size_t width) { return s + std::string(width - s.size(), ' '); };
    return pad(hexFields, 48) + "\t" + pad(ascii, 32) + "\t" + pad(ebcdic, 32) + "\r\n";
}

// Follows "hunter2" through three packets. "hu" could begin the secret and is held; "nte"
// continues it, so that whole packet is held and its dump is blank; "r2;" completes it, so the 5
// held bytes come out masked in a section of their own before the packet's own dump. Each header
// still gives the packet's full length.
TEST(PacketLog, HeldBackBytesAreNamedAndDumpedWithTheNextPacket) {
    SecretTrace trace;
    RecordingTraceLog log(&trace.trace);
    ZuTCPIP sock;
    sock.tracing = &log;
    sock.setPacketLogging(1);
    sock.writePacketLog("PWD=hu", 6, ZuSock::RecordSend, 0, 0);
    sock.writePacketLog("nte", 3, ZuSock::RecordSend, 0, 0);
    sock.writePacketLog("r2;", 3, ZuSock::RecordSend, 0, 0);
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[0], "Sending 6 bytes\r\n" + dumpHead + dumpLine("50 57 44 3D ", "P W D = ", "& . . . ") +
                                  "Last 2 bytes held back\r\n\r\n");
    EXPECT_EQ(log.records[1],
              "Sending 3 bytes\r\n" + dumpHead + dumpLine("", "", "") + "Last 3 bytes held back\r\n\r\n");
    EXPECT_EQ(log.records[2], "Held back from the sends before: 5 bytes\r\n" + dumpHead +
                                  dumpLine("2A 2A 2A 2A 2A ", "* * * * * ", ". . . . . ") + "\r\n" +
                                  "Sending 3 bytes\r\n" + dumpHead + dumpLine("2A 2A 3B ", "* * ; ", ". . . ") +
                                  "\r\n");
}

// How the streams carry on: each row is a series of packets, then a flush; the dumps of
// each direction, read in order, must show exactly the expected bytes.
struct StreamStep {
    int kind;
    std::string bytes;
    // The packet log options in force for this step only.
    std::uint32_t options = 0;
    // Counted from the start of this step's bytes. A mark length of 0 means the step has no mark.
    std::size_t markOffset = 0;
    std::size_t markLength = 0;
};

struct StreamCase {
    const char* name;
    std::vector<StreamStep> steps;
    std::string sentHex;
    std::string readHex;
};

// Bytes hidden by the trace appear as 2A, marked ones as two asterisks, and a mark wins where both
// apply. A held tail that turns out harmless is shown as it was, apart from its marked bytes:
// "A=hun" marked at 3 for 2, then "X", gives 41 3D 68, two marked fields and 58. Bytes of a packet
// logged without a dump are not shown later, but still count for recognising the secret's rest.
const StreamCase streamCases[] = {
    {"DirectionsAreSeparateStreams",
     {{ZuSock::RecordSend, "PWD=hun"}, {ZuSock::RecordReceive, "ter2"}, {ZuSock::RecordSend, "x"}},
     "50 57 44 3D 68 75 6E 78",
     "74 65 72 32"},
    {"ReadsAreMaskedAcrossPackets",
     {{ZuSock::RecordReceive, "p\xc3"}, {ZuSock::RecordSend, "\xa4ss"}, {ZuSock::RecordReceive, "\xa4ss\xe2\x82\xac!"}},
     "A4 73 73",
     "2A 2A 2A 2A 2A 2A 2A 2A 21"},
    {"ABeginningThatEndsOtherwiseIsShownAsItWas", {{ZuSock::RecordSend, "PWD=hun"}}, "50 57 44 3D 68 75 6E", ""},
    {"OverlappingSecretsInOneStream",
     {{ZuSock::RecordSend, "hunter"}, {ZuSock::RecordSend, "2hunter2"}},
     "2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A",
     ""},
    {"AnUndumpedPacketStillCarriesTheStream",
     {{ZuSock::RecordSend, "PWD=hun", ZuSock::LogNoSendDump}, {ZuSock::RecordSend, "ter2;"}},
     "2A 2A 2A 2A 3B",
     ""},
    {"MarkedBytesStayHiddenWhileHeld",
     {{ZuSock::RecordSend, "A=hun", 0, 2, 3}, {ZuSock::RecordSend, "ter2;"}},
     "41 3D ** ** ** 2A 2A 2A 2A 3B",
     ""},
    {"MarkedBytesOfAHeldTailThatEndsOtherwise",
     {{ZuSock::RecordSend, "A=hun", 0, 3, 2}, {ZuSock::RecordSend, "X"}},
     "41 3D 68 ** ** 58",
     ""},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class PacketLogStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PacketLogStream, EveryByteOnceInOrder) {
    const StreamCase& c = GetParam();
    SecretTrace trace;
    RecordingTraceLog log(&trace.trace);
    ZuTCPIP sock;
    sock.tracing = &log;
    sock.setPacketLogging(1);
    for (const StreamStep& s : c.steps) {
        sock.packetLogOptions = s.options;
        if (s.markLength) {
            sock.markNextSendSecret(s.markOffset, s.markLength);
        }
        sock.writePacketLog(s.bytes.data(), int(s.bytes.size()), s.kind, 0, 64);
        // Marks belong to one packet. These steps call writePacketLog directly and not through
        // send, so the test clears them itself before the next step.
        sock.clearSecretMarks();
    }
    // Resets the options so that a step that turned dumps off does not affect the flush.
    sock.packetLogOptions = 0;
    sock.flushPacketLog();
    ParsedLog parsed = parseLog(log.all);
    EXPECT_EQ(parsed.streams[0].hex, c.sentHex) << log.all;
    EXPECT_EQ(parsed.streams[1].hex, c.readHex) << log.all;
}

INSTANTIATE_TEST_SUITE_P(Tcp, PacketLogStream, ::testing::ValuesIn(streamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without room to hold a beginning back, the stream has lost what it needs to recognise the
// rest of a secret: its records keep their headers only until the stream ends.
TEST(PacketLog, NoRoomToHoldBackLogsHeadersOnlyUntilTheStreamEnds) {
    SecretTrace trace;
    RecordingTraceLog log(&trace.trace);
    ZuTCPIP sock;
    sock.tracing = &log;
    sock.setPacketLogging(1);
    // Makes the allocation needed to hold "hun" fail; -1 below ends the failures. The second send
    // is therefore logged with memory available again and still gets no dump, because the stream's
    // state is already lost. Reads are a separate stream and keep theirs, and after the flush
    // sends are dumped again.
    zutest::zuFailAllocationAfter(0);
    sock.writePacketLog("PWD=hun", 7, ZuSock::RecordSend, 0, 0);
    zutest::zuFailAllocationAfter(-1);
    sock.writePacketLog("ter2;", 5, ZuSock::RecordSend, 0, 0);
    sock.writePacketLog("ok", 2, ZuSock::RecordReceive, 0, 9);
    sock.flushPacketLog();
    sock.writePacketLog("ok", 2, ZuSock::RecordSend, 0, 0);
    const std::string okLine = dumpLine("6F 6B ", "o k ", "? , ");
    EXPECT_EQ(log.records, (std::vector<std::string>{"Sending 7 bytes\r\n", "Sending 5 bytes\r\n",
                                                     "Reading 2 bytes (requested 9)\r\n" + dumpHead + okLine + "\r\n",
                                                     "Sending 2 bytes\r\n" + dumpHead + okLine + "\r\n"}));
}

// What is held back when the connection ends is written by the close, once.
TEST(PacketLog, CloseWritesWhatIsHeldBack) {
    LoopbackServer server(zutest::echoHandler);
    SecretTrace trace;
    RecordingTraceLog log(&trace.trace);
    ZuTCPIP sock;
    sock.tracing = &log;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    log.records.clear();
    log.all.clear();
    ASSERT_EQ(sock.send("PWD=hun", 7, false), 0);
    // Right after the send only the header and "PWD=" may be visible. The three held bytes appear
    // in the record written by close, unmasked because the secret never went on.
    EXPECT_EQ(log.all.find("68 75 6E"), std::string::npos);
    ASSERT_EQ(sock.close(), 0);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1], "Held back from the sends before: 3 bytes\r\n" + dumpHead +
                                  dumpLine("68 75 6E ", "h u n ", ". . > ") + "\r\n");
    sock.flushPacketLog();
    EXPECT_EQ(log.records.size(), 2u);
}

// Checks the table in both directions: every listed byte gives its character, and all others give
// a dot. The ranges hold 62 bytes and the single characters 25, so 87 are mapped and exactly 169
// of the 256 values must be dots.
TEST(PacketLog, EbcdicColumn) {
    struct Row {
        unsigned char from, to;
        char first;
    } ranges[] = {{0x81, 0x89, 'a'}, {0x91, 0x99, 'j'}, {0xA2, 0xA9, 's'}, {0xC1, 0xC9, 'A'},
                  {0xD1, 0xD9, 'J'}, {0xE2, 0xE9, 'S'}, {0xF0, 0xF9, '0'}};
    int mapped = 0;
    for (const Row& r : ranges) {
        for (int b = r.from; b <= r.to; ++b, ++mapped) {
            EXPECT_EQ(ebcdicToAscii(static_cast<unsigned char>(b)), char(r.first + (b - r.from))) << b;
        }
    }
    // Pairs of an EBCDIC byte and its ASCII character, read two at a time up to the terminator. A
    // hex escape takes in all hex digits that follow, so a partner such as a digit or a letter
    // from a to f would need the literal to be split.
    const char* singles = "\x40 \x4C<\x4D(\x4E+\x4F|\x50&\x5A!\x5B$\x5C*\x5D)\x5E;\x60-\x61/\x6B,\x6C%\x6D_\x6E>\x6F?"
                          "\x7A:\x7B#\x7C@\x7D'\x7E=\x7F\"\xB9`";
    for (const char* p = singles; *p; p += 2, ++mapped) {
        EXPECT_EQ(ebcdicToAscii(static_cast<unsigned char>(p[0])), p[1]) << int(static_cast<unsigned char>(p[0]));
    }
    int dots = 0;
    for (int b = 0; b < 256; ++b) {
        dots += ebcdicToAscii(static_cast<unsigned char>(b)) == '.';
    }
    EXPECT_EQ(dots, 256 - mapped);
}

} // namespace
