#include "baseconn.h"

#include "basestmt.h"
#include "basestr.h"
#include "zuerror.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <new>

ZU_IDENT("baseattr.cpp", "1.0", "2027-01-18");

namespace {

// Messages of the attribute code.
enum : std::uint16_t {
    MsgCommittedByAutocommit = 6048,
    MsgValueAboveMaximum = 6067,
};

constexpr std::uint32_t PoolStatisticsWords = 6;

std::uintptr_t numberOf(SQLPOINTER value) { return reinterpret_cast<std::uintptr_t>(value); }
SQLPOINTER pointerOf(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

bool isTextAttribute(std::int32_t attribute) {
    return attribute == SQL_ATTR_TRANSLATE_LIB || attribute == SQL_ATTR_CURRENT_CATALOG;
}

// A UTF-16 copy of a text attribute: the length counts bytes or is SQL_NTS. 0, or 1 after
// posting.
int copyAttributeText(SQLPOINTER value, std::int32_t length, char16_t** copy) {
    *copy = nullptr;
    if (length < 0 && length != SQL_NTS) {
        postSqlStateError(ZuSqlStateIndex::SHY090);
        return 1;
    }
    const auto* text = static_cast<const char16_t*>(value);
    std::size_t n = !text ? 0 : length == SQL_NTS ? strLenW(text) : std::size_t(length) / sizeof(char16_t);
    *copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (!*copy) {
        return 1;
    }
    if (n) {
        copyBytes(*copy, text, n * sizeof(char16_t));
    }
    (*copy)[n] = 0;
    return 0;
}

// The secret attribute's length in UTF-16 units, as the handle's store takes it.
std::int32_t secretUnits(std::int32_t length) {
    return length == SQL_NTS ? ZuMemoryBuffer::NullTerminated : length / std::int32_t(sizeof(char16_t));
}

void writeWord(void* value, std::uint32_t word) { copyBytes(value, &word, sizeof word); }

// The records posted from index on become warnings: a remembered attribute that cannot be
// set again does not make the call that replays it fail.
void demoteSince(std::uint32_t index) {
    ZuErrorList* list = currentErrorList();
    for (std::uint32_t i = index; list && i < list->count; ++i) {
        list->at(i)->demoteToWarning();
    }
}

std::uint32_t recordCount() {
    ZuErrorList* list = currentErrorList();
    return list ? list->count : 0;
}

std::uintptr_t infoNumber(BaseConnection& connection, std::uint16_t infoType, int* failed) {
    std::uintptr_t value = 0;
    std::uint32_t kind = 0;
    int allocated = 0;
    *failed = connection.lookupInfo(infoType, &value, &kind, &allocated);
    if (allocated) {
        zuFree(reinterpret_cast<void*>(value));
        value = 0;
    }
    return value;
}

// Loads the translation library the name gives (an empty name unloads it) and keeps the
// name for SQLGetConnectAttr. 0, or 1 after posting.
int loadTranslation(BaseConnection& c, const char16_t* name) {
    char16_t* kept = nullptr;
    if (name && name[0]) {
        std::size_t n = strLenW(name);
        kept = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
        if (!kept) {
            c.loadTranslationLibrary(nullptr);
            zuFree(c.translationLibrary);
            c.translationLibrary = nullptr;
            return 1;
        }
        copyBytes(kept, name, (n + 1) * sizeof(char16_t));
    }
    int failed = c.loadTranslationLibrary(kept);
    zuFree(c.translationLibrary);
    c.translationLibrary = failed ? nullptr : kept;
    if (failed) {
        zuFree(kept);
    }
    return failed;
}

} // namespace

// ---------------------------------------------------------------- before a connection exists

std::int16_t BaseStubConnection::bufferConnectAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length) {
    enterFunction(BaseConnection::ApiSetConnectAttr);
    switch (attribute) {
    case SQL_ATTR_ANSI_APP:
        // Kept for the connection to come; the error keeps the Driver Manager on the wide
        // entry points.
        ansiApplication = numberOf(value) == SQL_AA_TRUE ? 1 : 0;
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return leaveFunction(SQL_ERROR);
    case BaseConnection::SecretAttribute:
        return leaveFunction(
            setAttributeSecret(static_cast<const char16_t*>(value), secretUnits(length)) ? SQL_ERROR : SQL_SUCCESS);
    case BaseConnection::PoolResetAttribute:
        // No pool manager exists before the first pooled connect: a reset is kept for then.
        if (numberOf(value) != 1) {
            return leaveFunction(SQL_SUCCESS);
        }
        break;
    default:
        break;
    }
    char16_t* copy = nullptr;
    if (isTextAttribute(attribute) && copyAttributeText(value, length, &copy)) {
        return leaveFunction(SQL_ERROR);
    }
    if (recordBufferedAttr(attribute, copy ? copy : value, length, copy != nullptr)) {
        return leaveFunction(SQL_ERROR);
    }
    return leaveFunction(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLSetConnectAttrW

std::int16_t BaseConnection::setConnectAttr(std::int32_t attribute, void* value, std::int32_t length) {
    BaseConnectionCall call(*this, ApiSetConnectAttr);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    const bool open = (flagsA & Connected) != 0;
    auto storeSecret = [&]() -> std::int16_t {
        if (!handle) {
            postSqlStateError(ZuSqlStateIndex::SHY000);
            return SQL_ERROR;
        }
        return handle->setAttributeSecret(static_cast<const char16_t*>(value), secretUnits(length)) ? SQL_ERROR
                                                                                                    : SQL_SUCCESS;
    };
    if (open) {
        // Calls out to the driver under the handle lock.
        if (!canApplyConnectAttr(1, attribute)) {
            postSqlStateError(ZuSqlStateIndex::SHY011);
            return call.finish(SQL_ERROR);
        }
        if (attribute == SecretAttribute) {
            // A connection the pool handed out belongs to the credentials it was opened with.
            if (poolSlot >= 0) {
                postSqlStateError(ZuSqlStateIndex::SHY000);
                return call.finish(SQL_ERROR);
            }
            return call.finish(storeSecret());
        }
    } else {
        if (attribute == SQL_ATTR_TRANSLATE_LIB || attribute == SQL_ATTR_TRANSLATE_OPTION) {
            postSqlStateError(ZuSqlStateIndex::SHY011);
            return call.finish(SQL_ERROR);
        }
        if (attribute == SecretAttribute) {
            if (!(flagsA & ReauthenticationEnabled)) {
                postSqlStateError(ZuSqlStateIndex::SHY000);
                return call.finish(SQL_ERROR);
            }
            return call.finish(storeSecret());
        }
    }
    if (attribute == SQL_ATTR_ANSI_APP) {
        bool ansi = numberOf(value) == SQL_AA_TRUE;
        flagsA = ansi ? (flagsA | AnsiApplication) : (flagsA & ~std::uint32_t(AnsiApplication));
        if (!(driverFlags & KeepAnsiByte)) {
            ansiApplication = ansi ? 1 : 0;
        }
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return call.finish(SQL_ERROR);
    }
    char16_t* copy = nullptr;
    if (isTextAttribute(attribute) && copyAttributeText(value, length, &copy)) {
        return call.finish(SQL_ERROR);
    }
    SQLPOINTER kept = copy ? copy : value;
    if (open && applyConnectAttr(attribute, kept, length)) {
        zuFree(copy);
        return call.finish(SQL_ERROR);
    }
    if (!recordConnectAttrEvent(attribute, kept, length, copy != nullptr)) {
        return call.finish(SQL_ERROR);
    }
    return call.finish(SQL_SUCCESS);
}

int BaseConnection::applyConnectAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length) {
    const std::uintptr_t v = numberOf(value);
    int failed = 0;
    if (attribute == SQL_ATTR_AUTOCOMMIT) {
        if (v == autocommit) {
            return 0;
        }
        std::uintptr_t capable = infoNumber(*this, SQL_TXN_CAPABLE, &failed);
        if (failed) {
            return 1;
        }
        if (capable == SQL_TC_NONE) {
            ZuError* refusal = postSqlStateError(ZuSqlStateIndex::SHYC00);
            if (const char* reason = noTransactionsReason()) {
                refusal->appendTextA(reason);
            }
            return 1;
        }
        // Switching autocommit on ends the transaction that is open: it is committed.
        if (v == SQL_AUTOCOMMIT_ON && (flagsA & LocalTransactionOpen)) {
            // Calls out to the driver under the handle lock.
            if (endTransaction(SQL_COMMIT)) {
                return 1;
            }
            flagsA &= ~std::uint32_t(LocalTransactionOpen);
            postWarningMessage(ZuSqlStateIndex::S01000, MsgCommittedByAutocommit);
        }
    } else if (attribute == SQL_ATTR_TXN_ISOLATION) {
        std::uintptr_t options = infoNumber(*this, SQL_TXN_ISOLATION_OPTION, &failed);
        if (failed) {
            return 1;
        }
        if ((v & options) == 0) {
            postSqlStateError(ZuSqlStateIndex::SHYC00);
            return 1;
        }
        if ((flagsA & LocalTransactionOpen) || (distributedState == EnlistedDtc && dtcTransaction)) {
            postSqlStateError(ZuSqlStateIndex::SHY011);
            return 1;
        }
    }
    // Calls out to the driver under the handle lock.
    return setDriverConnectAttr(attribute, value, length);
}

// ---------------------------------------------------------------- SQLGetConnectAttrW

std::int16_t BaseConnection::getConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                            std::int32_t* outLength) {
    BaseConnectionCall call(*this, ApiGetConnectAttr);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (!(flagsA & Connected)) {
        return call.finish(SQL_NO_DATA);
    }
    // Without a buffer the answer goes to a scratch one: only its length is wanted.
    std::unique_ptr<unsigned char[]> scratch;
    void* target = value;
    std::int32_t room = bufferLength;
    if (!target) {
        room = (bufferLength < 1 ? 512 : bufferLength) * 2;
        scratch.reset(new (std::nothrow) unsigned char[std::size_t(room)]());
        if (!scratch) {
            recordOutOfMemory();
            return call.finish(SQL_ERROR);
        }
        target = scratch.get();
    }
    if (attribute == PoolStatisticsAttribute) {
        // Six words, and never more than the caller's buffer holds.
        if (room < std::int32_t(PoolStatisticsWords * sizeof(std::uint32_t))) {
            postSqlStateError(ZuSqlStateIndex::SHY090);
            return call.finish(SQL_ERROR);
        }
        std::uint32_t words[PoolStatisticsWords] = {1, 0, 0, 0, 0, 0};
        if (poolNumber >= 0) {
            words[4] = maxPoolSize;
            words[5] = minPoolSize;
        }
        copyBytes(target, words, sizeof words);
        if (outLength) {
            *outLength = std::int32_t(sizeof words);
        }
        return call.finish(SQL_SUCCESS);
    }
    if (attribute == SQL_ATTR_CURRENT_CATALOG && (driverFlags & CatalogIsDatabase)) {
        int failed = 0;
        std::uintptr_t name = 0;
        std::uint32_t kind = 0;
        int allocated = 0;
        failed = lookupInfo(SQL_DATABASE_NAME, &name, &kind, &allocated);
        if (allocated) {
            zuFree(reinterpret_cast<void*>(name));
        }
        if (failed) {
            return call.finish(SQL_ERROR);
        }
        if (!value) {
            if (outLength) {
                *outLength = 0;
            }
            return call.finish(SQL_SUCCESS);
        }
    }
    // Calls out to the driver under the handle lock.
    int failed = getDriverConnectAttr(attribute, target, bufferLength, outLength);
    return call.finish(failed ? SQL_ERROR : SQL_SUCCESS);
}

