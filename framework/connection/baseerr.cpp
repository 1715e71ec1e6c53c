#include "baseerr.h"

#include "zuresour.h"

#include "baseconn.h"
#include "baseenv.h"
#include "zulock.h"
#include "zunumber.h"
#include "zustate.h"

#include <atomic>
#include <new>

ZU_IDENT("baseerr.cpp", "1.1", "2027-01-04");

namespace {

// Kept as 8-bit text in a writable field; the UTF-16 copy is made once, on first use.
char vendorPrefixNarrow[BaseVendorPrefixUnits] = "[Brightwell][ODBC ";
char16_t vendorPrefixWide[BaseVendorPrefixUnits];
std::atomic<bool> vendorPrefixReady{false};

// The framework's two shared records: built once, never destroyed (another thread may still
// report one while the process exits).
struct StaticRecords {
    BaseError outOfMemory{ZuError::StaticKind::OutOfMemory};
    BaseError null{ZuError::StaticKind::Null};
};
alignas(StaticRecords) unsigned char staticStorage[sizeof(StaticRecords)];
StaticRecords& staticRecords() {
    static StaticRecords* built = new (staticStorage) StaticRecords;
    return *built;
}

constexpr std::int16_t Success = 0;
constexpr std::int16_t SuccessWithInfo = 1;
constexpr std::int16_t Error = -1;
constexpr std::int16_t NoData = 100;

// Diagnostic field identifiers.
constexpr std::int16_t DiagCursorRowCount = -1249;
constexpr std::int16_t DiagRowNumber = -1248;
constexpr std::int16_t DiagColumnNumber = -1247;
constexpr std::int16_t DiagNumber = 2;
constexpr std::int16_t DiagRowCount = 3;
constexpr std::int16_t DiagSqlState = 4;
constexpr std::int16_t DiagNative = 5;
constexpr std::int16_t DiagMessageText = 6;
constexpr std::int16_t DiagDynamicFunction = 7;
constexpr std::int16_t DiagClassOrigin = 8;
constexpr std::int16_t DiagSubclassOrigin = 9;
constexpr std::int16_t DiagConnectionName = 10;
constexpr std::int16_t DiagServerName = 11;
constexpr std::int16_t DiagDynamicFunctionCode = 12;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

std::size_t appendTo(char16_t* out, std::size_t at, const char16_t* text) {
    for (; text && *text && at < ZuMessageBufferUnits - 1; ++text) {
        out[at++] = *text;
    }
    out[at] = 0;
    return at;
}

// How many of n units can be kept in room units without ending in half a surrogate pair.
std::size_t unitsThatFit(const char16_t* text, std::size_t n, std::size_t room) {
    if (n <= room) {
        return n;
    }
    return room > 0 && isHighSurrogate(text[room - 1]) ? room - 1 : room;
}

// A text field of SQLGetDiagFieldW: whole with its NUL when it fits, else cut and reported.
// SQLGetDiagField posts nothing about itself, so the return code is all that tells the
// caller its text came back short: a buffer too small for even the NUL (0 or 1 byte) still
// cuts a text that is not empty. An empty text loses nothing, whatever the room.
std::int16_t writeTextField(const char16_t* text, void* buffer, std::int16_t bufferLength, std::int16_t* stringLength) {
    if (bufferLength < 0) {
        return Error;
    }
    std::size_t n = strLenW(text);
    std::size_t capacity = std::size_t(bufferLength) / sizeof(char16_t);
    if (stringLength) {
        *stringLength = static_cast<std::int16_t>(n * sizeof(char16_t));
    }
    auto* out = static_cast<char16_t*>(buffer);
    if (!out) {
        return Success;
    }
    if (capacity > n) {
        copyBytes(out, text, (n + 1) * sizeof(char16_t));
        return Success;
    }
    if (capacity == 0) {
        return n ? SuccessWithInfo : Success;
    }
    std::size_t kept = unitsThatFit(text, n, capacity - 1);
    copyBytes(out, text, kept * sizeof(char16_t));
    out[kept] = 0;
    return SuccessWithInfo;
}

template <typename T> std::int16_t writeNumberField(T value, void* buffer, std::int16_t* stringLength) {
    if (buffer) {
        copyBytes(buffer, &value, sizeof value);
    }
    if (stringLength) {
        *stringLength = sizeof value;
    }
    return Success;
}

ZuError* addPlain(ZuErrorList* list, ZuError* record) {
    if (!record) {
        return list->nullError();
    }
    if (list->add(record)) {
        delete record;
        return list->nullError();
    }
    return record;
}

ZuError* post(ZuSqlStateIndex state, std::uint16_t number, bool warning) {
    ZuErrorList* list = currentErrorList();
    if (!list) {
        return &staticRecords().null;
    }
    return addPlain(list, makeErrorFromMessage(list, state, number, warning));
}

ZuError* postText(ZuSqlStateIndex state, std::int32_t native, const char16_t* text, bool warning) {
    ZuErrorList* list = currentErrorList();
    if (!list) {
        return &staticRecords().null;
    }
    return list->addToCurrent(list->newError(0, text, warning, zuIndex(state), native));
}

struct Odbc2Row {
    const char* from;
    const char* to;
};
// The first matching row applies; 07009 is decided by the current API id before the table.
constexpr Odbc2Row odbc2Rows[] = {
    {"01S07", "01004"}, {"42000", "37000"}, {"07002", "S1002"}, {"07005", "24000"},
    {"07008", "S1000"}, {"22007", "22008"}, {"22018", "22005"}, {"HY007", "S1010"},
    {"HY020", "S1011"}, {"HY018", "70100"}, {"HY024", "S1009"},
};

template <typename Unit> void mapToOdbc2(Unit* state, std::uint16_t apiId) {
    auto is = [state](const char* text) {
        for (int i = 0; i < 5; ++i) {
            if (state[i] != static_cast<Unit>(text[i])) {
                return false;
            }
        }
        return true;
    };
    auto write = [state](const char* text) {
        for (int i = 0; i < 5; ++i) {
            state[i] = static_cast<Unit>(text[i]);
        }
    };
    if (is("07009")) {
        if (apiId == BaseApi::BindParameter || apiId == BaseApi::DescribeParam) {
            write("S1093");
        } else if (apiId == BaseApi::BindCol || apiId == BaseApi::ColAttribute || apiId == BaseApi::Fetch ||
                   apiId == BaseApi::GetData || apiId == BaseApi::FetchScroll) {
            write("S1002");
        }
        return;
    }
    for (const Odbc2Row& row : odbc2Rows) {
        if (is(row.from)) {
            write(row.to);
            return;
        }
    }
    if (state[0] == Unit('H') && state[1] == Unit('Y')) {
        state[0] = Unit('S');
        state[1] = Unit('1');
    } else if (state[0] == Unit('4') && state[1] == Unit('2') && state[2] == Unit('S')) {
        state[0] = Unit('S');
        state[1] = Unit('0');
        state[2] = Unit('0');
    }
}

struct DynamicRow {
    int statementKind;
    int objectKind; // 0: any
    int positioned; // -1: any
    const char16_t* text;
    std::int32_t code;
};
constexpr DynamicRow dynamicRows[] = {
    {1, 1, -1, u"ALTER TABLE", 4},    {2, 1, -1, u"CREATE TABLE", 77}, {2, 2, -1, u"CREATE INDEX", -1},
    {2, 3, -1, u"CREATE VIEW", 84},   {3, 0, 0, u"DELETE WHERE", 19},  {3, 0, 1, u"DYNAMIC DELETE CURSOR", 38},
    {4, 1, -1, u"DROP TABLE", 32},    {4, 2, -1, u"DROP INDEX", -2},   {4, 3, -1, u"DROP VIEW", 36},
    {5, 0, -1, u"GRANT", 48},         {6, 0, -1, u"INSERT", 50},       {7, 0, -1, u"REVOKE", 59},
    {8, 0, -1, u"SELECT CURSOR", 85}, {9, 0, 0, u"UPDATE WHERE", 82},  {9, 0, 1, u"DYNAMIC UPDATE CURSOR", 81},
};

constexpr std::uint32_t MessageBoxLimit = 32767;
constexpr std::uint32_t FormatChunk = 32767;

} // namespace

