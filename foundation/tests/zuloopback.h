// A loopback TCP server for the socket tests: listens on an ephemeral port of 127.0.0.1
// (or ::1) and runs a handler for each accepted connection on its own thread. stop()
// (also run by the destructor) ends the accept loop, wakes the handlers and joins them.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zutest {

// How long a peer of these tests waits for what is sure to come (a client's bytes, the next
// request of an echo), or holds a connection that a client's own time-out is to end: far
// longer than any such time-out of a test, so that a client without one fails its bound.
constexpr int PatienceMs = 30000;

class LoopbackServer {
public:
    using Handler = std::function<void(int fd, LoopbackServer& server)>;

    // backlog and accepting let a test build a listener that never accepts.
    explicit LoopbackServer(Handler h, bool ipv6 = false, int backlog = 16, bool accepting = true)
        : handler(std::move(h)) {
        listenFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            ok = ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        ok = ok && ::listen(listenFd, backlog) == 0;
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &size);
        port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (accepting) {
            acceptor = std::thread([this] { acceptLoop(); });
        }
    }
    ~LoopbackServer() { stop(); }

    void stop() {
        if (stopping.exchange(true)) {
            return;
        }
        if (acceptor.joinable()) {
            acceptor.join();
        }
        {
            std::lock_guard<std::mutex> g(lock);
            for (int fd : connections) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        for (auto& t : workers) {
            t.join();
        }
        for (int fd : connections) {
            ::close(fd);
        }
        ::close(listenFd);
    }

    bool stopRequested() const { return stopping.load(); }

    // Waits until fd is readable, the server stops, or the wait reaches its bound. The
    // default is for bytes that are on their way, and generous for a loaded machine.
    bool waitReadable(int fd, int milliseconds = PatienceMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!stopping.load() && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }

    // Reads exactly n bytes unless the peer closes first; the count read.
    std::size_t readFully(int fd, void* buffer, std::size_t n) {
        std::size_t got = 0;
        while (got < n && waitReadable(fd)) {
            ssize_t r = ::recv(fd, static_cast<char*>(buffer) + got, n - got, 0);
            if (r <= 0) {
                break;
            }
            got += std::size_t(r);
        }
        return got;
    }

    bool ok = false;
    int listenFd = -1;
    unsigned short port = 0;
    std::atomic<int> accepted{0};

private:
    void acceptLoop() {
        while (!stopping.load()) {
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ++accepted;
            std::lock_guard<std::mutex> g(lock);
            connections.push_back(fd);
            workers.emplace_back([this, fd] { handler(fd, *this); });
        }
    }

    Handler handler;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex lock;
    std::vector<int> connections;
    std::vector<std::thread> workers;
};

// Raised once by one thread, waited for by another: the order of a test's steps, kept by
// the threads themselves rather than by the time each is given.
class Signal {
public:
    void raise() {
        {
            std::lock_guard<std::mutex> g(lock);
            raised = true;
        }
        changed.notify_all();
    }
    // False when it was not raised within the bound.
    bool wait(int milliseconds = PatienceMs) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return raised; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool raised = false;
};

// Waits until the thread tid of this process sleeps (blocked in a system call, such as the
// wait of a read), or the bound is reached; false then, or when the system does not say.
inline bool waitUntilBlocked(pid_t tid, int milliseconds = PatienceMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return false;
        }
        // The state follows the command, which is in parentheses and may hold anything.
        std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// Keeps a connection open without reading it, until the server stops or the time is up.
inline void holdWithoutReading(LoopbackServer& server, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!server.stopRequested() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Drops a connection with a reset. The descriptor number stays valid (it then names an
// unconnected socket) so that the server's own close at stop cannot hit a reused number.
inline void resetConnection(int fd) {
    linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    int spare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::dup2(spare, fd);
    ::close(spare);
}

// Echoes every byte until the peer closes.
inline void echoHandler(int fd, LoopbackServer& server) {
    char buffer[65536];
    while (server.waitReadable(fd)) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        ::send(fd, buffer, std::size_t(n), MSG_NOSIGNAL);
    }
}

} // namespace zutest