int BaseConnection::getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                         std::int32_t* outLength) {
    auto word = [&](std::uint32_t n) {
        if (value) {
            writeWord(value, n);
        }
        return 0;
    };
    auto unsupported = [] {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    };
    switch (attribute) {
    case SQL_QUERY_TIMEOUT:
        return (capabilitiesC & QueryTimeoutAtConnection) ? word(statementDefaults.queryTimeout) : unsupported();
    case SQL_ATTR_ACCESS_MODE:
        return word(accessMode);
    case SQL_ATTR_AUTOCOMMIT:
        return word(autocommit);
    case SQL_ATTR_LOGIN_TIMEOUT:
        return (capabilitiesC & LoginTimeoutSupported) ? word(loginTimeout) : unsupported();
    case SQL_ATTR_TRANSLATE_LIB: {
        if (translationLibrary && translationLibrary[0]) {
            // A file name never takes more than 260 characters.
            std::size_t n = strLenW(translationLibrary);
            BaseOutString out(value, SQLINTEGER(bufferLength), reinterpret_cast<SQLINTEGER*>(outLength), nullptr);
            out.setData(translationLibrary, (n < 260 ? n : 260) * sizeof(char16_t), true, 2);
            return 0;
        }
        if (outLength) {
            *outLength = 0;
        }
        if (bufferLength < 1) {
            postSqlStateWarning(ZuSqlStateIndex::S01004);
        } else if (value) {
            zeroBytes(value, bufferLength == 1 ? 1 : sizeof(char16_t));
        }
        return 0;
    }
    case SQL_ATTR_TRANSLATE_OPTION:
        return word(translationOption);
    case SQL_ATTR_TXN_ISOLATION:
        return word(isolationLevel);
    case SQL_ATTR_QUIET_MODE:
        if (value) {
            copyBytes(value, &quietModeWindow, sizeof quietModeWindow);
        }
        return 0;
    case SQL_ATTR_PACKET_SIZE:
        return word(packetSize);
    case SQL_ATTR_CONNECTION_TIMEOUT:
        return (capabilitiesC & ConnectionTimeoutSupported) ? word(statementDefaults.connectionTimeout) : unsupported();
    case ModifySqlAttribute:
        return word((flagsA & ModifySql) ? 1 : 0);
    case WideEncodingAttribute:
        if (!(capabilitiesC & EncodingAttributes)) {
            return unsupported();
        }
        return word(wideTextMode == HookTextUtf16 ? 1 : wideTextMode == HookTextUtf8 ? 2 : 0);
    case SelectorAttribute:
        return (capabilitiesC & EncodingAttributes) ? word(selector) : unsupported();
    case SQL_ATTR_ENLIST_IN_DTC: {
        if (!(capabilitiesB & (DtcThroughDriver | XaThroughFramework))) {
            return unsupported();
        }
        void* transaction = nullptr;
        if ((capabilitiesB & SerialiseWhileEnlisted) && distributedState == EnlistedDtc) {
            transaction = dtcTransaction;
        }
        if (value) {
            copyBytes(value, &transaction, sizeof transaction);
        }
        return 0;
    }
    case SQL_ATTR_ENLIST_IN_XA:
        if (!(capabilitiesB & XaThroughFramework)) {
            return unsupported();
        }
        return word(distributedState == EnlistedXa ? 1 : 0);
    case ConnectionDeadAttribute:
        return word(SQL_CD_FALSE);
    default:
        return unsupported();
    }
}

