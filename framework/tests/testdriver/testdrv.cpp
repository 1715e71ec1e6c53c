// The scripted test driver: the framework with hooks that do what a script tells them, so
// that the tests reach the exports exactly as a Driver Manager does.
#include "testconn.h"

#include "basedispatch.h"

namespace {
BaseEnv* createEnvironment() { return new TestDriverEnv; }
} // namespace

extern const BaseDriverDescriptor baseDriverDescriptor{&createEnvironment, true, "01.00.0001 (T0001)",
                                                       u"01.00.0001 (T0001)", "Brightwell test drivers"};
