// The cloud driver's environment: the framework's environment whose connections are
// SforceConnection objects.
#pragma once

#include "baseenv.h"

class DummyEnv : public BaseEnv {
public:
    // The driver's entry in the process-wide lock table.
    static constexpr std::uint32_t DriverNumber = 34;

    DummyEnv() : BaseEnv(DriverNumber) {}
    ~DummyEnv() override;

    int createConnection(BaseConnection** out, int skipInitialize) override;
};
