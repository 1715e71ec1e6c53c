// The cloud driver's implementation descriptors: the IRD whose records the engine's result
// description fills, and the IPD and current-of-cursor descriptors whose records keep the
// values of their parameter until the request that carries them is written.
#pragma once

#include "basedsc.h"
#include "sforcestatement.h"

class SforceIRDRecord : public BaseIRDRecord {
public:
    using BaseIRDRecord::BaseIRDRecord;
    ~SforceIRDRecord() override;
    int copyFrom(const BaseRecord& source) override;
};

class SforceIPDRecord : public BaseIPDRecord {
public:
    using BaseIPDRecord::BaseIPDRecord;
    ~SforceIPDRecord() override;
    int copyFrom(const BaseRecord& source) override;
    void* driverValueArea() override { return &values; }

    SforceParamValues values;
};

class SforceCofCRecord : public BaseCofCRecord {
public:
    using BaseCofCRecord::BaseCofCRecord;
    ~SforceCofCRecord() override;
    int copyFrom(const BaseRecord& source) override;
    void* driverValueArea() override { return &values; }

    SforceParamValues values;
};

class SforceIRD : public BaseIRD {
public:
    explicit SforceIRD(BaseStatement* statement);
    ~SforceIRD() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;

    SforceIRDRecord record0;
};

class SforceIPD : public BaseIPD {
public:
    explicit SforceIPD(BaseStatement* statement);
    ~SforceIPD() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;

    SforceIPDRecord record0;
};

class SforceCofC : public BaseCofC {
public:
    explicit SforceCofC(BaseStatement* statement);
    ~SforceCofC() override;
    int newRecord(std::uint32_t number, BaseRecord** out) override;
};
