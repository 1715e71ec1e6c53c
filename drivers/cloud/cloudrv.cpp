// The cloud driver library: what the framework's exports make and the version texts.
#include "dummyenv.h"
#include "sforceconnection.h"

#include "basedispatch.h"

ZU_IDENT("cloudrv.cpp", "1.1", "2027-01-18");

namespace {
BaseEnv* createEnvironment() { return new DummyEnv; }
} // namespace

// Calls are repeated once after a failover re-established the connection.
extern const BaseDriverDescriptor baseDriverDescriptor{&createEnvironment, true, SforceVersionText, SforceVersionTextW,
                                                       "Brightwell Software"};
