#include "faultproxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t HugeLengthWord = 0x3FFFFF00;
constexpr milliseconds DripEvery(200);
// No test lives this long: a proxy its test forgot still stops serving.
constexpr std::chrono::minutes LongestLife(10);
// No reply of these tests comes near this; a larger length word means the proxy lost step.
constexpr std::uint32_t LargestFrame = 64u << 20;

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A send that cannot block a proxy thread for long, nor raise SIGPIPE in the test process.
bool sendAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void tune(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A close that sends FIN: input left unread would turn it into a reset.
void closeWithFin(int& fd) {
    if (fd < 0) {
        return;
    }
    unsigned char sink[4096];
    for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    shutdown(fd, SHUT_WR);
    close(fd);
    fd = -1;
}

void closeWithReset(int& fd) {
    if (fd < 0) {
        return;
    }
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
    fd = -1;
}

void drain(int fd) {
    char sink[64];
    for (int i = 0; i < 16 && read(fd, sink, sizeof sink) > 0; ++i) {
    }
}

// The same garbage every run, so that a failure repeats. Its length word has the top bit set:
// whether read signed or unsigned, no frame is that long.
std::vector<unsigned char> garbage(std::size_t size) {
    std::mt19937 random(20240611u);
    std::vector<unsigned char> out(size < 16 ? 16 : size);
    for (unsigned char& b : out) {
        b = static_cast<unsigned char>(random());
    }
    out[0] |= 0x80;
    return out;
}

} // namespace

const char* faultName(FaultProxy::Fault fault) {
    switch (fault) {
    case FaultProxy::Fault::Close:
        return "Close";
    case FaultProxy::Fault::Reset:
        return "Reset";
    case FaultProxy::Fault::Stall:
        return "Stall";
    case FaultProxy::Fault::PartThenClose:
        return "PartThenClose";
    case FaultProxy::Fault::PartThenStall:
        return "PartThenStall";
    case FaultProxy::Fault::Garbage:
        return "Garbage";
    case FaultProxy::Fault::HugeLength:
        return "HugeLength";
    case FaultProxy::Fault::Drip:
        return "Drip";
    }
    return "?";
}

struct FaultProxy::Link {
    int id = 0;
    int client = -1;
    int upstream = -1; // -1: no engine behind the link
    int wake[2] = {-1, -1};
    std::thread thread;
    bool done = false; // under the proxy's lock
    bool resetWanted = false; // under the proxy's lock
    ~Link() {
        for (int fd : wake) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

FaultProxy::FaultProxy(int enginePort, std::chrono::milliseconds holdLimit) : engine(enginePort), hold(holdLimit) {
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    listenPort = ntohs(address.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        for (auto& link : links) {
            if (!link->done) {
                (void)!write(link->wake[1], "x", 1);
            }
        }
    }
    if (wake[1] >= 0) {
        (void)!write(wake[1], "x", 1);
    }
    if (acceptor.joinable()) {
        acceptor.join();
    }
    for (auto& link : links) {
        if (link->thread.joinable()) {
            link->thread.join();
        }
    }
    links.clear();
    for (int fd : {listener, wake[0], wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void FaultProxy::arm(Fault f, std::vector<int> modes, int nth) {
    std::lock_guard<std::mutex> guard(lock);
    armed = true;
    struck = false;
    fault = f;
    faultModes = std::move(modes);
    faultNth = nth;
    seen = 0;
}

bool FaultProxy::fired() const {
    std::lock_guard<std::mutex> guard(lock);
    return struck;
}

void FaultProxy::resetAll() {
    std::unique_lock<std::mutex> guard(lock);
    for (auto& link : links) {
        if (!link->done) {
            link->resetWanted = true;
            (void)!write(link->wake[1], "x", 1);
        }
    }
    changed.wait_for(guard, std::chrono::seconds(5), [this] {
        for (auto& link : links) {
            if (!link->done) {
                return false;
            }
        }
        return true;
    });
}

int FaultProxy::linksTaken() const {
    std::lock_guard<std::mutex> guard(lock);
    return nextLink - 1;
}

std::vector<double> FaultProxy::heldUntilDriverLeft() const {
    std::lock_guard<std::mutex> guard(lock);
    return driverLeft;
}

std::string FaultProxy::journal() const {
    std::lock_guard<std::mutex> guard(lock);
    std::string out;
    for (const std::string& line : events) {
        out += line + "\n";
    }
    return out;
}

void FaultProxy::note(const std::string& line) {
    double at = std::chrono::duration<double>(Clock::now() - born).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f s ", at);
    std::lock_guard<std::mutex> guard(lock);
    // A run of many links keeps the first events and the count of the rest.
    if (events.size() < 400) {
        events.push_back(stamp + line);
    }
}

void FaultProxy::reapFinished() {
    std::list<std::unique_ptr<Link>> finished;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = links.begin(); it != links.end();) {
            auto next = std::next(it);
            if ((*it)->done) {
                finished.splice(finished.end(), links, it);
            }
            it = next;
        }
    }
    for (auto& link : finished) {
        if (link->thread.joinable()) {
            link->thread.join();
        }
    }
}

void FaultProxy::acceptLoop() {
    while (Clock::now() < born + LongestLife) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, 200);
        reapFinished();
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping) {
                return;
            }
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN)) {
            drain(wake[0]);
            continue;
        }
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        tune(client);
        bool strikes = false;
        Fault what = Fault::Close;
        int id = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            id = nextLink++;
            if (armed && !struck && faultModes == std::vector<int>{AtAccept}) {
                struck = strikes = true;
                what = fault;
            }
        }
        if (strikes && (what == Fault::Close || what == Fault::Reset)) {
            note("link " + std::to_string(id) + ": " + faultName(what) + " at accept");
            what == Fault::Close ? closeWithFin(client) : closeWithReset(client);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->id = id;
        link->client = client;
        if (pipe2(link->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            closeWithFin(client);
            continue;
        }
        if (engine > 0 && !strikes) {
            link->upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(engine));
            if (link->upstream < 0 ||
                connect(link->upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                note("link " + std::to_string(id) + ": the engine refused: " + std::strerror(errno));
                closeWithFin(link->upstream);
                closeWithFin(link->client);
                continue;
            }
            tune(link->upstream);
        }
        note("link " + std::to_string(id) + ": accepted" +
             (link->upstream < 0 ? std::string(strikes ? ", held at accept" : ", no engine behind it") : ""));
        Link& l = *link;
        {
            std::lock_guard<std::mutex> guard(lock);
            links.push_back(std::move(link));
        }
        l.thread = std::thread([this, &l] { serve(l); });
    }
}

