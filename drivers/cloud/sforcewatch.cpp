#include "sforcewatch.h"

#include "sforceconnection.h"

#include "zuobject.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

ZU_IDENT("sforcewatch.cpp", "1.1", "2027-01-28");

namespace {

// One thread for the process, started with the first ticket and ended when the library goes.
// Interruptions run under the watchdog's lock, so that a disarmed ticket's connection is never
// touched after disarm returns; the lock order is watchdog, then the connection's flight lock.
class Watchdog {
public:
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable()) {
            worker.join();
        }
    }

    std::uint64_t arm(SforceConnection* connection, ZuDeadline deadline) {
        try {
            std::lock_guard<std::mutex> hold(lock);
            if (stopping) {
                return 0;
            }
            if (!worker.joinable()) {
                worker = std::thread([this] { run(); });
            }
            std::uint64_t ticket = ++lastTicket;
            entries.push_back({ticket, connection, deadline});
            wake.notify_all();
            return ticket;
        } catch (...) {
            return 0;
        }
    }

    void disarm(std::uint64_t ticket) {
        std::lock_guard<std::mutex> hold(lock);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].ticket == ticket) {
                entries[i] = entries.back();
                entries.pop_back();
                return;
            }
        }
    }

private:
    struct Entry {
        std::uint64_t ticket;
        SforceConnection* connection;
        ZuDeadline deadline;
    };

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            ZuDeadline next = ZuNoDeadline;
            ZuDeadline now = zuNow();
            for (std::size_t i = 0; i < entries.size();) {
                if (entries[i].deadline <= now) {
                    // Calls out into the engine under the watchdog's lock.
                    entries[i].connection->interruptRequest(nullptr, SforceConnection::Interruption::TimeOut);
                    entries[i] = entries.back();
                    entries.pop_back();
                    continue;
                }
                if (entries[i].deadline < next) {
                    next = entries[i].deadline;
                }
                ++i;
            }
            if (next == ZuNoDeadline) {
                wake.wait(hold);
            } else {
                wake.wait_for(hold, std::chrono::microseconds(next - now));
            }
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
    std::vector<Entry> entries;
    std::uint64_t lastTicket = 0;
    bool stopping = false;
};

Watchdog watchdog;

} // namespace

std::uint64_t SforceWatchdog::arm(SforceConnection* connection, ZuDeadline deadline) {
    return watchdog.arm(connection, deadline);
}

void SforceWatchdog::disarm(std::uint64_t ticket) {
    if (ticket) {
        watchdog.disarm(ticket);
    }
}
