#include "zussl.h"

#include "zutesthelp.h"
#include "zutlsserver.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using zutest::KeyAndCert;
using zutest::LoopbackServer;
using zutest::TlsMaterial;
using zutest::TlsServer;
using Clock = std::chrono::steady_clock;

struct MemorySink : ZuPacketLogSink {
    void writePacketLog(const char* text, std::size_t length) override { all.append(text, length); }
    std::string all;
};

class SslTest : public CurrentListTest {
protected:
    TlsMaterial& m = TlsMaterial::get();

    std::vector<std::uint16_t> numbers() {
        std::vector<std::uint16_t> out;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            out.push_back(list.at(i)->messageNumber);
        }
        return out;
    }
    std::u16string stateOf(std::uint32_t i) { return list.at(i)->sqlState; }

    // A socket that trusts the test CA.
    void trustCa(ZuSSLSock& sock) { ASSERT_EQ(sock.setTrustStore(m.path("ca.pem").c_str(), nullptr), 0); }

    void expectEcho(ZuSSLSock& sock, const std::string& text) {
        ASSERT_EQ(sock.send(text.data(), text.size(), false), 0);
        std::string back;
        char buffer[20000];
        while (back.size() < text.size()) {
            std::size_t got = 0;
            ASSERT_EQ(sock.receive(buffer, sizeof buffer, &got, false), 0);
            back.append(buffer, got);
        }
        EXPECT_EQ(back, text);
    }
};

TEST_F(SslTest, HandshakeAndEchoWithTrustStore) {
    struct Row {
        const char* name;
        const char* host;
        const char* hostInCertificate;
    } rows[] = {
        {"DefaultChecksConnectedName", "localhost", nullptr},
        {"DefaultChecksConnectedAddress", "127.0.0.1", nullptr},
        {"ServerNameMarker", "localhost", "#SERVERNAME#"},
        {"ExplicitNameAnyCase", "127.0.0.1", "LocalHost"},
    };
    TlsServer server(m.localhost);
    for (const Row& r : rows) {
        list.clear();
        ZuSSLSock sock;
        trustCa(sock);
        ASSERT_EQ(sock.setHostNameInCertificate(r.hostInCertificate), 0);
        ASSERT_EQ(sock.connect(server.port(), nullptr, r.host, nullptr, nullptr), 0) << r.name;
        EXPECT_EQ(list.count, 0u) << r.name;
        EXPECT_TRUE(sock.connected);
        EXPECT_EQ(sock.transportKind, 2u);
        expectEcho(sock, "hello over tls");
        EXPECT_EQ(sock.close(), 0);
        EXPECT_FALSE(sock.connected);
        EXPECT_EQ(sock.ssl, nullptr);
        EXPECT_EQ(list.count, 0u) << r.name;
    }
}

TEST_F(SslTest, MissingTrustStoreFailsBeforeAnyHandshakeByte) {
    std::atomic<int> bytesSeen{0};
    LoopbackServer counter([&](int fd, LoopbackServer& s) {
        char buffer[512];
        while (s.waitReadable(fd, 2000)) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            bytesSeen += int(n);
        }
    });
    struct Row {
        const char* name;
        std::string file;
    } rows[] = {{"NoneConfigured", ""}, {"FileAbsent", m.path("absent.pem")}, {"NotCertificates", m.path("../")}};
    for (const Row& r : rows) {
        list.clear();
        ZuSSLSock sock;
        ASSERT_EQ(sock.setTrustStore(r.file.c_str(), nullptr), 0);
        EXPECT_EQ(sock.connect(counter.port, nullptr, "127.0.0.1", nullptr, nullptr), -1) << r.name;
        ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7532}) << r.name;
        EXPECT_EQ(stateOf(0), u"28000");
        EXPECT_FALSE(sock.connected);
        EXPECT_FALSE(sock.isOpen());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(bytesSeen.load(), 0);
}

struct HostCase {
    const char* name;
    const KeyAndCert TlsMaterial::*identity;
    const char* connectTo;
    const char* hostInCertificate;
    bool passes;
};

