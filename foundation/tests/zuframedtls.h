// A loopback TLS echo server that runs OpenSSL over memory BIOs, so that the test sees every
// byte: plain TLS, or TLS whose records travel in 8-byte packet headers after a plain
// pre-login exchange. It records the server name each client asked for and the header of
// every packet a client sent.
#pragma once

#include "zutlsserver.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace zutest {

struct FramedTlsOptions {
    // Records travel in packets; before the handshake the client sends preLogin plain and
    // the server answers preLoginReply plain.
    bool framed = true;
    std::string preLogin = "HELLO";
    std::string preLoginReply = "READY";
    // The largest payload of a packet the server sends: records then span packets.
    std::size_t maxPayload = 60000;
};

// One packet a client sent: its header and the first byte of its payload.
struct ClientPacket {
    std::array<unsigned char, 8> header{};
    std::size_t payload = 0;
    int firstByte = -1;
};

class FramedTlsServer {
public:
    FramedTlsServer(const KeyAndCert& identity, FramedTlsOptions options = {})
        : options(std::move(options)), context(makeContext(identity, this)),
          server([this](int fd, LoopbackServer& s) { serve(fd, s); }) {}
    ~FramedTlsServer() {
        server.stop();
        SSL_CTX_free(context);
    }
    unsigned short port() const { return server.port; }
    // The server names the clients asked for, in order; "" for a client that sent none.
    std::vector<std::string> serverNames() {
        std::lock_guard<std::mutex> g(lock);
        return names;
    }
    std::vector<ClientPacket> packets() {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    std::atomic<int> handshakes{0};
    std::atomic<int> preLogins{0};

private:
    static int onServerName(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<FramedTlsServer*>(arg);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> g(self->lock);
        self->names.push_back(name ? name : "");
        return SSL_TLSEXT_ERR_OK;
    }

    static SSL_CTX* makeContext(const KeyAndCert& identity, FramedTlsServer* self) {
        SSL_CTX* c = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(c, identity.cert);
        SSL_CTX_use_PrivateKey(c, identity.key);
        SSL_CTX_set_tlsext_servername_callback(c, &FramedTlsServer::onServerName);
        SSL_CTX_set_tlsext_servername_arg(c, self);
        return c;
    }

    struct Connection {
        int fd;
        LoopbackServer& s;
        SSL* ssl;
        BIO* in;
        BIO* out;
    };

    bool sendAll(int fd, const unsigned char* p, std::size_t n) {
        while (n) {
            ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
            if (r <= 0) {
                return false;
            }
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }

    // What the TLS engine wrote goes to the client: raw, or in packets.
    bool flush(Connection& c) {
        std::vector<unsigned char> bytes(std::size_t(BIO_pending(c.out)));
        if (bytes.empty()) {
            return true;
        }
        BIO_read(c.out, bytes.data(), int(bytes.size()));
        if (!options.framed) {
            return sendAll(c.fd, bytes.data(), bytes.size());
        }
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = std::min(options.maxPayload, bytes.size() - at);
            unsigned char header[8] = {
                0x12, 0x01, static_cast<unsigned char>((n + 8) >> 8), static_cast<unsigned char>((n + 8) & 0xFF), 0, 0,
                0,    0};
            if (!sendAll(c.fd, header, 8) || !sendAll(c.fd, bytes.data() + at, n)) {
                return false;
            }
            at += n;
        }
        return true;
    }

    // More bytes for the TLS engine: what arrived raw, or one packet's payload.
    bool feed(Connection& c) {
        unsigned char buffer[70000];
        if (!options.framed) {
            if (!c.s.waitReadable(c.fd)) {
                return false;
            }
            ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return false;
            }
            BIO_write(c.in, buffer, int(n));
            return true;
        }
        ClientPacket packet;
        if (c.s.readFully(c.fd, packet.header.data(), 8) != 8) {
            return false;
        }
        std::size_t total = (std::size_t(packet.header[2]) << 8) | packet.header[3];
        packet.payload = total >= 8 ? total - 8 : 0;
        if (packet.payload && c.s.readFully(c.fd, buffer, packet.payload) != packet.payload) {
            return false;
        }
        packet.firstByte = packet.payload ? buffer[0] : -1;
        {
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(packet);
        }
        BIO_write(c.in, buffer, int(packet.payload));
        return true;
    }

    void serve(int fd, LoopbackServer& s) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        if (options.framed) {
            std::string hello(options.preLogin.size(), '\0');
            if (s.readFully(fd, hello.data(), hello.size()) != hello.size() || hello != options.preLogin) {
                return;
            }
            ++preLogins;
            sendAll(fd, reinterpret_cast<const unsigned char*>(options.preLoginReply.data()),
                    options.preLoginReply.size());
        }
        Connection c{fd, s, SSL_new(context), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem())};
        SSL_set_bio(c.ssl, c.in, c.out);
        SSL_set_accept_state(c.ssl);
        bool ok = true;
        for (;;) {
            int r = SSL_do_handshake(c.ssl);
            ok = flush(c);
            if (r == 1 || !ok) {
                break;
            }
            if (SSL_get_error(c.ssl, r) != SSL_ERROR_WANT_READ || !feed(c)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            ++handshakes;
            char buffer[65536];
            for (;;) {
                int n = SSL_read(c.ssl, buffer, sizeof buffer);
                if (n > 0) {
                    if (SSL_write(c.ssl, buffer, n) <= 0 || !flush(c)) {
                        break;
                    }
                    continue;
                }
                if (SSL_get_error(c.ssl, n) != SSL_ERROR_WANT_READ || !flush(c) || !feed(c)) {
                    break;
                }
            }
        }
        SSL_free(c.ssl);
        ERR_clear_error();
    }

    FramedTlsOptions options;
    SSL_CTX* context;
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<ClientPacket> seen;
    LoopbackServer server;
};

} // namespace zutest
