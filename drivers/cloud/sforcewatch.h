// The watchdog of in-process requests. A request to the engine in the process is one Java
// call that no socket wait bounds: when such a request outlives its deadline, the watchdog's
// thread asks the connection to interrupt it.
#pragma once

#include "zusock.h"

#include <cstdint>

class SforceConnection;

namespace SforceWatchdog {
// A ticket for the request connection is about to make; 0 when none could be had (the request
// then runs without its limit).
std::uint64_t arm(SforceConnection* connection, ZuDeadline deadline);
// Once this returns, the ticket's interruption has run or never will. 0 is allowed.
void disarm(std::uint64_t ticket);
} // namespace SforceWatchdog
