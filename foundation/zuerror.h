// Diagnostic records, error lists and the per-thread state that routes postings.
//
// Every thread that calls into a library has a ZuThreadInfo whose slot 0 is its current
// error list. Entering an ODBC call installs the handle's own list there; a failing
// function posts a numbered message into it and returns its failure value; the caller then
// fills in the parameters, SQLSTATE and native code of the record it gets back. Leaving the
// call restores the previous list and sorts the records. Allocation failures never allocate
// a record: they flag the list, which later hands out one static "Out Of Memory" record.
#pragma once

#include "zuarray.h"
#include "zulist.h"
#include "zuparam.h"
#include "zusqlstate.h"
#include "zustring.h"

#include <atomic>
#include <cstdint>
#include <sys/types.h>

class ZuErrorList;

class ZuThreadInfo : public ZuObject {
public:
    static constexpr int SlotCount = 8;
    std::atomic<ZuThreadInfo*> next{nullptr};
    pid_t threadId = 0;
    void* slots[SlotCount] = {};
};

// The record of a thread, created when absent; null before attach or when it cannot be made.
ZuThreadInfo* findThreadInfo(pid_t threadId);
ZuThreadInfo* currentThreadInfo();
void* getThreadSlot(int n);
void** threadSlotAddress(int n);
void setThreadSlot(int n, void* value);

class ZuError : public ZuNode {
public:
    enum : std::uint32_t { Warning = 1u << 0, Static = 1u << 1, OutOfMemory = 1u << 2, ParamsIgnored = 1u << 3 };
    enum class StaticKind { OutOfMemory = 1, Null = 2 };
    // Parameters a record remembers as given (the text takes any number of them).
    static constexpr std::uint32_t MaxParams = 16;

    ZuError(std::uint16_t messageNumber, const char16_t* text, bool warning, std::uint16_t sqlStateIndex = 0,
            std::int32_t nativeError = 0);
    ZuError(std::uint16_t messageNumber, const char* text, ZuCharSetMode mode, bool warning,
            std::uint16_t sqlStateIndex = 0, std::int32_t nativeError = 0);
    ZuError(std::uint16_t messageNumber, const char* text, UConverter* converter, bool warning,
            std::uint16_t sqlStateIndex = 0, std::int32_t nativeError = 0);
    ZuError(std::uint16_t messageNumber, const char* text, std::uint32_t codePage, bool warning,
            std::uint16_t sqlStateIndex = 0, std::int32_t nativeError = 0);
    ZuError(std::uint16_t messageNumber, bool warning, std::uint16_t sqlStateIndex = 0, std::int32_t nativeError = 0)
        : ZuError(messageNumber, static_cast<const char16_t*>(nullptr), warning, sqlStateIndex, nativeError) {}
    explicit ZuError(StaticKind kind);
    ~ZuError() override;

    // The order in which a handle's diagnostics are reported.
    int compare(const ZuObject* other) const override;

    // Each value goes into the next numbered placeholder of the text. The record is
    // returned for chaining; when the substitution runs out of memory, the current list's
    // null record, on which further calls do nothing.
    ZuError* addParam(const char16_t* text);
    ZuError* addParamN(const char16_t* text, std::uint32_t n);
    ZuError* addSubStringParam(const ZuSubStringW& text) { return addParamN(text.data, text.length); }
    // Converted by textMode; text that is not valid UTF-8 is read in the ANSI code page.
    ZuError* addParamA(const char* text);
    ZuError* addConvertedParam(const ZuSubString& text);
    ZuError* addNumberParam(std::uint32_t value);
    ZuError* addSignedParam(std::int32_t value);
    // Copies a five-character SQLSTATE with the index of the resource string that holds it.
    ZuError* setSqlState(ZuSqlStateIndex index);
    // A state that comes as text from a peer (a server's own SQLSTATE); it has no index.
    ZuError* setSqlStateText(const char* state);
    // Plain text after the message. An appended message brings placeholders of its own,
    // so the numbering starts again at 1.
    ZuError* appendText(const char16_t* text);
    ZuError* appendTextA(const char* text);
    void demoteToWarning();

    // The message as NUL-terminated UTF-16; "Out Of Memory" for the out-of-memory record.
    const char16_t* getText() const;
    // The message in textMode; null after the out-of-memory handler when the copy cannot
    // be made.
    const char* getTextA();
    // The effective SQLSTATE: the text, else the index's state, else HY001 / HY000.
    void effectiveSqlState(char16_t out[6]) const;

    bool isWarning() const { return flags & Warning; }
    bool isStatic() const { return flags & Static; }
    bool textFailed() const { return text.failed(); }
    std::uint32_t paramCount() const { return params; }
    const char16_t* param(std::uint32_t i) const { return i < params ? paramTexts[i] : nullptr; }
    // The parameters and the placeholder numbering of another record, for a copy whose
    // text is already substituted.
    void copyParamsFrom(const ZuError& other);

