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

// How late a loaded machine may end a wait after its time-out: well short of the peers'
// patience (zutest::PatienceMs) and of every longer time-out a case sets beside the short one.
constexpr long LateMs = 3000;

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
        EXPECT_EQ(sock.connect(counter.port, nullptr, "127.0.0.1", nullptr, nullptr), ZuSock::Failure) << r.name;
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
    // Alternative names, when present, are the certificate's only names.
    {"CommonNameIgnoredBesideSan", &TlsMaterial::sanOther, "127.0.0.1", "db.example", false},
    {"ConnectedNameOnlyInCommonNameBesideSan", &TlsMaterial::cnLocalhostSanOther, "localhost", nullptr, false},
    {"SanDnsMatches", &TlsMaterial::sanOther, "127.0.0.1", "A.EXAMPLE", true},
    {"SanPrefixDoesNotMatch", &TlsMaterial::sanOther, "127.0.0.1", "a.exampl", false},
    {"SanThatOnlyBeginsWithName", &TlsMaterial::sanEvil, "127.0.0.1", "db.example", false},
    {"WildcardIsNotExpanded", &TlsMaterial::sanWildcard, "127.0.0.1", "db.example", false},
    {"CommonNameWithoutSan", &TlsMaterial::cnLocalhostOnly, "localhost", nullptr, true},
    {"CommonNameWithoutSanAnyCase", &TlsMaterial::cnLocalhostOnly, "127.0.0.1", "LocalHost", true},
    // An address matches IP entries only, never text.
    {"AddressNotInDnsNames", &TlsMaterial::sanOther, "127.0.0.1", "#SERVERNAME#", false},
    {"AddressNeverMatchesCommonName", &TlsMaterial::cnAddressOnly, "127.0.0.1", nullptr, false},
    {"AddressMatchesIpSan", &TlsMaterial::localhost, "localhost", "127.0.0.1", true},
    {"OtherAddressDoesNotMatchIpSan", &TlsMaterial::localhost, "localhost", "127.0.0.2", false},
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
    EXPECT_EQ(rc, ZuSock::Failure);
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
    const char* trustFile = "ca.pem";
};

const VerifyCase verifyCases[] = {
    {"Expired", &TlsMaterial::expired, 1, {7542, 7570}},
    {"SelfSigned", &TlsMaterial::selfSigned, 1, {7550, 7570}},
    {"UnknownCa", &TlsMaterial::untrusted, 1, {7552, 7570}},
    {"SelfSignedWithoutValidation", &TlsMaterial::selfSigned, 0, {}},
    {"ExpiredWithoutValidation", &TlsMaterial::expired, 0, {}},
    // Setting 2 lets a CA without certificate signing in its key usage through, and nothing
    // else.
    {"CaWithoutCertSignAtTwo", &TlsMaterial::underNoCertSign, 2, {}, "nocertsign-ca.pem"},
    {"CaWithoutCertSignAtOne", &TlsMaterial::underNoCertSign, 1, {7528, 7570}, "nocertsign-ca.pem"},
    {"CaWithoutCertSignForClientsOnlyAtTwo",
     &TlsMaterial::underNoCertSignClientCa,
     2,
     {7558, 7570},
     "nocertsign-client-ca.pem"},
    {"ExpiredAtTwo", &TlsMaterial::expired, 2, {7542, 7570}},
    {"UnknownCaAtTwo", &TlsMaterial::untrusted, 2, {7552, 7570}},
};

