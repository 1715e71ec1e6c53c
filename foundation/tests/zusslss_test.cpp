#include "zussl.h"

#include "zuframedtls.h"
#include "zutesthelp.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using zutest::ClientPacket;
using zutest::FramedTlsOptions;
using zutest::FramedTlsServer;
using zutest::LoopbackServer;
using zutest::TlsMaterial;
using Clock = std::chrono::steady_clock;

class FramedTest : public CurrentListTest {
protected:
    TlsMaterial& m = TlsMaterial::get();

    std::vector<std::uint16_t> numbers() {
        std::vector<std::uint16_t> out;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            out.push_back(list.at(i)->messageNumber);
        }
        return out;
    }

    static std::string receiveExactly(ZuSock& sock, std::size_t n) {
        std::string back;
        char buffer[20000];
        while (back.size() < n) {
            std::size_t got = 0;
            if (sock.receive(buffer, sizeof buffer, &got, false) != ZuSock::Success) {
                break;
            }
            back.append(buffer, got);
        }
        return back;
    }

    // The owner's part: the pre-login exchange in plain TCP, then the framed handshake.
    void preLoginAndHandshake(ZuSSLSS& sock) {
        ASSERT_EQ(sock.send("HELLO", 5, false), 0);
        EXPECT_EQ(receiveExactly(sock, 5), "READY");
        sock.framing = true;
        ASSERT_EQ(sock.handshake(), 0);
        EXPECT_EQ(list.count, 0u);
    }
};

// Each packet: type 0x12, status 0x01, the length with the header, four zero bytes.
void expectWellFormed(const std::vector<ClientPacket>& packets) {
    ASSERT_FALSE(packets.empty());
    for (const ClientPacket& p : packets) {
        EXPECT_EQ(p.header[0], 0x12);
        EXPECT_EQ(p.header[1], 0x01);
        EXPECT_EQ((std::size_t(p.header[2]) << 8 | p.header[3]), p.payload + 8);
        EXPECT_EQ(p.header[4] | p.header[5] | p.header[6] | p.header[7], 0);
        EXPECT_GT(p.payload, 0u);
    }
    // The hello opens the first packet; the change-cipher-spec record never goes alone: it
    // waits for the record that ends the flight.
    EXPECT_EQ(packets[0].firstByte, 0x16);
    bool sawChangeCipherSpec = false;
    for (const ClientPacket& p : packets) {
        if (p.firstByte == 0x14) {
            sawChangeCipherSpec = true;
            EXPECT_GT(p.payload, 6u);
        }
    }
    EXPECT_TRUE(sawChangeCipherSpec);
}

TEST_F(FramedTest, HandshakeAndDataTravelInPackets) {
    // Whole records in one packet, and records cut across many small packets.
    for (std::size_t maxPayload : {std::size_t(60000), std::size_t(50)}) {
        list.clear();
        FramedTlsOptions options;
        options.maxPayload = maxPayload;
        FramedTlsServer server(m.localhost, options);
        ZuSSLSS sock;
        EXPECT_EQ(sock.transportKind, 3u);
        ASSERT_EQ(sock.setTrustStore(m.path("ca.pem").c_str(), nullptr), 0);
        ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
        // Connected in plain TCP: nothing of TLS yet.
        EXPECT_FALSE(sock.framing);
        EXPECT_EQ(sock.ssl, nullptr);
        preLoginAndHandshake(sock);
        std::string text(3000, 'x');
        ASSERT_EQ(sock.send(text.data(), text.size(), false), 0);
        EXPECT_EQ(receiveExactly(sock, text.size()), text) << maxPayload;
        EXPECT_EQ(server.handshakes.load(), 1);
        EXPECT_EQ(server.preLogins.load(), 1);
        EXPECT_EQ(sock.close(), 0);
        EXPECT_FALSE(sock.framing);
        expectWellFormed(server.packets());
        EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});
        EXPECT_EQ(list.count, 0u);
    }
}