const HostCase hostCases[] = {
    {"WrongConfiguredName", &TlsMaterial::localhost, "127.0.0.1", "db.example", false},
    // Without a configured name the connected host must be in the certificate.
    {"OtherHostsCertificateByDefault", &TlsMaterial::sanOther, "localhost", nullptr, false},
    {"CommonNameMatchesDespiteOtherSan", &TlsMaterial::sanOther, "127.0.0.1", "db.example", true},
    {"SanDnsMatches", &TlsMaterial::sanOther, "127.0.0.1", "A.EXAMPLE", true},
    {"SanPrefixDoesNotMatch", &TlsMaterial::sanOther, "127.0.0.1", "a.exampl", false},
    {"SanThatOnlyBeginsWithName", &TlsMaterial::sanEvil, "127.0.0.1", "db.example", false},
    {"AddressNotInDnsNames", &TlsMaterial::sanOther, "127.0.0.1", "#SERVERNAME#", false},
};

class HostNames : public SslTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostNames, CheckedAgainstSanThenCommonName) {
    const HostCase& c = GetParam();
    TlsServer server(m.*(c.identity));
    ZuSSLSock sock;
    trustCa(sock);
    ASSERT_EQ(sock.setHostNameInCertificate(c.hostInCertificate), 0);
    int rc = sock.connect(server.port(), nullptr, c.connectTo, nullptr, nullptr);
    if (c.passes) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(list.count, 0u);
        return;
    }
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7568});
    EXPECT_EQ(stateOf(0), u"28000");
    EXPECT_FALSE(sock.connected);
}

INSTANTIATE_TEST_SUITE_P(Tls, HostNames, ::testing::ValuesIn(hostCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerifyCase {
    const char* name;
    const KeyAndCert TlsMaterial::*identity;
    std::uint16_t validate;
    std::vector<std::uint16_t> messages;
};

const VerifyCase verifyCases[] = {
    {"Expired", &TlsMaterial::expired, 1, {7542, 7570}},
    {"SelfSigned", &TlsMaterial::selfSigned, 1, {7550, 7570}},
    {"UnknownCa", &TlsMaterial::untrusted, 1, {7552, 7570}},
    {"SelfSignedWithoutValidation", &TlsMaterial::selfSigned, 0, {}},
    {"ExpiredWithoutValidation", &TlsMaterial::expired, 0, {}},
};

class Verification : public SslTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verification, GoesThroughTheErrorTable) {
    const VerifyCase& c = GetParam();
    TlsServer server(m.*(c.identity));
    ZuSSLSock sock;
    trustCa(sock);
    sock.validate = c.validate;
    int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
    EXPECT_EQ(numbers(), c.messages);
    if (c.messages.empty()) {
        EXPECT_EQ(rc, 0);
        expectEcho(sock, "unchecked");
        return;
    }
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(sock.verifyFailed);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(stateOf(i), u"08001");
    }
    EXPECT_EQ(list.at(1)->paramCount(), 1u);
    EXPECT_EQ(std::u16string(list.at(1)->param(0)).rfind(u"[", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tls, Verification, ::testing::ValuesIn(verifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SslTable, VerificationErrorsMapToMessages) {
    struct Row {
        long code;
        std::uint16_t message;
        bool atOne;
        bool atTwo;
    } rows[] = {
        {0, 0, true, true},        {2, 7534, false, false},   {10, 7542, false, false}, {20, 7552, false, false},
        {28, 7560, false, false},  {29, 7561, true, true},    {31, 7563, true, true},
        // The issuer's key usage not allowing certificate signing is accepted at 2 only.
        {32, 7564, false, true},   {50, 7565, false, false},  {1, 7528, false, false},  {33, 7528, false, false},
        {62, 7528, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ZuSSLSock::verifyErrorMessage(r.code), r.message) << r.code;
        EXPECT_EQ(ZuSSLSock::verifyErrorAccepted(r.code, 1), r.atOne) << r.code;
        EXPECT_EQ(ZuSSLSock::verifyErrorAccepted(r.code, 2), r.atTwo) << r.code;
        EXPECT_TRUE(ZuSSLSock::verifyErrorAccepted(r.code, 0)) << r.code;
    }
}

TEST_F(SslTest, TrustStoreAsPkcs12) {
    TlsServer server(m.localhost);
    struct Row {
        const char* password;
        std::vector<std::uint16_t> messages;
    } rows[] = {{"tspass", {}}, {"wrong", {7532}}};
    for (const Row& r : rows) {
        list.clear();
        ZuSSLSock sock;
        ASSERT_EQ(sock.setTrustStore(m.path("trust.p12").c_str(), r.password), 0);
        EXPECT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), r.messages.empty() ? 0 : -1);
        EXPECT_EQ(numbers(), r.messages) << r.password;
    }
}

TEST_F(SslTest, ClientCertificate) {
    TlsServer server(m.localhost, true);
    struct Row {
        const char* name;
        std::string keyStore;
        const char* keyStorePassword;
        const char* keyPassword;
        std::vector<std::uint16_t> messages;
    } rows[] = {
        {"PemWithKeyPassword", m.path("client.pem"), nullptr, "kpass", {}},
        {"Pkcs12", m.path("client.p12"), "kspass", nullptr, {}},
        {"WrongKeyPassword", m.path("client.pem"), nullptr, "nope", {7566}},
        {"WrongKeyStorePassword", m.path("client.p12"), "nope", nullptr, {7566}},
        {"MissingFile", m.path("none.pem"), nullptr, nullptr, {7566}},
    };
    for (const Row& r : rows) {
        list.clear();
        ZuSSLSock sock;
        trustCa(sock);
        ASSERT_EQ(sock.setClientCertificate(r.keyStore.c_str(), r.keyStorePassword, r.keyPassword), 0);
        int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
        EXPECT_EQ(numbers(), r.messages) << r.name;
        if (r.messages.empty()) {
            ASSERT_EQ(rc, 0) << r.name;
            expectEcho(sock, "with client certificate");
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(stateOf(0), u"28000");
        }
    }
}

TEST_F(SslTest, ServerAskingForClientCertificateRefusesNone) {
    TlsServer server(m.localhost, true);
    ZuSSLSock sock;
    trustCa(sock);
    int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
    if (rc == 0) {
        // Under TLS 1.3 the refusal arrives after the client's handshake completed.
        char buffer[16];
        std::size_t got = 0;
        sock.setReadTimeout(2, 0);
        EXPECT_EQ(sock.send("x", 1, false), 0);
        EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), -1);
        ASSERT_GE(list.count, 1u);
        EXPECT_EQ(list.at(list.count - 1)->messageNumber, 7533);
        EXPECT_EQ(stateOf(list.count - 1), u"08S01");
    } else {
        EXPECT_EQ(numbers(), std::vector<std::uint16_t>{7570});
    }
}