// ---------------------------------------------------------------- the framework's storage

int BaseConnection::getStmtAttrDefault(std::int32_t attribute, std::uint32_t* limit) {
    std::uint32_t none = 0;
    std::uint32_t& out = limit ? *limit : none;
    out = 0;
    const bool anyScrolling = keysetCursorCapabilities || dynamicCursorCapabilities || staticCursorCapabilities;
    switch (attribute) {
    case SQL_MAX_ROWS:
        out = maxRows;
        return 1;
    case SQL_MAX_LENGTH:
        out = maxLength;
        return 1;
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
        out = maxRowsetSize;
        return 1;
    case SQL_ATTR_PARAMSET_SIZE:
        out = maxParamsetSize;
        return 1;
    case SQL_QUERY_TIMEOUT:
        out = maxQueryTimeout;
        return (capabilitiesC & QueryTimeoutAtConnection) ? 1 : 0;
    case SQL_ASYNC_ENABLE:
        return (capabilitiesC & AsyncAtConnection) ? ((capabilitiesC & AsyncEnabled) ? 1 : 0) : 0;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return (flagsA & CursorSensitivityAtConnection) ? 1 : 0;
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_USE_BOOKMARKS:
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return anyScrolling ? 1 : 0;
    case SQL_SIMULATE_CURSOR:
        return (flagsA & SimulateCursorA) && (flagsA & SimulateCursorB) ? 0 : 1;
    default:
        break;
    }
    if (attribute == 2 || (attribute >= 5 && attribute <= 8) || attribute == 11 ||
        (attribute >= 17 && attribute <= 21) || (attribute >= 23 && attribute <= 26) ||
        (attribute >= 10010 && attribute <= 10014)) {
        return 1;
    }
    return 0;
}

