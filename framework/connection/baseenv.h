// The object behind an environment handle: its diagnostics, its ODBC version, the connection
// handles made on it, and the factory of the driver's connections. Each driver derives its
// environment class and passes its driver number, its entry in the process-wide lock table.
#pragma once

#include "baseerr.h"
#include "zulist.h"
#include "zulock.h"

#include <cstdint>

class BaseConnection;

class BaseEnv : public ZuObject {
public:
    static constexpr std::uint32_t LockTableSize = 39;

    explicit BaseEnv(std::uint32_t driverNumber);
    ~BaseEnv() override;

    // False when the environment could not get its share of the process-wide state (the lock
    // table); such an environment is destroyed at once and its allocation fails with HY001.
    bool constructed() const { return tableHeld; }

    virtual std::int16_t getEnvAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                    std::int32_t* stringLength);
    virtual std::int16_t setEnvAttr(std::int32_t attribute, void* value, std::int32_t stringLength);
    // Hook run right after construction; non-zero fails the allocation.
    virtual int initialize();
    // Hook: the driver's connection object bound to this environment, through out; 0, or -1
    // with null after posting. Unless skipInitialize is set the connection's own
    // initialisation runs and a failure of it destroys the object.
    virtual int createConnection(BaseConnection** out, int skipInitialize) = 0;

    // The bracket of an environment call: the list emptied and made the thread's current one.
    int enterFunction(std::uint16_t apiId);
    std::int16_t leaveFunction(std::int16_t result);

    // SQLEndTran on the environment: every connection of every connection handle, each under
    // its own call lock, continuing after a failure.
    virtual std::int16_t endTran(std::int16_t completion);

    void addConnection(ZuNode* connectionHandle);
    void removeConnection(ZuNode* connectionHandle);

    // Held by every call on the environment (its entries take it before their bracket, so that
    // an exception unwinding out of one gives it back), by changes of its list of connection handles
    // and of each handle's list of connections, and by readers of its diagnostics: an
    // application may allocate and free connections on several threads at once.
    ZuCriticalSection lock;

    // The lock of driver number n while any environment exists; null otherwise.
    static ZuCriticalSection* tableLock(std::uint32_t n);
    static std::uint32_t environmentCount();

    BaseErrorList errorList;
    std::uint16_t connectionCount = 0;
    std::uint32_t driverNumber;
    ZuList connections;
    // 1 when the application asked for ODBC 2 behaviour.
    std::uint32_t odbc2 = 0;

private:
    bool tableHeld = false;
};
