#include "baseconn.h"

#include "baseenv.h"
#include "zuerror.h"
#include "zunumber.h"

ZU_IDENT("baseconn.cpp", "1.1", "2027-01-04");

BaseConnection::~BaseConnection() = default;

void BaseConnection::getDriverMessage(std::uint16_t id, char16_t* buffer) {
    buffer[0] = 0;
    getDriverResourceStrW(id, buffer);
    buffer[ZuMessageBufferUnits - 1] = 0;
}

void BaseConnection::getDriverResourceStrW(std::uint16_t id, char16_t* buffer) {
    std::uint32_t n = uint32ToStrW(id, buffer);
    const char16_t tail[] = u" Driver failed to override getDriverResourceStr";
    copyBytes(buffer + n, tail, sizeof tail);
}

BaseStubConnection::BaseStubConnection(BaseEnv* env) : environment(env) { environment->addConnection(this); }

BaseStubConnection::~BaseStubConnection() { environment->removeConnection(this); }