class Verification : public SslTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verification, GoesThroughTheErrorTable) {
    const VerifyCase& c = GetParam();
    TlsServer server(m.*(c.identity));
    ZuSSLSock sock;
    ASSERT_EQ(sock.setTrustStore(m.path(c.trustFile).c_str(), nullptr), 0);
    sock.validate = c.validate;
    int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
    EXPECT_EQ(numbers(), c.messages);
    if (c.messages.empty()) {
        EXPECT_EQ(rc, 0);
        expectEcho(sock, "unchecked");
        return;
    }
    EXPECT_EQ(rc, ZuSock::Failure);
    EXPECT_TRUE(sock.verifyFailed);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(stateOf(i), u"08001");
    }
    EXPECT_EQ(list.at(1)->paramCount(), 1u);
    EXPECT_EQ(std::u16string(list.at(1)->param(0)).rfind(u"[", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tls, Verification, ::testing::ValuesIn(verifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The negotiating selectors stop at TLS 1.2; the selector that names TLS 1.0 still reaches
// a peer that speaks nothing newer, on purpose.
struct ProtocolCase {
    const char* name;
    int serverMin;
    int serverMax;
    std::uint16_t protocol;
    const char* ciphers;
    int connectedVersion; // 0: refused
};

const ProtocolCase protocolCases[] = {
    {"DefaultRefusesTls10", TLS1_VERSION, TLS1_VERSION, 4, nullptr, 0},
    {"DefaultRefusesTls11", TLS1_1_VERSION, TLS1_1_VERSION, 4, nullptr, 0},
    // A cipher list that lowers the security level does not lower the floor.
    {"DefaultRefusesTls10AtLevelZero", TLS1_VERSION, TLS1_VERSION, 4, "DEFAULT:@SECLEVEL=0", 0},
    {"NegotiatedRefusesTls11AtLevelZero", TLS1_1_VERSION, TLS1_1_VERSION, 3, "DEFAULT:@SECLEVEL=0", 0},
    {"DefaultTakesTls12", TLS1_2_VERSION, TLS1_2_VERSION, 4, nullptr, TLS1_2_VERSION},
    {"DefaultTakesTls13", 0, 0, 4, nullptr, TLS1_3_VERSION},
    {"PinnedTls10ReachesOldPeer", TLS1_VERSION, TLS1_VERSION, 2, nullptr, TLS1_VERSION},
    {"PinnedTls10RefusesNewerPeer", TLS1_2_VERSION, 0, 2, nullptr, 0},
};

class Protocols : public SslTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(Protocols, FloorIsTls12UnlessPinned) {
    const ProtocolCase& c = GetParam();
    zutest::TlsServerOptions options;
    options.minVersion = c.serverMin;
    options.maxVersion = c.serverMax;
    options.securityLevel = 0;
    TlsServer server(m.localhost, options);
    ZuSSLSock sock;
    trustCa(sock);
    sock.protocol = c.protocol;
    sock.cipherList = c.ciphers;
    int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
    if (!c.connectedVersion) {
        EXPECT_EQ(rc, ZuSock::Failure);
        ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7570});
        EXPECT_EQ(stateOf(0), u"08001");
        EXPECT_FALSE(sock.isOpen());
        EXPECT_EQ(server.handshakes.load(), 0);
        return;
    }
    ASSERT_EQ(rc, ZuSock::Success);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(SSL_version(sock.ssl.get()), c.connectedVersion);
    expectEcho(sock, "old or new");
}

INSTANTIATE_TEST_SUITE_P(Tls, Protocols, ::testing::ValuesIn(protocolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pinned to TLS 1.0, the context keeps its security level and lowers only what that version
// cannot do without: the version check and the fixed hash of the handshake's signature
// (SHA-1 under ECDSA, MD5-SHA1 under RSA). Every refused row is one that level 0 lets
// through; those without validation are refused by the handshake's own checks, not by
// certificate verification.
struct PinnedCase {
    const char* name;
    const KeyAndCert TlsMaterial::*identity;
    const char* clientCiphers;
    std::uint16_t validate;
    bool smallDhGroup; // the server offers only DHE, over a group of 80 bits
    int level; // the context's level; -1: the library's
    std::vector<std::uint16_t> messages; // empty: connects at TLS 1.0
    const char16_t* reason = nullptr; // in the handshake failure's text
};

const PinnedCase pinnedCases[] = {
    // Level 3 refuses the version itself as well.
    {"EcdsaAtLevelThree", &TlsMaterial::localhost, "DEFAULT:@SECLEVEL=3", 1, false, 3, {}},
    {"RsaAtLevelOne", &TlsMaterial::rsaLocalhost, "DEFAULT:@SECLEVEL=1", 1, false, 1, {}},
    {"CertificateKeyTooSmall", &TlsMaterial::rsaTooSmall, nullptr, 1, false, -1, {7528, 7570}, u"verify failed"},
    {"DhGroupTooSmall", &TlsMaterial::rsaLocalhost, "DEFAULT:@SECLEVEL=2", 0, true, 2, {7570}, u"dh key too small"},
    {"NoTls10SuiteStrongEnough", &TlsMaterial::localhost, "DEFAULT:@SECLEVEL=4", 0, false, 4, {7570}, u"no ciphers"},
};

class PinnedTls10 : public SslTest, public ::testing::WithParamInterface<PinnedCase> {};

TEST_P(PinnedTls10, LowersOnlyWhatTheProtocolNeeds) {
    const PinnedCase& c = GetParam();
    zutest::TlsServerOptions options;
    options.minVersion = options.maxVersion = TLS1_VERSION;
    options.securityLevel = 0;
    if (c.smallDhGroup) {
        options.ciphers = "DHE-RSA-AES128-SHA:@SECLEVEL=0";
        options.dhGroup = "modp_1536";
    }
    TlsServer server(m.*(c.identity), options);
    ZuSSLSock sock;
    trustCa(sock);
    sock.protocol = 2;
    sock.validate = c.validate;
    sock.cipherList = c.clientCiphers;
    int rc = sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr);
    EXPECT_EQ(numbers(), c.messages);
    ASSERT_NE(sock.context, nullptr);
    SSL_CTX* fresh = SSL_CTX_new(TLS_client_method());
    EXPECT_EQ(SSL_CTX_get_security_level(sock.context.get()),
              c.level >= 0 ? c.level : SSL_CTX_get_security_level(fresh));
    SSL_CTX_free(fresh);
    if (!c.messages.empty()) {
        EXPECT_EQ(rc, ZuSock::Failure);
        ASSERT_GE(list.count, 1u);
        ASSERT_EQ(list.at(list.count - 1)->paramCount(), 1u);
        std::u16string text = list.at(list.count - 1)->param(0);
        EXPECT_NE(text.find(c.reason), std::u16string::npos) << std::string(text.begin(), text.end());
        EXPECT_FALSE(sock.isOpen());
        EXPECT_EQ(server.handshakes.load(), 0);
        return;
    }
    ASSERT_EQ(rc, ZuSock::Success);
    EXPECT_EQ(SSL_version(sock.ssl.get()), TLS1_VERSION);
    expectEcho(sock, "pinned");
}

INSTANTIATE_TEST_SUITE_P(Tls, PinnedTls10, ::testing::ValuesIn(pinnedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Peers that keep a handshake from ending. Both read the ClientHello first and give up only
// after zutest::PatienceMs, so that a client without a deadline fails its bound instead of
// hanging.
void stallingPeer(int fd, LoopbackServer& s) {
    char hello[4096];
    if (!s.waitReadable(fd) || ::recv(fd, hello, sizeof hello, 0) <= 0) {
        return;
    }
    zutest::holdWithoutReading(s, zutest::PatienceMs);
    ::shutdown(fd, SHUT_RDWR);
}

// Sends the header of a large handshake record, then one byte of it every 100 ms.
void drippingPeer(int fd, LoopbackServer& s) {
    char hello[4096];
    if (!s.waitReadable(fd) || ::recv(fd, hello, sizeof hello, 0) <= 0) {
        return;
    }
    const unsigned char header[] = {0x16, 0x03, 0x03, 0x10, 0x00};
    ::send(fd, header, sizeof header, MSG_NOSIGNAL);
    auto end = Clock::now() + std::chrono::milliseconds(zutest::PatienceMs);
    while (!s.stopRequested() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::send(fd, "\x02", 1, MSG_NOSIGNAL) != 1) {
            return;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
}

struct DeadlineCase {
    const char* name;
    void (*peer)(int, LoopbackServer&);
    ZuSockTimeout handshakeTimeout;
    bool withConnectTimeout;
    ZuSockTimeout connectTimeout;
    long expectedMs;
};

const DeadlineCase deadlineCases[] = {
    {"DrippingPeerMeetsHandshakeTimeout", drippingPeer, {0, 800000}, false, {}, 800},
    {"StallingPeerMeetsHandshakeTimeout", stallingPeer, {0, 800000}, false, {}, 800},
    // The caller's connect time-out ends the handshake before its own 30-second default.
    {"StallingPeerMeetsConnectTimeout", stallingPeer, {30, 0}, true, {0, 600000}, 600},
    {"DrippingPeerMeetsConnectTimeout", drippingPeer, {30, 0}, true, {0, 600000}, 600},
    {"ShorterHandshakeTimeoutWins", stallingPeer, {0, 500000}, true, {20, 0}, 500},
};

class HandshakeDeadline : public SslTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(HandshakeDeadline, EndsTheWholeHandshake) {
    const DeadlineCase& c = GetParam();
    LoopbackServer peer(c.peer);
    ZuSSLSock sock;
    trustCa(sock);
    sock.handshakeTimeout = c.handshakeTimeout;
    auto start = Clock::now();
    int rc = sock.connect(peer.port, nullptr, "127.0.0.1", nullptr, c.withConnectTimeout ? &c.connectTimeout : nullptr);
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    EXPECT_EQ(rc, ZuSock::Failure);
    EXPECT_GE(ms, c.expectedMs * 9 / 10);
    EXPECT_LE(ms, c.expectedMs + LateMs);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7529});
    EXPECT_EQ(stateOf(0), u"08001");
    EXPECT_FALSE(sock.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Tls, HandshakeDeadline, ::testing::ValuesIn(deadlineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SslTest, PeerClosingDuringHandshakeIsConnectionLost) {
    struct Row {
        const char* name;
        bool reset;
    } rows[] = {{"Close", false}, {"Reset", true}};
    for (const Row& r : rows) {
        list.clear();
        LoopbackServer peer([&r](int fd, LoopbackServer& s) {
            char hello[4096];
            if (!s.waitReadable(fd) || ::recv(fd, hello, sizeof hello, 0) <= 0) {
                return;
            }
            if (r.reset) {
                zutest::resetConnection(fd);
            } else {
                ::shutdown(fd, SHUT_RDWR);
            }
        });
        ZuSSLSock sock;
        trustCa(sock);
        // The close ends the handshake at once, long before its time-out.
        sock.handshakeTimeout = ZuSockTimeout{30, 0};
        auto start = Clock::now();
        EXPECT_EQ(sock.connect(peer.port, nullptr, "127.0.0.1", nullptr, nullptr), ZuSock::Failure) << r.name;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), LateMs);
        ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7503}) << r.name;
        EXPECT_EQ(stateOf(0), u"08001");
        EXPECT_FALSE(sock.isOpen());
    }
}

TEST_F(SslTest, SendToPeerThatNeverReadsEndsAtTheReadTimeout) {
    zutest::TlsServerOptions options;
    options.holdWithoutReadingMs = zutest::PatienceMs;
    TlsServer server(m.localhost, options);
    ZuSSLSock sock;
    trustCa(sock);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), ZuSock::Success);
    sock.setReadTimeout(0, 300000);
    std::string big(std::size_t(16) << 20, 'x');
    auto start = Clock::now();
    EXPECT_EQ(sock.send(big.data(), big.size(), false), ZuSock::ConnectionLost);
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 300 + LateMs);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7503});
    EXPECT_EQ(stateOf(0), u"08S01");
    EXPECT_FALSE(sock.connected);
    EXPECT_EQ(sock.close(), ZuSock::Success);
}