TEST_F(SslTest, HandshakeTimesOutOnSilentServer) {
    LoopbackServer silent([](int fd, LoopbackServer& s) {
        char buffer[4096];
        while (s.waitReadable(fd, 3000) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    ZuSSLSock sock;
    trustCa(sock);
    sock.handshakeTimeout = ZuSockTimeout{0, 200000};
    auto start = Clock::now();
    EXPECT_EQ(sock.connect(silent.port, nullptr, "127.0.0.1", nullptr, nullptr), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 1500);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7529});
    EXPECT_EQ(stateOf(0), u"08001");
    EXPECT_FALSE(sock.isOpen());
}

TEST_F(SslTest, LargeSendGoesOutInPieces) {
    TlsServer server(m.localhost);
    ZuSSLSock sock;
    trustCa(sock);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    std::string big(40000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = char('a' + i % 26);
    }
    expectEcho(sock, big);
    EXPECT_EQ(server.readSizes(), (std::vector<int>{16300, 16300, 7400}));
}

TEST_F(SslTest, PartialWritesStillSendEverything) {
    TlsServer server(m.localhost);
    ZuSSLSock sock;
    trustCa(sock);
    sock.mode = SSL_MODE_ENABLE_PARTIAL_WRITE;
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    expectEcho(sock, std::string(50000, 'p'));
}

TEST_F(SslTest, PollAndReadTimeout) {
    TlsServer server(m.localhost);
    ZuSSLSock sock;
    trustCa(sock);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    char buffer[64];
    std::size_t got = 0;
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, true), -3);
    EXPECT_TRUE(sock.timedOut);
    sock.setReadTimeout(0, 200000);
    auto start = Clock::now();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), -2);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 190);
    EXPECT_EQ(list.count, 0u);
    // The connection is still whole after the waits.
    expectEcho(sock, "after waiting");
}