// ---------------------------------------------------------------- the vendor prefix

void getVendorPrefix(char16_t* buffer) {
    if (!vendorPrefixReady.load(std::memory_order_acquire)) {
        ZuLock lock(zuVendorPrefixLock());
        if (!vendorPrefixReady.load(std::memory_order_relaxed)) {
            std::size_t i = 0;
            for (; i < BaseVendorPrefixUnits - 1 && vendorPrefixNarrow[i]; ++i) {
                vendorPrefixWide[i] = static_cast<unsigned char>(vendorPrefixNarrow[i]);
            }
            vendorPrefixWide[i] = 0;
            vendorPrefixReady.store(true, std::memory_order_release);
        }
    }
    copyBytes(buffer, vendorPrefixWide, sizeof vendorPrefixWide);
}

// ---------------------------------------------------------------- the list

BaseErrorList::BaseErrorList(BaseConnection* owningConnection) : ZuErrorList(owningConnection, true) {}

BaseErrorList::~BaseErrorList() = default;

BaseConnection* BaseErrorList::connection() const { return dynamic_cast<BaseConnection*>(owner); }

void BaseErrorList::setConnection(BaseConnection* owningConnection) { owner = owningConnection; }

ZuError* BaseErrorList::outOfMemoryError() { return &staticRecords().outOfMemory; }
ZuError* BaseErrorList::nullError() { return &staticRecords().null; }

