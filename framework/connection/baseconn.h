// The driver's connection object, as far as the handle diagnostics and the environment see
// it: the owner of a statement's or connection's error list, which supplies the driver's own
// message texts, its server and data source names and the driver flag word. The connection
// proper (connect, options, attributes, threading, failover) grows on this class.
#pragma once

#include "baseerr.h"
#include "zulist.h"
#include "zustring.h"

#include <cstdint>

class BaseEnv;

class BaseConnection : public ZuNode {
public:
    // Bits of the driver flag word that this layer reads.
    enum : std::uint32_t {
        // Message texts cut to the caller's buffer are not reported as cut.
        NoTruncationReport = 1u << 25,
    };

    explicit BaseConnection(BaseEnv* env) : environment(env) {}
    ~BaseConnection() override;

    // The driver's text of one of its own messages (1200-1499, 3800-4099, and its name
    // 20112 with the fallback 20101), at most ZuMessageBufferUnits units with the NUL.
    void getDriverMessage(std::uint16_t id, char16_t* buffer);

    // Hook: the driver's own message text in UTF-16. A driver that does not fill it
    // answers with a text that says so, never with silence.
    virtual void getDriverResourceStrW(std::uint16_t id, char16_t* buffer);

    BaseEnv* environment;
    // The data source name; "Default" is reported when it is empty.
    ZuStringW dataSourceName;
    // The server the connection is attached to; empty until connected.
    ZuStringW serverName;
    std::uint32_t driverFlags = 0;
};

// The object behind a connection handle. For now it holds the handle's diagnostics and its
// place in the environment's list; the driver connection is made when the application
// connects.
class BaseStubConnection : public ZuNode {
public:
    explicit BaseStubConnection(BaseEnv* env);
    ~BaseStubConnection() override;

    BaseEnv* environment;
    BaseErrorList errorList;
};