void FaultProxy::serve(Link& link) {
    enum class Phase { Forward, Drip, Hold };
    const std::string name = "link " + std::to_string(link.id) + ": ";
    Phase phase = link.upstream < 0 ? Phase::Hold : Phase::Forward;
    Clock::time_point holdUntil = Clock::now() + hold;
    Clock::time_point heldSince = Clock::now();
    // The request frames: their headers, and how much of a frame's body is still to pass.
    unsigned char head[8];
    int headHave = 0;
    std::uint64_t bodyLeft = 0;
    std::deque<int> waiting; // the modes of the requests not yet answered
    std::vector<unsigned char> reply; // what the engine sent, not yet forwarded
    std::vector<unsigned char> drip;
    std::size_t dripped = 0;
    Clock::time_point nextDrip;

    auto startHold = [&](const std::string& why) {
        phase = Phase::Hold;
        heldSince = Clock::now();
        holdUntil = heldSince + hold;
        note(name + why);
    };
    auto heldFor = [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(Clock::now() - heldSince).count());
        return std::string(text);
    };
    // Applies the fault to a whole reply frame; false when the link is closed by it.
    auto strike = [&](Fault what, int mode, const std::vector<unsigned char>& frame) {
        std::string on = std::string(faultName(what)) + " on the reply to mode " + std::to_string(mode) + " (" +
                         std::to_string(frame.size()) + " bytes)";
        std::size_t part = frame.size() / 2 < 8 ? 8 : frame.size() / 2;
        if (part >= frame.size()) {
            part = frame.size() - 1;
        }
        switch (what) {
        case Fault::Close:
            note(name + on);
            closeWithFin(link.client);
            return false;
        case Fault::Reset:
            note(name + on);
            closeWithReset(link.client);
            return false;
        case Fault::Stall:
            startHold(on);
            return true;
        case Fault::PartThenClose:
            note(name + on + ": " + std::to_string(part) + " bytes sent");
            sendAll(link.client, frame.data(), part);
            closeWithFin(link.client);
            return false;
        case Fault::PartThenStall:
            sendAll(link.client, frame.data(), part);
            startHold(on + ": " + std::to_string(part) + " bytes sent");
            return true;
        case Fault::Garbage: {
            std::vector<unsigned char> g = garbage(frame.size());
            sendAll(link.client, g.data(), g.size());
            char word[16];
            std::snprintf(word, sizeof word, "0x%08X", bigEndian(g.data()));
            startHold(on + ": " + std::to_string(g.size()) + " random bytes sent, length word " + word);
            return true;
        }
        case Fault::HugeLength: {
            std::vector<unsigned char> h = frame;
            h[0] = HugeLengthWord >> 24;
            h[1] = (HugeLengthWord >> 16) & 0xFF;
            h[2] = (HugeLengthWord >> 8) & 0xFF;
            h[3] = HugeLengthWord & 0xFF;
            sendAll(link.client, h.data(), h.size());
            startHold(on + ": the length word says 0x3FFFFF00");
            return true;
        }
        case Fault::Drip:
            drip = frame;
            dripped = 0;
            nextDrip = Clock::now();
            phase = Phase::Drip;
            heldSince = Clock::now();
            holdUntil = heldSince + hold;
            note(name + on);
            return true;
        }
        return true;
    };

    for (bool open = true; open && Clock::now() < born + LongestLife;) {
        pollfd fds[3] = {{link.wake[0], POLLIN, 0}, {link.client, POLLIN, 0}, {link.upstream, POLLIN, 0}};
        nfds_t count = phase == Phase::Forward && link.upstream >= 0 ? 3 : 2;
        Clock::time_point until = phase == Phase::Forward ? Clock::now() + std::chrono::seconds(1)
                                  : phase == Phase::Drip  ? std::min(nextDrip, holdUntil)
                                                          : holdUntil;
        auto wait = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
        poll(fds, count, int(wait < 0 ? 0 : wait + 1));
        if (fds[0].revents & POLLIN) {
            drain(link.wake[0]);
        }
        {
            // Also without a wake-up: a link that came after the proxy's end was asked for.
            std::lock_guard<std::mutex> guard(lock);
            if (link.resetWanted) {
                closeWithReset(link.client);
                break;
            }
            if (stopping) {
                closeWithFin(link.client);
                break;
            }
        }
        if (phase != Phase::Forward && Clock::now() >= holdUntil) {
            note(name + "held " + heldFor() + " without the driver giving up: reset");
            closeWithReset(link.client);
            break;
        }
        if (phase == Phase::Drip && Clock::now() >= nextDrip) {
            if (!sendAll(link.client, drip.data() + dripped, 1)) {
                note(name + "the driver went away after " + std::to_string(dripped) + " dripped bytes");
                closeWithFin(link.client);
                break;
            }
            nextDrip += DripEvery;
            if (++dripped == drip.size()) {
                note(name + "the whole reply dripped in " + heldFor());
                phase = Phase::Forward;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            unsigned char buffer[65536];
            ssize_t n = recv(link.client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                std::string how = n == 0 ? "closed" : std::string("failed: ") + std::strerror(errno);
                note(name + "the driver " + how + (phase == Phase::Forward ? "" : " after " + heldFor() + " held"));
                if (phase != Phase::Forward) {
                    std::lock_guard<std::mutex> guard(lock);
                    driverLeft.push_back(std::chrono::duration<double>(Clock::now() - heldSince).count());
                }
                closeWithFin(link.client);
                break;
            }
            if (phase != Phase::Forward) {
                note(name + std::to_string(n) + " bytes from the driver dropped while held");
                continue;
            }
            for (ssize_t i = 0; i < n;) {
                if (bodyLeft > 0) {
                    std::uint64_t take = std::min<std::uint64_t>(bodyLeft, std::uint64_t(n - i));
                    bodyLeft -= take;
                    i += ssize_t(take);
                    continue;
                }
                head[headHave++] = buffer[i++];
                if (headHave == 8) {
                    std::uint32_t length = bigEndian(head);
                    waiting.push_back(int(bigEndian(head + 4)));
                    note(name + "request mode " + std::to_string(waiting.back()) + ", " + std::to_string(length) +
                         " bytes");
                    bodyLeft = length > 8 ? length - 8 : 0;
                    headHave = 0;
                }
            }
            if (!sendAll(link.upstream, buffer, std::size_t(n))) {
                note(name + "the engine took no more: " + std::strerror(errno));
                closeWithFin(link.client);
                break;
            }
        }
        if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            unsigned char buffer[65536];
            ssize_t n = recv(link.upstream, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                note(name + "the engine closed its end");
                closeWithFin(link.client);
                break;
            }
            reply.insert(reply.end(), buffer, buffer + n);
            while (open && phase == Phase::Forward && reply.size() >= 4) {
                std::uint32_t length = bigEndian(reply.data());
                if (length < 8 || length > LargestFrame) {
                    note(name + "a reply length word of " + std::to_string(length) + ": passed on as it is");
                    open = sendAll(link.client, reply.data(), reply.size());
                    reply.clear();
                    break;
                }
                if (reply.size() < length) {
                    break;
                }
                std::vector<unsigned char> frame(reply.begin(), reply.begin() + length);
                reply.erase(reply.begin(), reply.begin() + length);
                int mode = -1;
                if (!waiting.empty()) {
                    mode = waiting.front();
                    waiting.pop_front();
                }
                bool strikes = false;
                Fault what = Fault::Close;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (armed && !struck && mode != AtAccept &&
                        std::find(faultModes.begin(), faultModes.end(), mode) != faultModes.end() &&
                        ++seen == faultNth) {
                        struck = strikes = true;
                        what = fault;
                    }
                }
                if (!strikes) {
                    note(name + "reply mode " + std::to_string(bigEndian(frame.data() + 4)) + " to mode " +
                         std::to_string(mode) + ", " + std::to_string(frame.size()) + " bytes");
                }
                open = strikes ? strike(what, mode, frame) : sendAll(link.client, frame.data(), frame.size());
            }
        }
    }
    closeWithFin(link.upstream);
    if (link.client >= 0) {
        closeWithFin(link.client);
    }
    std::lock_guard<std::mutex> guard(lock);
    link.done = true;
    changed.notify_all();
}