TEST_F(SslTest, PeerClosingMidReadFailsTheRead) {
    TlsServer server(m.localhost, false, 100);
    ZuSSLSock sock;
    trustCa(sock);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    char buffer[64];
    std::size_t got = 0;
    sock.setReadTimeout(3, 0);
    auto start = Clock::now();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), -1);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2000);
    ASSERT_GE(list.count, 1u);
    EXPECT_EQ(list.at(list.count - 1)->messageNumber, 7533);
    EXPECT_EQ(stateOf(list.count - 1), u"08S01");
}

TEST_F(SslTest, PacketLogNeverShowsThePlainText) {
    TlsServer server(m.localhost);
    MemorySink sink;
    ZuSSLSock sock;
    trustCa(sock);
    sock.tracing = &sink;
    sock.setPacketLogging(1);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    sink.all.clear();
    expectEcho(sock, "PWD=topsecret");
    EXPECT_EQ(sink.all, "Sending 13 bytes\r\nReading 13 bytes (requested 16300)\r\n");
}

TEST_F(SslTest, NotConnected) {
    ZuSSLSock sock;
    char buffer[4];
    std::size_t got = 0;
    EXPECT_EQ(sock.send("a", 1, false), -13);
    EXPECT_EQ(sock.receive(buffer, 4, &got, false), -13);
    EXPECT_EQ(numbers(), (std::vector<std::uint16_t>{7503, 7503}));
    EXPECT_EQ(stateOf(0), u"08S01");
}

TEST_F(SslTest, ContextFailures) {
    struct Row {
        const char* name;
        std::uint16_t protocol;
        const char* ciphers;
        const char* sslLibrary;
        std::vector<std::uint16_t> messages;
    } rows[] = {
        {"SSLv2Gone", 0, nullptr, nullptr, {7531}},
        {"SSLv3Gone", 1, nullptr, nullptr, {7531}},
        {"UnknownSelector", 9, nullptr, nullptr, {7531}},
        {"CipherListRefused", 4, "NO-SUCH-CIPHER", nullptr, {7569}},
        {"LibraryNotFound", 4, nullptr, "libzu-no-such-ssl.so.3", {2733, 7530}},
        {"Negotiated", 3, "HIGH", nullptr, {}},
    };
    for (const Row& r : rows) {
        list.clear();
        ZuSSLSock sock;
        sock.protocol = r.protocol;
        sock.cipherList = r.ciphers;
        ASSERT_EQ(sock.setSSLLibraryName(r.sslLibrary), 0);
        EXPECT_EQ(sock.createContext(true), r.messages.empty() ? 0 : -1) << r.name;
        EXPECT_EQ(numbers(), r.messages) << r.name;
        if (!r.messages.empty()) {
            EXPECT_EQ(stateOf(list.count - 1), u"08001") << r.name;
        }
    }
}

TEST_F(SslTest, SettersCopyAndClear) {
    ZuSSLSock sock;
    std::string store = "store.pem";
    ASSERT_EQ(sock.setTrustStore(store.c_str(), "pw"), 0);
    store[0] = 'X';
    EXPECT_STREQ(sock.trustStore, "store.pem");
    EXPECT_STREQ(sock.trustStorePassword, "pw");
    ASSERT_EQ(sock.setTrustStore("", nullptr), 0);
    EXPECT_EQ(sock.trustStore, nullptr);
    EXPECT_EQ(sock.trustStorePassword, nullptr);
    EXPECT_EQ(sock.validate, 1);
    EXPECT_EQ(sock.protocol, 4);
    EXPECT_EQ(sock.handshakeTimeout.seconds, 30);
    std::string longName(ZuSSLSock::MaxLibraryName + 1, 'l');
    EXPECT_EQ(sock.setCryptoLibraryName(longName.c_str()), 1);
    EXPECT_FALSE(sock.cryptoLibraryNameGiven);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(sock.setHostNameInCertificate("db.example"), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
}

} // namespace
