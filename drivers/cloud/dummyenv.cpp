#include "dummyenv.h"

#include "sforceconnection.h"

ZU_IDENT("dummyenv.cpp", "1.1", "2027-01-18");

DummyEnv::~DummyEnv() = default;

int DummyEnv::createConnection(BaseConnection** out, int skipInitialize) {
    *out = nullptr;
    // A failed allocation has already run the out-of-memory handler.
    auto* connection = new SforceConnection(this);
    if (!connection) {
        return -1;
    }
    if (!skipInitialize && connection->initialize()) {
        delete connection;
        return -1;
    }
    *out = connection;
    return 0;
}