    ZuErrorList* owner = nullptr;
    std::int32_t nativeError = 0;
    std::uint16_t messageNumber = 0;
    std::uint16_t sqlStateIndex = 0;
    ZuParamStringW text;
    ZuCharSetMode textMode = ZuCharSetUtf8;
    char16_t sqlState[6] = {};
    std::int32_t rowNumber = -1;
    std::int32_t columnNumber = -1;
    std::uint32_t flags = 0;

private:
    bool frozen() const { return flags & (Static | ParamsIgnored); }
    ZuError* substituted(int rc, const char16_t* value, std::uint32_t n);
    ZuError* addNarrow(const char* value, std::uint32_t n, ZuCharSetMode mode);
    int remember(const char16_t* value, std::uint32_t n);

    std::uint32_t params = 0;
    char16_t* paramTexts[MaxParams] = {};
};

class ZuErrorList : public ZuSortedArray {
public:
    explicit ZuErrorList(ZuObject* owner = nullptr, bool keepAll = true);
    ~ZuErrorList() override;

    virtual ZuError* outOfMemoryError();
    virtual ZuError* nullError();
    // A new record, not yet added; null when it cannot be allocated.
    virtual ZuError* newError(std::uint16_t messageNumber, const char16_t* text, bool warning,
                              std::uint16_t sqlStateIndex, std::int32_t nativeError);
    virtual ZuError* newErrorConverted(std::uint16_t messageNumber, const char* text, UConverter* converter,
                                       bool warning, std::uint16_t sqlStateIndex, std::int32_t nativeError);
    virtual ZuError* newErrorInCodePage(std::uint16_t messageNumber, const char* text, std::uint32_t codePage,
                                        bool warning, std::uint16_t sqlStateIndex, std::int32_t nativeError);
    virtual ZuError* newErrorInMode(std::uint16_t messageNumber, const char* text, ZuCharSetMode mode, bool warning,
                                    std::uint16_t sqlStateIndex, std::int32_t nativeError);
    ZuError* newError(std::uint16_t messageNumber, bool warning, std::uint16_t sqlStateIndex,
                      std::int32_t nativeError) {
        return newError(messageNumber, static_cast<const char16_t*>(nullptr), warning, sqlStateIndex, nativeError);
    }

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
    void demoteAllToWarnings();
    void demoteFrom(std::uint32_t index);
    void moveLastTo(std::uint32_t index);
    void appendCopiesOf(ZuErrorList& source);
    // Puts the records in reporting order (done when a call leaves).
    int sortRecords();
    void clear();

    void pushCurrent();
    void pushCurrentOf(ZuThreadInfo* thread);
    // Restores the list that was current before pushCurrent.
    void popCurrent();

    std::uint32_t errorCount = 0;
    std::uint32_t warningCount = 0;
    ZuObject* owner;
    ZuErrorList* previousList = nullptr;
    void** installedSlot = nullptr;
    std::uint32_t cursor = 0;
    std::uint8_t keepAll;
    std::uint8_t oomPending = 0;

private:
    ZuError* detach(std::uint32_t index);
};

ZuErrorList* currentErrorList();
ZuErrorList* popCurrentErrorList();
ZuObject* currentErrorListOwner();
ZuError* currentError();
std::uint16_t currentErrorNumber();
void discardCurrentError();
ZuError* postMessageError(std::uint16_t messageNumber);
ZuError* postMessageWarning(std::uint16_t messageNumber);
void appendMessageToCurrentError(std::uint16_t messageNumber);
ZuError* appendMessageToErrorAt(std::uint16_t messageNumber, std::uint32_t index);
void appendTextToCurrentError(const char16_t* text);
void appendTextToCurrentErrorA(const char* text);
// The out-of-memory handler: allocates nothing, flags the current list once.
void recordOutOfMemory() noexcept;
// Whether the current list holds a flagged out-of-memory record: a caller of a function that
// cannot say it failed compares the answers before and after the call.
bool outOfMemoryPending() noexcept;

// Message texts: 512 UTF-16 units (NUL included). An empty text when the resource library
// has none. The resource library installs its loader; until then every text is empty.
constexpr std::size_t ZuMessageBufferUnits = 512;
using ZuMessageLoader = int (*)(std::uint16_t number, char16_t* buffer, std::size_t units);
void setMessageLoader(ZuMessageLoader loader);
ZuMessageLoader currentMessageLoader();
void loadMessageText(char16_t* buffer, std::uint16_t number);
// The five-character SQLSTATE held by resource string n; empty when unknown.
void sqlStateOfIndex(std::uint16_t index, char16_t out[6]);

// Thread records of the process: made at attach, freed at detach.
int createThreadInfoList();
void freeThreadInfoList();