std::uint32_t BaseConnection::getCursorTypeSupport(std::uint32_t cursorType) const {
    switch (cursorType) {
    case SQL_CURSOR_FORWARD_ONLY:
        return forwardOnlyCursorCapabilities;
    case SQL_CURSOR_KEYSET_DRIVEN:
        return keysetCursorCapabilities;
    case SQL_CURSOR_DYNAMIC:
        return dynamicCursorCapabilities;
    case SQL_CURSOR_STATIC:
        return staticCursorCapabilities;
    default:
        return 0;
    }
}

namespace {
// Where a statement attribute set on the connection is kept; null for none.
std::uintptr_t* otherDefaultOf(std::uintptr_t (&defaults)[18], std::int32_t attribute) {
    if (attribute >= 0 && attribute <= 16) {
        return &defaults[attribute];
    }
    return attribute == SQL_ATTR_METADATA_ID ? &defaults[17] : nullptr;
}
} // namespace

std::uintptr_t BaseConnection::statementDefault(std::int32_t attribute) const {
    switch (attribute) {
    case SQL_QUERY_TIMEOUT:
        return statementDefaults.queryTimeout;
    case SQL_CURSOR_TYPE:
        return statementDefaults.cursorType;
    case SQL_CONCURRENCY:
        return statementDefaults.concurrency;
    default: {
        auto& defaults = const_cast<std::uintptr_t(&)[18]>(statementAttrDefaults);
        std::uintptr_t* slot = otherDefaultOf(defaults, attribute);
        return slot ? *slot : 0;
    }
    }
}