BaseError* BaseErrorList::applyPosition(BaseError* record) {
    if (!record) {
        return nullptr;
    }
    if (currentRow) {
        record->rowNumber = *currentRow + 1;
    }
    if (currentColumn) {
        record->columnNumber = *currentColumn;
    }
    return record;
}

ZuError* BaseErrorList::newError(std::uint16_t number, const char16_t* text, bool warning, std::uint16_t stateIndex,
                                 std::int32_t native) {
    return applyPosition(new BaseError(number, text, warning, stateIndex, native));
}

ZuError* BaseErrorList::newErrorInMode(std::uint16_t number, const char* text, ZuCharSetMode mode, bool warning,
                                       std::uint16_t stateIndex, std::int32_t native) {
    return applyPosition(new BaseError(number, text, mode, warning, stateIndex, native));
}

BaseError* BaseErrorList::getRecord(std::int32_t n) {
    if (n < 1) {
        return nullptr;
    }
    if (oomPending) {
        if (n == 1) {
            return static_cast<BaseError*>(outOfMemoryError());
        }
        --n;
    }
    if (std::uint32_t(n) > count) {
        return nullptr;
    }
    return static_cast<BaseError*>(ZuArray::at(std::uint32_t(n) - 1));
}

void BaseErrorList::driverName(char16_t* buffer) {
    buffer[0] = 0;
    BaseConnection* owning = connection();
    if (!owning) {
        return;
    }
    // Without its resource library the driver goes by its file name.
    char file[ZuModulePathMax];
    if (messageLibraryMissing() && getModuleDirectory(zuOwnModule(), nullptr, file) == 0) {
        std::size_t i = 0;
        for (; file[i] && i + 1 < ZuMessageBufferUnits; ++i) {
            buffer[i] = static_cast<unsigned char>(file[i]);
        }
        buffer[i] = 0;
        return;
    }
    owning->getDriverMessage(BaseMessage::DriverName, buffer);
    if (!buffer[0]) {
        owning->getDriverMessage(BaseMessage::DriverNameFallback, buffer);
    }
}

