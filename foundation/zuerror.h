// Diagnostic records and the per-thread current error list.
//
// A failing function posts a numbered message into the calling thread's current list and
// returns its failure value; the caller fills in the parameters, SQLSTATE and native code
// on the record it gets back. Allocation failures never allocate a record: they flag the
// list, which later hands out one static "Out Of Memory" record.
#pragma once

#include "zuarray.h"
#include "zulist.h"

#include <cstdint>

class ZuErrorList;

class ZuError : public ZuNode {
public:
    enum : std::uint32_t { Warning = 1u << 0, Static = 1u << 1, OutOfMemory = 1u << 2, ParamsIgnored = 1u << 3 };
    enum class StaticKind { OutOfMemory = 1, Null = 2 };
    static constexpr std::uint32_t MaxParams = 16;

    ZuError(std::uint16_t messageNumber, bool warning, std::uint16_t sqlStateIndex = 0, std::int32_t nativeError = 0);
    explicit ZuError(StaticKind kind);
    ~ZuError() override;

    ZuError* addParam(const char16_t* text);
    ZuError* addParamN(const char16_t* text, std::uint32_t n);
    ZuError* addParamA(const char* text);
    ZuError* addNumberParam(std::uint32_t value);
    ZuError* addSignedParam(std::int32_t value);
    // Copies a five-character SQLSTATE with its index.
    ZuError* setSqlState(const char* state, std::uint16_t index);

    bool isWarning() const { return flags & Warning; }
    bool isStatic() const { return flags & Static; }
    std::uint32_t paramCount() const { return params; }
    const char16_t* param(std::uint32_t i) const { return i < params ? paramTexts[i] : nullptr; }

    ZuErrorList* owner = nullptr;
    std::int32_t nativeError = 0;
    std::uint16_t messageNumber = 0;
    std::uint16_t sqlStateIndex = 0;
    char16_t sqlState[6] = {};
    std::int32_t rowNumber = -1;
    std::int32_t columnNumber = -1;
    std::uint32_t flags = 0;

private:
    std::uint32_t params = 0;
    char16_t* paramTexts[MaxParams] = {};
};

class ZuErrorList : public ZuSortedArray {
public:
    explicit ZuErrorList(ZuObject* owner = nullptr, bool keepAll = true);
    ~ZuErrorList() override;

    virtual ZuError* outOfMemoryError();
    virtual ZuError* nullError();
    virtual ZuError* newError(std::uint16_t messageNumber, bool warning, std::uint16_t sqlStateIndex,
                              std::int32_t nativeError);

    int add(ZuError* record);
    ZuError* addToCurrent(ZuError* record);
    ZuError* removeFirst();
    ZuError* removeLast();
    ZuError* last();
    ZuError* first();
    ZuError* next();
    ZuError* at(std::uint32_t index);
    void deleteLast();
    int contentKind() const;
    bool hasErrors() const { return errorCount != 0; }
    bool hasOnlyWarnings() const { return warningCount > 0 && errorCount == 0; }
    void clear();

    void pushCurrent();
    void popCurrent();

    std::uint32_t errorCount = 0;
    std::uint32_t warningCount = 0;
    ZuObject* owner;
    ZuErrorList* previousList = nullptr;
    ZuErrorList** installedSlot = nullptr;
    std::uint32_t cursor = 0;
    std::uint8_t keepAll;
    std::uint8_t oomPending = 0;

private:
    ZuError* detach(std::uint32_t index);
};

ZuErrorList* currentErrorList();
ZuErrorList* popCurrentErrorList();
ZuError* currentError();
ZuError* postMessageError(std::uint16_t messageNumber);
ZuError* postMessageWarning(std::uint16_t messageNumber);
// The out-of-memory handler: allocates nothing, flags the current list once.
void recordOutOfMemory() noexcept;