int BaseConnection::setDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t length) {
    std::uintptr_t v = numberOf(value);
    auto unsupported = [] {
        postSqlStateError(ZuSqlStateIndex::SHYC00);
        return 1;
    };
    // Statement attributes set on the connection, as ODBC 2 applications do.
    if (attribute == SQL_BIND_TYPE || (attribute >= 17 && attribute <= 27) || attribute == 10010 ||
        attribute == 10011) {
        postSqlStateError(ZuSqlStateIndex::SHY092);
        return 1;
    }
    if (attribute == SQL_QUERY_TIMEOUT && queryTimeoutHandling == 1) {
        return 0;
    }
    if ((attribute >= 0 && attribute <= 16) || attribute == SQL_ATTR_METADATA_ID) {
        std::uint32_t limit = 0;
        if (!getStmtAttrDefault(attribute, &limit)) {
            return unsupported();
        }
        if (limit && v > limit) {
            v = limit;
            postWarningMessage(ZuSqlStateIndex::S01S02, MsgValueAboveMaximum);
        }
        int failed = 0;
        if (attribute == SQL_CONCURRENCY) {
            std::uintptr_t supported = infoNumber(*this, SQL_SCROLL_CONCURRENCY, &failed);
            if (failed) {
                return 1;
            }
            auto offered = [&](std::uintptr_t c) {
                return c >= SQL_CONCUR_READ_ONLY && c <= SQL_CONCUR_VALUES && (supported & (1u << (c - 1)));
            };
            if (!offered(v)) {
                // From the strongest guarantee to none: lock, row versions, values, read-only.
                const std::uintptr_t ladder[] = {SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES,
                                                 SQL_CONCUR_READ_ONLY};
                std::size_t at = 0;
                while (at < 4 && ladder[at] != v) {
                    ++at;
                }
                std::uintptr_t chosen = SQL_CONCUR_READ_ONLY;
                for (std::size_t i = at < 4 ? at + 1 : 0; i < 4; ++i) {
                    if (offered(ladder[i])) {
                        chosen = ladder[i];
                        break;
                    }
                }
                v = chosen;
                postSqlStateWarning(ZuSqlStateIndex::S01S02);
            }
        } else if (attribute == SQL_CURSOR_TYPE) {
            std::uintptr_t options = infoNumber(*this, SQL_SCROLL_OPTIONS, &failed);
            if (failed) {
                return 1;
            }
            auto offered = [&](std::uintptr_t t) {
                switch (t) {
                case SQL_CURSOR_FORWARD_ONLY:
                    return true;
                case SQL_CURSOR_KEYSET_DRIVEN:
                    return (options & SQL_SO_KEYSET_DRIVEN) != 0;
                case SQL_CURSOR_DYNAMIC:
                    return (options & (SQL_SO_DYNAMIC | SQL_SO_MIXED)) != 0;
                case SQL_CURSOR_STATIC:
                    return (options & SQL_SO_STATIC) != 0;
                default:
                    return false;
                }
            };
            if (!offered(v)) {
                std::uintptr_t chosen = SQL_CURSOR_FORWARD_ONLY;
                if (v == SQL_CURSOR_STATIC) {
                    if (offered(SQL_CURSOR_KEYSET_DRIVEN) && (flagsD & StaticToKeyset)) {
                        chosen = SQL_CURSOR_KEYSET_DRIVEN;
                    }
                } else {
                    const std::uintptr_t ladder[] = {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC,
                                                     SQL_CURSOR_FORWARD_ONLY};
                    std::size_t at = 0;
                    while (at < 4 && ladder[at] != v) {
                        ++at;
                    }
                    for (std::size_t i = at < 4 ? at + 1 : 0; i < 4; ++i) {
                        if (offered(ladder[i])) {
                            chosen = ladder[i];
                            break;
                        }
                    }
                }
                v = chosen;
                postSqlStateWarning(ZuSqlStateIndex::S01S02);
            }
        } else if (attribute == SQL_USE_BOOKMARKS) {
            if (v > SQL_UB_VARIABLE) {
                v = statementDefault(SQL_USE_BOOKMARKS);
                postSqlStateWarning(ZuSqlStateIndex::S01S02);
            } else if (v != SQL_UB_OFF &&
                       !(getCursorTypeSupport(statementDefaults.cursorType) & ((1u << 6) | (1u << 22)))) {
                v = SQL_UB_OFF;
                postSqlStateWarning(ZuSqlStateIndex::S01S02);
            }
        }
        switch (attribute) {
        case SQL_QUERY_TIMEOUT:
            statementDefaults.queryTimeout = std::uint32_t(v);
            break;
        case SQL_CURSOR_TYPE:
            statementDefaults.cursorType = std::uint32_t(v);
            break;
        case SQL_CONCURRENCY:
            statementDefaults.concurrency = std::uint32_t(v);
            break;
        default:
            *otherDefaultOf(statementAttrDefaults, attribute) = v;
            break;
        }
        if (ZuNode* node = statements.head()) {
            do {
                auto* statement = static_cast<BaseStatement*>(node);
                node = node->next;
                SQLRETURN rc = statement->setStmtAttr(attribute, pointerOf(v), length);
                if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
                    return 1;
                }
            } while (node != statements.head());
        }
        return 0;
    }

    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        accessMode = std::uint16_t(v);
        return 0;
    case SQL_ATTR_AUTOCOMMIT:
        autocommit = std::uint16_t(v);
        return 0;
    case SQL_ATTR_TXN_ISOLATION:
        isolationLevel = std::uint16_t(v);
        return 0;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        if (!(capabilitiesC & ConnectionTimeoutSupported)) {
            return unsupported();
        }
        statementDefaults.connectionTimeout = std::uint16_t(v);
        return 0;
    case SQL_ATTR_LOGIN_TIMEOUT:
        if (!(capabilitiesC & LoginTimeoutSupported)) {
            return unsupported();
        }
        if (!loginTimeoutLocked) {
            loginTimeout = std::uint32_t(v);
        }
        return 0;
    case SQL_ATTR_TRANSLATE_LIB:
        return loadTranslation(*this, static_cast<const char16_t*>(value));
    case SQL_ATTR_TRANSLATE_OPTION:
        translationOption = std::uint32_t(v);
        return 0;
    case SQL_ATTR_QUIET_MODE:
        quietModeWindow = value;
        flagsA = value ? (flagsA & ~std::uint32_t(QuietModeOff)) : (flagsA | QuietModeOff);
        return 0;
    case SQL_ATTR_PACKET_SIZE:
        packetSize = std::uint32_t(v);
        return 0;
    case ModifySqlAttribute:
        flagsA = v ? (flagsA | ModifySql) : (flagsA & ~std::uint32_t(ModifySql));
        return 0;
    case WideEncodingAttribute:
        if (!(capabilitiesC & EncodingAttributes)) {
            return unsupported();
        }
        wideTextMode = v == 1 ? HookTextUtf16 : v == 2 ? HookTextUtf8 : HookTextAnsi;
        utf16CodePage = v == 1 ? 1014 : v == 2 ? 106 : codePage;
        constant2 = v == 1 ? 2 : 1;
        return 0;
    case SelectorAttribute:
        if (!(capabilitiesC & EncodingAttributes)) {
            return unsupported();
        }
        selector = v > 4 ? 1 : std::uint32_t(v);
        return 0;
    case PoolResetAttribute:
    case SecretAttribute:
        // Pools are kept by the pool manager; the secret lives on the handle.
        return 0;
    case PoolStatisticsAttribute:
        postSqlStateError(ZuSqlStateIndex::SHY011);
        return 1;
    case SQL_ATTR_ENLIST_IN_DTC:
        if (capabilitiesB & DtcThroughDriver) {
            // Calls out to the driver under the handle lock.
            if (distributedState == EnlistedDtc && enlistInDtc(nullptr)) {
                return 1;
            }
            return enlistInDtc(value);
        }
        // The framework's own enlistment is not part of this build.
        return unsupported();
    case SQL_ATTR_ENLIST_IN_XA: {
        if (!(capabilitiesB & XaThroughFramework)) {
            return unsupported();
        }
        const bool serialised = (capabilitiesB & SerialiseWhileEnlisted) && !ownLock.noLock;
        if (distributedState == EnlistedXa) {
            // Calls out to the driver under the handle lock.
            if (unenlistFromXa()) {
                return 1;
            }
            // The entry took this lock because the connection was enlisted.
            if (serialised) {
                ownLock.leave();
            }
            distributedState = NotEnlisted;
        }
        if (!v) {
            return 0;
        }
        if (enlistInXa()) {
            return 1;
        }
        if (serialised) {
            ownLock.enter();
        }
        distributedState = EnlistedXa;
        return 0;
    }
    default:
        return unsupported();
    }
}