void BaseErrorList::formatMessage(BaseError* record, char16_t* buffer, std::int32_t capacity, std::int32_t* length,
                                  bool* truncated) {
    const char16_t* text = record->getText();
    std::size_t textLength = strLenW(text);
    std::size_t room = capacity >= 1 ? std::size_t(capacity - 1) : 0;
    BaseConnection* owning = connection();
    bool reportCut = !(owning && (owning->driverFlags & BaseConnection::NoTruncationReport));
    if (truncated) {
        *truncated = false;
    }

    if (record->flags & BaseError::CompleteText) {
        // The text goes out as it is, but a cut is still a cut: the caller learns the full
        // length and that the buffer was too small.
        std::size_t kept = unitsThatFit(text, textLength, room);
        if (capacity >= 1) {
            copyBytes(buffer, text, kept * sizeof(char16_t));
            buffer[kept] = 0;
        }
        if (length) {
            *length = static_cast<std::int32_t>(textLength);
        }
        if (truncated && reportCut && textLength > room) {
            *truncated = true;
        }
        return;
    }
    if (textLength == 0) {
        if (capacity >= 1) {
            buffer[0] = 0;
        }
        if (length) {
            *length = 0;
        }
        return;
    }

    char16_t prefix[ZuMessageBufferUnits];
    getVendorPrefix(prefix);
    std::size_t p = strLenW(prefix);
    if (owning) {
        char16_t name[ZuMessageBufferUnits];
        driverName(name);
        p = appendTo(prefix, p, name);
        p = appendTo(prefix, p, u" driver");
    } else if (prefixName) {
        p = appendTo(prefix, p, prefixName);
    }
    p = appendTo(prefix, p, u"]");
    if (owning && record->nativeError != 0 && !(record->flags & BaseError::NoServerPart)) {
        p = appendTo(prefix, p, u"[");
        if (owning->serverName.length) {
            char16_t server[ZuMessageBufferUnits];
            std::size_t n = owning->serverName.length < ZuMessageBufferUnits - 1 ? owning->serverName.length
                                                                                 : ZuMessageBufferUnits - 1;
            copyBytes(server, owning->serverName.data, n * sizeof(char16_t));
            server[n] = 0;
            p = appendTo(prefix, p, server);
        } else {
            char16_t fallback[ZuMessageBufferUnits];
            owning->getDriverMessage(BaseMessage::DriverNameFallback, fallback);
            p = appendTo(prefix, p, fallback);
        }
        p = appendTo(prefix, p, u"]");
    }

    if (p + textLength > room && truncated && reportCut) {
        *truncated = true;
    }
    if (length) {
        *length = static_cast<std::int32_t>(p + textLength);
    }
    if (capacity < 1) {
        return;
    }
    std::size_t fromPrefix = unitsThatFit(prefix, p, room);
    copyBytes(buffer, prefix, fromPrefix * sizeof(char16_t));
    std::size_t written = fromPrefix;
    if (p < room) {
        std::size_t fromText = unitsThatFit(text, textLength, room - p);
        copyBytes(buffer + p, text, fromText * sizeof(char16_t));
        written = p + fromText;
    }
    buffer[written] = 0;
}

void BaseErrorList::sqlStateOf(BaseError* record, char16_t out[6]) {
    if (record->sqlState[0]) {
        copyBytes(out, record->sqlState, 6 * sizeof(char16_t));
        return;
    }
    std::uint16_t index = record->sqlStateIndex;
    if (index == 0) {
        index = (record->flags & ZuError::OutOfMemory) ? zuIndex(ZuSqlStateIndex::SHY001)
                                                       : zuIndex(ZuSqlStateIndex::SHY000);
    }
    sqlStateOfIndex(index, out);
}

std::int16_t BaseErrorList::getDiagRec(std::int16_t recordNumber, char16_t* sqlState, std::int32_t* nativeError,
                                       char16_t* message, std::int16_t capacity, std::int16_t* textLength) {
    if (recordNumber < 1 || capacity < 0) {
        return Error;
    }
    BaseError* record = getRecord(recordNumber);
    if (!record) {
        return NoData;
    }
    if (sqlState) {
        sqlStateOf(record, sqlState);
    }
    if (nativeError) {
        *nativeError = record->nativeError;
        if (*nativeError == 0 && record->sqlStateIndex == 0) {
            *nativeError = record->messageNumber;
        }
    }
    std::int32_t length = 0;
    bool truncated = false;
    std::int16_t rc = Success;
    if (message) {
        formatMessage(record, message, capacity, &length, &truncated);
        rc = truncated ? SuccessWithInfo : Success;
    } else {
        char16_t scratch[1];
        formatMessage(record, scratch, 1, &length, nullptr);
    }
    if (textLength) {
        *textLength = static_cast<std::int16_t>(length);
    }
    return rc;
}

