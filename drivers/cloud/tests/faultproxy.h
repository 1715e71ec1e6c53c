// A TCP proxy on loopback between the driver and the stand-in engine's server that spoils one
// reply on purpose: the link closes, resets, stalls, breaks off inside a frame, carries
// garbage, promises more than it sends or trickles. It reads the request frames that pass to
// know which request a reply answers (the driver sends one request and waits for its reply),
// and it runs on threads of the test process, all joined when it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FaultProxy {
public:
    enum class Fault {
        Close, // FIN, instead of the reply
        Reset, // RST, instead of the reply
        Stall, // nothing more is forwarded; the link stays open
        PartThenClose, // the first part of the reply, then FIN
        PartThenStall, // the first part of the reply, then nothing
        Garbage, // random bytes in place of the reply, their length word too, then nothing
        HugeLength, // a length word of 0x3FFFFF00 and the rest of the reply, then nothing
        Drip, // the reply one byte every 200 ms
    };
    // The "mode" of a fault that strikes a link as it is accepted, before any request: Close
    // and Reset end the link at once, any other fault holds it without an engine behind it.
    static constexpr int AtAccept = 0;

    // Listens on a free port of 127.0.0.1 and forwards to 127.0.0.1:enginePort. With no
    // engine (port 0) every link is taken and never answered. A link held by a fault (or
    // without an engine) is reset after holdLimit, so that a driver without a time-out of
    // its own fails in time rather than hanging its test.
    explicit FaultProxy(int enginePort, std::chrono::milliseconds holdLimit = std::chrono::seconds(8));
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // 0 when it could not listen.
    int port() const { return listenPort; }

    // The fault strikes once: at the next accept, or on the reply to the nth request of one
    // of the modes counted from now, on whichever link it passes.
    void arm(Fault fault, std::vector<int> modes, int nth = 1);
    // Whether the armed fault has struck.
    bool fired() const;
    // Resets every open link (and closes its engine side), returning once all are closed.
    void resetAll();
    // How many links it took, and for each held link the driver closed, how long it was held
    // till then: a time-out of the driver ends its link, the proxy's hold limit does not.
    int linksTaken() const;
    std::vector<double> heldUntilDriverLeft() const;
    // What happened, one line an event, for a failure's message.
    std::string journal() const;

private:
    struct Link;
    void acceptLoop();
    void serve(Link& link);
    void note(const std::string& line);
    void reapFinished();

    int engine = 0;
    std::chrono::milliseconds hold;
    int listener = -1;
    int listenPort = 0;
    int wake[2] = {-1, -1};
    std::thread acceptor;

    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::list<std::unique_ptr<Link>> links;
    int nextLink = 1;
    // The armed fault.
    bool armed = false;
    bool struck = false;
    Fault fault = Fault::Close;
    std::vector<int> faultModes;
    int faultNth = 1;
    int seen = 0;
    std::vector<double> driverLeft;
    std::vector<std::string> events;
    std::chrono::steady_clock::time_point born = std::chrono::steady_clock::now();
};

// The name of a fault, for case names and messages.
const char* faultName(FaultProxy::Fault fault);