int BaseConnection::canApplyConnectAttr(int connected, std::int32_t attribute) {
    switch (attribute) {
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_PACKET_SIZE:
        return connected ? 0 : 1;
    case WideEncodingAttribute:
    case SelectorAttribute:
        return 1;
    default:
        return connected ? 1 : 0;
    }
}

// ---------------------------------------------------------------- replay

int BaseConnection::replayBufferedAttrs() {
    if (!handle) {
        return 0;
    }
    const int connected = (flagsA & Connected) ? 1 : 0;
    ZuArray& records = handle->bufferedAttrs;
    for (std::uint32_t i = 0; i < records.count;) {
        auto* record = static_cast<BaseBufferedAttr*>(records.at(i));
        if (!canApplyConnectAttr(connected, record->attribute)) {
            ++i;
            continue;
        }
        std::uint32_t before = recordCount();
        if (applyConnectAttr(record->attribute, record->value, record->length)) {
            demoteSince(before);
            postSqlStateWarning(ZuSqlStateIndex::SIM006);
            delete records.detachAt(i);
            continue;
        }
        ++i;
    }
    return 0;
}

int BaseConnection::replayBufferedEvents() {
    replayBufferedAttrs();
    const int connected = (flagsA & Connected) ? 1 : 0;
    ZuDNode* node = bufferedEvents.head();
    for (std::uint32_t n = bufferedEvents.count; n > 0; --n) {
        auto* event = static_cast<BaseBufferedEvent*>(node);
        node = node->next;
        if (event->kind != BaseBufferedEvent::ConnectAttribute || !canApplyConnectAttr(connected, event->attribute)) {
            continue;
        }
        ZuError* warning = postSqlStateWarning(ZuSqlStateIndex::SIM006);
        std::uint32_t before = recordCount();
        if (applyConnectAttr(event->attribute, event->value, event->length)) {
            demoteSince(before);
            bufferedEvents.remove(event);
            delete event;
            continue;
        }
        ZuErrorList* list = currentErrorList();
        if (list && list->last() == warning) {
            list->deleteLast();
        }
    }
    return 0;
}
