// A handle's diagnostics: the framework's records and lists over the foundation's, the
// posting functions, the message text with its vendor and driver prefix, and the workers of
// SQLGetDiagRecW and SQLGetDiagFieldW.
//
// A message is "[Brightwell][ODBC <driver> driver]" (the driver name is the owning
// connection's message 20112, else 20101), then "[<server>]" for records that carry a native
// error, then the record's text. Lists without an owning connection (environment, connection
// handle before connect) show their prefix name in place of the driver, or nothing.
#pragma once

#include "zudialog.h"
#include "zuerror.h"
#include "zusqlstate.h"

#include <cstdint>

class BaseConnection;

// API ids the diagnostics look at when an ODBC 2 application reads 07009.
namespace BaseApi {
constexpr std::uint16_t BindCol = 4;
constexpr std::uint16_t ColAttribute = 6;
constexpr std::uint16_t Fetch = 13;
constexpr std::uint16_t GetData = 43;
constexpr std::uint16_t DescribeParam = 58;
constexpr std::uint16_t BindParameter = 72;
constexpr std::uint16_t AllocHandle = 1001;
constexpr std::uint16_t GetEnvAttr = 1012;
constexpr std::uint16_t SetEnvAttr = 1019;
constexpr std::uint16_t FetchScroll = 1021;
} // namespace BaseApi

// Message numbers of the framework and of every driver.
namespace BaseMessage {
constexpr std::uint16_t DiagnosticsCaption = 6066;
constexpr std::uint16_t DriverNameFallback = 20101;
constexpr std::uint16_t DriverName = 20112;
constexpr std::uint16_t OutOfMemory = 30190;
} // namespace BaseMessage

// Driver messages: their texts come from the owning connection, not the resource library.
constexpr bool isDriverMessage(std::uint16_t number) {
    return (number >= 1200 && number <= 1499) || (number >= 3800 && number <= 4099);
}

class BaseError : public ZuError {
public:
    enum : std::uint32_t {
        // The text is reported as it is, without any prefix.
        CompleteText = 1u << 4,
        // No "[server]" part in the prefix.
        NoServerPart = 1u << 5,
    };
    using ZuError::ZuError;
};

class BaseErrorList : public ZuErrorList {
public:
    // Lists are built with keep-all set: a handle's diagnostics never drop a record.
    explicit BaseErrorList(BaseConnection* owningConnection = nullptr);
    ~BaseErrorList() override;

    // What every handle's leave bracket does with its list: a success that posted only
    // warnings becomes SQL_SUCCESS_WITH_INFO, and so does one that did its work although an
    // allocation failed on the way (a warning it owed, say): the HY001 record is read then.
    // Then the list stops being current and is sorted.
    std::int16_t withInfo(std::int16_t result) const {
        return result == 0 && (hasOnlyWarnings() || oomPending) ? std::int16_t(1) : result;
    }
    void endCall() {
        popCurrent();
        sortRecords();
    }

    ZuError* outOfMemoryError() override;
    ZuError* nullError() override;
    ZuError* newError(std::uint16_t messageNumber, const char16_t* text, bool warning, std::uint16_t sqlStateIndex,
                      std::int32_t nativeError) override;
    ZuError* newErrorInMode(std::uint16_t messageNumber, const char* text, ZuCharSetMode mode, bool warning,
                            std::uint16_t sqlStateIndex, std::int32_t nativeError) override;
    using ZuErrorList::newError;

    // The connection whose driver supplies names and texts; null for lists of other handles.
    BaseConnection* connection() const;
    void setConnection(BaseConnection* owningConnection);

    // Record n, 1-based; a pending out-of-memory condition is record 1.
    BaseError* getRecord(std::int32_t n);
    std::uint32_t recordCount() const { return count + (oomPending ? 1u : 0u); }

    // The full message of a record into buffer (capacity units, NUL included). length gets
    // the full length in units, truncated whether the text was cut. A capacity of 0 writes
    // nothing and only measures.
    void formatMessage(BaseError* record, char16_t* buffer, std::int32_t capacity, std::int32_t* length,
                       bool* truncated);

    // The effective SQLSTATE of a record as the application sees it (before ODBC 2 mapping).
    void sqlStateOf(BaseError* record, char16_t out[6]);

    std::int16_t getDiagRec(std::int16_t recordNumber, char16_t* sqlState, std::int32_t* nativeError, char16_t* message,
                            std::int16_t capacity, std::int16_t* textLength);
    std::int16_t getDiagField(std::int16_t recordNumber, std::int16_t fieldId, void* buffer, std::int16_t bufferLength,
                              std::int16_t* stringLength);

    // Rewrites an SQLSTATE in place into its ODBC 2 form; 07009 depends on the current API id.
    void mapSqlStateToOdbc2W(char16_t* state) const;
    void mapSqlStateToOdbc2(char* state) const;

    void setDynamicFunction(int statementKind, int objectKind, bool positioned, bool call);
    void clearDynamicFunction();
    void clearDiagnostics();

    // Every message of the list, one per line, in a new buffer (zuFree it); empties the
    // list. Null after the out-of-memory handler.
    char16_t* formatAllMessages();
    // Shows the list in a task-modal warning box and empties it.
    void showMessageBox(ZuHwnd owner);

    // The handle's call word: set to 1 on entry, with the API id of the current call.
    std::uint16_t entered = 0;
    std::uint16_t apiId = 0;

    // The diagnostic header.
    const char16_t* dynamicFunction = u"";
    std::int32_t dynamicFunctionCode = 0;
    std::int64_t cursorRowCount = 0;
    std::int64_t rowCount = 0;
    // When set, each new record takes its row (the value + 1) and column from these.
    const std::int32_t* currentRow = nullptr;
    const std::int16_t* currentColumn = nullptr;
    const char16_t* prefixName = nullptr;

private:
    BaseError* applyPosition(BaseError* record);
    // The driver name part of messages and connection names: 20112, else 20101.
    void driverName(char16_t* buffer);
};

// Posting into the calling thread's current list. Each returns the record (the list's null
// record when it cannot be made) for the caller to add parameters to. A message number of 0
// takes the standard text of the SQLSTATE.
ZuError* postErrorMessage(ZuSqlStateIndex state, std::uint16_t messageNumber);
ZuError* postWarningMessage(ZuSqlStateIndex state, std::uint16_t messageNumber);
ZuError* postErrorMessageTo(ZuErrorList* list, ZuSqlStateIndex state, std::uint16_t messageNumber);
ZuError* postSqlStateError(ZuSqlStateIndex state);
ZuError* postSqlStateWarning(ZuSqlStateIndex state);
ZuError* postErrorText(ZuSqlStateIndex state, std::int32_t nativeError, const char16_t* text);
ZuError* postWarningText(ZuSqlStateIndex state, std::int32_t nativeError, const char16_t* text);
// A record with the message's text, made by the list but not added to it.
ZuError* makeErrorFromMessage(ZuErrorList* list, ZuSqlStateIndex state, std::uint16_t messageNumber, bool warning);

// The vendor prefix in UTF-16 (buffer of at least BaseVendorPrefixUnits units).
constexpr std::size_t BaseVendorPrefixUnits = 32;
void getVendorPrefix(char16_t* buffer);

// Shows the calling thread's current list in a message box owned by the window.
void showThreadErrors(ZuHwnd owner);