TEST_F(FramedTest, ServerNameIsTheHostUnlessAnAddress) {
    struct Row {
        const char* host;
        const char* hostInCertificate;
        const char* sent;
    } rows[] = {
        {"localhost", nullptr, "localhost"},
        // The name checked in the certificate does not change the name asked for.
        {"localhost", "127.0.0.1", "localhost"},
        {"127.0.0.1", nullptr, ""},
    };
    for (const Row& r : rows) {
        list.clear();
        FramedTlsOptions options;
        options.framed = false;
        FramedTlsServer server(m.localhost, options);
        ZuSSLSock sock;
        ASSERT_EQ(sock.setTrustStore(m.path("ca.pem").c_str(), nullptr), 0);
        ASSERT_EQ(sock.setHostNameInCertificate(r.hostInCertificate), 0);
        ASSERT_EQ(sock.connect(server.port(), nullptr, r.host, nullptr, nullptr), 0) << r.host;
        EXPECT_EQ(server.serverNames(), std::vector<std::string>{r.sent}) << r.host;
        sock.close();
    }
}

TEST_F(FramedTest, SilentServerEndsTheFramedHandshakeAtItsTimeOut) {
    LoopbackServer silent([](int fd, LoopbackServer& s) {
        char hello[5];
        s.readFully(fd, hello, sizeof hello);
        ::send(fd, "READY", 5, MSG_NOSIGNAL);
        zutest::holdWithoutReading(s, zutest::PatienceMs);
    });
    ZuSSLSS sock;
    sock.validate = ZuSSLSock::ValidateNone;
    sock.handshakeTimeout = ZuSockTimeout{0, 200000};
    ASSERT_EQ(sock.connect(silent.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    ASSERT_EQ(sock.send("HELLO", 5, false), 0);
    EXPECT_EQ(receiveExactly(sock, 5), "READY");
    sock.framing = true;
    auto start = Clock::now();
    EXPECT_EQ(sock.handshake(), ZuSock::Failure);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 190);
    // Well short of the silent peer's patience.
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(numbers(), std::vector<std::uint16_t>{7529});
}

TEST_F(FramedTest, FramedHostNameMismatchFails) {
    FramedTlsServer server(m.sanOther);
    ZuSSLSS sock;
    ASSERT_EQ(sock.setTrustStore(m.path("ca.pem").c_str(), nullptr), 0);
    ASSERT_EQ(sock.connect(server.port(), nullptr, "localhost", nullptr, nullptr), 0);
    ASSERT_EQ(sock.send("HELLO", 5, false), 0);
    EXPECT_EQ(receiveExactly(sock, 5), "READY");
    sock.framing = true;
    EXPECT_EQ(sock.handshake(), ZuSock::Failure);
    ASSERT_EQ(numbers(), std::vector<std::uint16_t>{7568});
    EXPECT_EQ(std::u16string(list.at(0)->sqlState), u"28000");
}

TEST_F(FramedTest, PacketWithAShortLengthFailsTheHandshake) {
    LoopbackServer liar([](int fd, LoopbackServer& s) {
        char hello[5];
        s.readFully(fd, hello, sizeof hello);
        ::send(fd, "READY", 5, MSG_NOSIGNAL);
        // A header whose length does not even cover itself.
        unsigned char header[8] = {0x12, 0x01, 0x00, 0x04, 0, 0, 0, 0};
        s.waitReadable(fd);
        ::send(fd, header, sizeof header, MSG_NOSIGNAL);
        zutest::holdWithoutReading(s, zutest::PatienceMs);
    });
    ZuSSLSS sock;
    sock.validate = ZuSSLSock::ValidateNone;
    ASSERT_EQ(sock.connect(liar.port, nullptr, "127.0.0.1", nullptr, nullptr), 0);
    ASSERT_EQ(sock.send("HELLO", 5, false), 0);
    EXPECT_EQ(receiveExactly(sock, 5), "READY");
    sock.framing = true;
    EXPECT_EQ(sock.handshake(), ZuSock::Failure);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 7570);
}

} // namespace