std::int16_t BaseErrorList::getDiagField(std::int16_t recordNumber, std::int16_t fieldId, void* buffer,
                                         std::int16_t bufferLength, std::int16_t* stringLength) {
    if (recordNumber < 0) {
        return NoData;
    }
    if (recordNumber == 0) {
        switch (fieldId) {
        case DiagNumber:
            return writeNumberField(static_cast<std::int32_t>(recordCount()), buffer, stringLength);
        case DiagRowCount:
            return writeNumberField(rowCount, buffer, stringLength);
        case DiagCursorRowCount:
            return writeNumberField(cursorRowCount, buffer, stringLength);
        case DiagDynamicFunctionCode:
            return writeNumberField(dynamicFunctionCode, buffer, stringLength);
        case DiagDynamicFunction:
            return writeTextField(dynamicFunction ? dynamicFunction : u"", buffer, bufferLength, stringLength);
        default:
            return Error;
        }
    }
    switch (fieldId) {
    case DiagSqlState:
    case DiagNative:
    case DiagMessageText:
    case DiagClassOrigin:
    case DiagSubclassOrigin:
    case DiagConnectionName:
    case DiagServerName:
    case DiagRowNumber:
    case DiagColumnNumber:
        break;
    default:
        return Error;
    }
    BaseError* record = getRecord(recordNumber);
    if (!record) {
        return NoData;
    }
    BaseConnection* owning = connection();
    switch (fieldId) {
    case DiagSqlState: {
        char16_t state[6];
        sqlStateOf(record, state);
        return writeTextField(state, buffer, bufferLength, stringLength);
    }
    case DiagNative:
        return writeNumberField(record->nativeError, buffer, stringLength);
    case DiagMessageText: {
        if (bufferLength < 0) {
            return Error;
        }
        std::int32_t length = 0;
        bool truncated = false;
        std::int16_t rc = Success;
        if (buffer) {
            formatMessage(record, static_cast<char16_t*>(buffer), bufferLength / 2, &length, &truncated);
            rc = truncated ? SuccessWithInfo : Success;
        } else {
            char16_t scratch[1];
            formatMessage(record, scratch, 1, &length, nullptr);
        }
        if (stringLength) {
            *stringLength = static_cast<std::int16_t>(length * sizeof(char16_t));
        }
        return rc;
    }
    case DiagClassOrigin: {
        char16_t state[6];
        sqlStateOf(record, state);
        const char16_t* origin = u"ISO 9075";
        if (state[0] == u'I' && state[1] == u'M') {
            bool odbc2 = owning && owning->environment && owning->environment->odbc2;
            origin = odbc2 ? u"ODBC 2.0" : u"ODBC 3.0";
        }
        return writeTextField(origin, buffer, bufferLength, stringLength);
    }
    case DiagSubclassOrigin:
        return writeTextField(u"ISO 9075", buffer, bufferLength, stringLength);
    case DiagConnectionName: {
        char16_t name[ZuMessageBufferUnits];
        name[0] = 0;
        if (owning) {
            char16_t driver[ZuMessageBufferUnits];
            driverName(driver);
            std::size_t n = appendTo(name, 0, u"Korvane ODBC ");
            n = appendTo(name, n, driver);
            appendTo(name, n, u" driver");
        }
        return writeTextField(name, buffer, bufferLength, stringLength);
    }
    case DiagServerName: {
        ZuStringW name;
        if (owning) {
            if (owning->dataSourceName.length) {
                if (name.assign(owning->dataSourceName.data, owning->dataSourceName.length)) {
                    return Error;
                }
            } else if (name.assign(u"Default")) {
                return Error;
            }
        }
        return writeTextField(name.length ? name.data : u"", buffer, bufferLength, stringLength);
    }
    case DiagRowNumber:
        return writeNumberField(static_cast<std::int64_t>(record->rowNumber), buffer, stringLength);
    case DiagColumnNumber:
        return writeNumberField(static_cast<std::int32_t>(record->columnNumber), buffer, stringLength);
    default:
        return Error;
    }
}

void BaseErrorList::mapSqlStateToOdbc2W(char16_t* state) const { mapToOdbc2(state, apiId); }
void BaseErrorList::mapSqlStateToOdbc2(char* state) const { mapToOdbc2(state, apiId); }

void BaseErrorList::clearDynamicFunction() {
    dynamicFunction = u"";
    dynamicFunctionCode = 0;
}

void BaseErrorList::setDynamicFunction(int statementKind, int objectKind, bool positioned, bool call) {
    clearDynamicFunction();
    if (call) {
        dynamicFunction = u"CALL";
        dynamicFunctionCode = 7;
        return;
    }
    for (const DynamicRow& row : dynamicRows) {
        if (row.statementKind == statementKind && (row.objectKind == 0 || row.objectKind == objectKind) &&
            (row.positioned < 0 || row.positioned == int(positioned))) {
            dynamicFunction = row.text;
            dynamicFunctionCode = row.code;
            return;
        }
    }
}

void BaseErrorList::clearDiagnostics() { clear(); }