TEST(SslTable, VerificationErrorsMapToMessages) {
    struct Row {
        long code;
        std::uint16_t message;
        bool atOne;
        bool atTwo;
    } rows[] = {
        {0, 0, true, true},
        {2, 7534, false, false},
        {10, 7542, false, false},
        {20, 7552, false, false},
        {28, 7560, false, false},
        {29, 7561, true, true},
        {31, 7563, true, true},
        // The issuer's key usage not allowing certificate signing is accepted at 2 only.
        {32, 7564, false, true},
        {50, 7565, false, false},
        {1, 7528, false, false},
        {33, 7528, false, false},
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
        EXPECT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr),
                  r.messages.empty() ? ZuSock::Success : ZuSock::Failure);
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
            EXPECT_EQ(rc, ZuSock::Failure);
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
        // Ample: the refusal is on its way.
        sock.setReadTimeout(30, 0);
        EXPECT_EQ(sock.send("x", 1, false), 0);
        EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), ZuSock::Failure);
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
        while (s.waitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    ZuSSLSock sock;
    trustCa(sock);
    sock.handshakeTimeout = ZuSockTimeout{0, 200000};
    auto start = Clock::now();
    EXPECT_EQ(sock.connect(silent.port, nullptr, "127.0.0.1", nullptr, nullptr), ZuSock::Failure);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 200 + LateMs);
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
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, true), ZuSock::NothingToRead);
    EXPECT_TRUE(sock.timedOut);
    sock.setReadTimeout(0, 200000);
    auto start = Clock::now();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), ZuSock::TimedOut);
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
    // The close ends the read, long before its time-out.
    sock.setReadTimeout(30, 0);
    auto start = Clock::now();
    EXPECT_EQ(sock.receive(buffer, sizeof buffer, &got, false), ZuSock::Failure);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 100 + LateMs);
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
    EXPECT_EQ(sock.send("a", 1, false), ZuSock::ConnectionLost);
    EXPECT_EQ(sock.receive(buffer, 4, &got, false), ZuSock::ConnectionLost);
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
        EXPECT_EQ(sock.createContext(true), r.messages.empty() ? ZuSock::Success : ZuSock::Failure) << r.name;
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
    // The password is held protected, never as its plain bytes.
    EXPECT_EQ(sock.trustStorePassword.state, std::uint32_t(ZuMemoryBuffer::Protected));
    EXPECT_EQ(sock.trustStorePassword.length, 2u);
    ASSERT_NE(sock.trustStorePassword.data, nullptr);
    std::string held(reinterpret_cast<const char*>(sock.trustStorePassword.data), sock.trustStorePassword.storedSize);
    EXPECT_EQ(held.find("pw"), std::string::npos);
    EXPECT_EQ(held.find(std::string("p\0w", 3)), std::string::npos);
    ASSERT_EQ(sock.setTrustStore("", nullptr), 0);
    EXPECT_EQ(sock.trustStore, nullptr);
    EXPECT_EQ(sock.trustStorePassword.data, nullptr);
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