char16_t* BaseErrorList::formatAllMessages() {
    std::uint32_t records = recordCount();
    std::size_t sum = 0;
    for (std::uint32_t n = 1; n <= records; ++n) {
        BaseError* record = getRecord(std::int32_t(n));
        if (!record || record->textFailed()) {
            sum += 1024;
            continue;
        }
        std::int32_t length = 0;
        char16_t scratch[1];
        formatMessage(record, scratch, 1, &length, nullptr);
        sum += std::size_t(length) + 4;
    }
    std::size_t bytes = sum * 2 + 128;
    auto* text = static_cast<char16_t*>(zuMalloc(bytes));
    if (!text) {
        return nullptr;
    }
    std::size_t units = bytes / sizeof(char16_t);
    std::size_t used = 0;
    text[0] = 0;
    for (std::uint32_t n = 1; n <= records; ++n) {
        if (n > 1 && used + 1 < units) {
            text[used++] = u'\n';
            text[used] = 0;
        }
        BaseError* record = getRecord(std::int32_t(n));
        if (!record || record->textFailed()) {
            char16_t line[64];
            std::size_t k = appendTo(line, 0, u"Error getting message ");
            k += uint32ToStrW(n, line + k);
            line[k] = 0;
            std::size_t kept = k < units - used - 1 ? k : units - used - 1;
            copyBytes(text + used, line, kept * sizeof(char16_t));
            used += kept;
            text[used] = 0;
            continue;
        }
        std::size_t room = units - used;
        std::int32_t capacity = static_cast<std::int32_t>(room < FormatChunk ? room : FormatChunk);
        std::int32_t length = 0;
        bool truncated = false;
        formatMessage(record, text + used, capacity, &length, &truncated);
        if (std::size_t(length) >= std::size_t(capacity)) {
            used += strLenW(text + used);
            const char16_t more[] = u" ...";
            for (std::size_t i = 0; more[i] && used + 1 < units; ++i) {
                text[used++] = more[i];
            }
            text[used] = 0;
            break;
        }
        used += std::size_t(length);
    }
    clear();
    return text;
}

void BaseErrorList::showMessageBox(ZuHwnd ownerWindow) {
    char16_t caption[ZuMessageBufferUnits];
    loadMessageText(caption, BaseMessage::DiagnosticsCaption);
    char16_t* text = formatAllMessages();
    const char16_t* shown = text ? text : u"Out of memory";
    if (text && strLenW(text) > MessageBoxLimit) {
        // 32767 units and the NUL: the text cut short, then "...".
        std::size_t keep = MessageBoxLimit - 3;
        if (isHighSurrogate(text[keep - 1])) {
            text[keep - 1] = u'.';
        }
        text[keep] = text[keep + 1] = text[keep + 2] = u'.';
        text[MessageBoxLimit] = 0;
    }
    zuMessageBox(ownerWindow, shown, caption, ZU_MB_OK | ZU_MB_ICONWARNING | ZU_MB_TASKMODAL);
    zuFree(text);
}

void showThreadErrors(ZuHwnd ownerWindow) {
    // Only the framework's lists are current when a driver shows a thread's diagnostics.
    if (auto* list = dynamic_cast<BaseErrorList*>(currentErrorList())) {
        list->showMessageBox(ownerWindow);
    }
}

// ---------------------------------------------------------------- posting

ZuError* makeErrorFromMessage(ZuErrorList* list, ZuSqlStateIndex state, std::uint16_t number, bool warning) {
    char16_t text[ZuMessageBufferUnits];
    text[0] = 0;
    auto* baseList = dynamic_cast<BaseErrorList*>(list);
    BaseConnection* owning = baseList ? baseList->connection() : nullptr;
    if (number == 0) {
        loadMessageText(text, zuSqlStateTextMessage(state));
    } else if (isDriverMessage(number) && owning) {
        owning->getDriverMessage(number, text);
    } else {
        loadMessageText(text, number);
    }
    return list->newError(number, text, warning, zuIndex(state), 0);
}

ZuError* postErrorMessage(ZuSqlStateIndex state, std::uint16_t number) { return post(state, number, false); }
ZuError* postWarningMessage(ZuSqlStateIndex state, std::uint16_t number) { return post(state, number, true); }
ZuError* postSqlStateError(ZuSqlStateIndex state) { return post(state, 0, false); }
ZuError* postSqlStateWarning(ZuSqlStateIndex state) { return post(state, 0, true); }

ZuError* postErrorMessageTo(ZuErrorList* list, ZuSqlStateIndex state, std::uint16_t number) {
    if (!list) {
        return &staticRecords().null;
    }
    return addPlain(list, makeErrorFromMessage(list, state, number, false));
}

ZuError* postErrorText(ZuSqlStateIndex state, std::int32_t native, const char16_t* text) {
    return postText(state, native, text, false);
}
ZuError* postWarningText(ZuSqlStateIndex state, std::int32_t native, const char16_t* text) {
    return postText(state, native, text, true);
}
