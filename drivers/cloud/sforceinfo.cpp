// What the cloud connection answers of itself: its information table and the answers it
// computes, its connection-attribute hook, its local transactions and its escape clauses.
#include "sforceconnection.h"

#include "baseerr.h"
#include "baseesca.h"
#include "zuerror.h"
#include "zutext.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <iterator>

ZU_IDENT("sforceinfo.cpp", "1.0", "2027-01-20");

const char SforceVersionText[] = "07.16.0257 (B0411, U0270)";
const char16_t SforceVersionTextW[] = u"07.16.0257 (B0411, U0270)";

namespace {

std::uintptr_t text(const char16_t* value) { return reinterpret_cast<std::uintptr_t>(value); }

constexpr std::uint32_t Small = BaseInfoSmallInt;
constexpr std::uint32_t Mask = BaseInfoMask;
constexpr std::uint32_t Number = BaseInfoInteger;
constexpr std::uint32_t Text = BaseInfoText;
constexpr std::uint32_t Driver = BaseInfoAskDriver;

constexpr std::uint32_t ConvertNumbers = 0xA0717F;
constexpr std::uint32_t ConvertBinaries = 0xA46D1F;
constexpr std::uint32_t ConvertCharacters = 0x1E67F7F;
constexpr std::uint32_t ConvertLongCharacters = 0xE00301;

// Sorted by type: it is searched by halves. SQL_DATABASE_NAME is the driver's too: the database is the connection's.
const BaseInfoEntry infoEntries[] = {
    {SQL_MAX_CONCURRENT_ACTIVITIES, 1, Small},
    {SQL_DRIVER_VER, 0, Driver},
    {SQL_ODBC_API_CONFORMANCE, 1, Small},
    {SQL_SERVER_NAME, 0, Driver},
    {SQL_ODBC_SQL_CONFORMANCE, 1, Small},
    {SQL_DATABASE_NAME, 0, Driver},
    {SQL_DBMS_NAME, text(u"Salesforce"), Text},
    {SQL_DBMS_VER, 0, Driver},
    {SQL_ACCESSIBLE_TABLES, text(u"Y"), Text},
    {SQL_ACCESSIBLE_PROCEDURES, text(u"Y"), Text},
    {SQL_CONCAT_NULL_BEHAVIOR, 1, Small},
    {SQL_CURSOR_COMMIT_BEHAVIOR, 2, Small},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, 2, Small},
    {SQL_DATA_SOURCE_READ_ONLY, 0, Driver},
    {SQL_DEFAULT_TXN_ISOLATION, 0, Driver},
    {SQL_EXPRESSIONS_IN_ORDERBY, text(u"Y"), Text},
    {SQL_IDENTIFIER_QUOTE_CHAR, text(u"\""), Text},
    {SQL_MAX_COLUMN_NAME_LEN, 128, Small},
    {SQL_MAX_CURSOR_NAME_LEN, 128, Small},
    {SQL_MAX_SCHEMA_NAME_LEN, 128, Small},
    {SQL_MAX_PROCEDURE_NAME_LEN, 134, Small},
    {SQL_MAX_CATALOG_NAME_LEN, 0, Small},
    {SQL_MAX_TABLE_NAME_LEN, 128, Small},
    {SQL_MULT_RESULT_SETS, text(u"Y"), Text},
    {SQL_OUTER_JOINS, text(u"F"), Text},
    {SQL_CATALOG_TERM, text(u""), Text},
    {SQL_SCROLL_CONCURRENCY, 0xF, Mask},
    {SQL_SCROLL_OPTIONS, 0x11, Mask},
    {SQL_TXN_CAPABLE, 0, Driver},
    {SQL_CONVERT_FUNCTIONS, 0x3, Mask},
    {SQL_NUMERIC_FUNCTIONS, 0xFFFFFF, Mask},
    {SQL_STRING_FUNCTIONS, 0x4FFFFF, Mask},
    {SQL_SYSTEM_FUNCTIONS, 0x7, Mask},
    {SQL_TIMEDATE_FUNCTIONS, 0x119FFF, Mask},
    {SQL_CONVERT_BIGINT, ConvertNumbers, Mask},
    {SQL_CONVERT_BINARY, ConvertBinaries, Mask},
    {SQL_CONVERT_BIT, ConvertNumbers, Mask},
    {SQL_CONVERT_CHAR, ConvertCharacters, Mask},
    {SQL_CONVERT_DATE, 0, Mask},
    {SQL_CONVERT_DECIMAL, ConvertNumbers, Mask},
    {SQL_CONVERT_DOUBLE, 0, Mask},
    {SQL_CONVERT_FLOAT, ConvertNumbers, Mask},
    {SQL_CONVERT_INTEGER, ConvertNumbers, Mask},
    {SQL_CONVERT_LONGVARCHAR, ConvertLongCharacters, Mask},
    {SQL_CONVERT_NUMERIC, ConvertNumbers, Mask},
    {SQL_CONVERT_REAL, ConvertNumbers, Mask},
    {SQL_CONVERT_SMALLINT, ConvertNumbers, Mask},
    {SQL_CONVERT_TIME, 0, Mask},
    {SQL_CONVERT_TIMESTAMP, 0xA20101, Mask},
    {SQL_CONVERT_TINYINT, ConvertNumbers, Mask},
    {SQL_CONVERT_VARBINARY, ConvertBinaries, Mask},
    {SQL_CONVERT_VARCHAR, ConvertCharacters, Mask},
    {SQL_CONVERT_LONGVARBINARY, 0x40C00, Mask},
    {SQL_TXN_ISOLATION_OPTION, 0x1, Mask},
    {SQL_INTEGRITY, text(u"Y"), Text},
    {SQL_GETDATA_EXTENSIONS, 0xF, Mask},
    {SQL_BOOKMARK_PERSISTENCE, 0x52, Mask},
    {SQL_STATIC_SENSITIVITY, 0x5, Mask},
    {SQL_ALTER_TABLE, 0x9869, Mask},
    {SQL_COLUMN_ALIAS, text(u"Y"), Text},
    {SQL_KEYWORDS, text(u"FOO,BAR"), Text},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, text(u"N"), Text},
    {SQL_CATALOG_USAGE, 0, Mask},
    {SQL_QUOTED_IDENTIFIER_CASE, 0, Driver},
    {SQL_SPECIAL_CHARACTERS, text(u"#$"), Text},
    {SQL_MAX_COLUMNS_IN_INDEX, 16, Small},
    {SQL_MAX_COLUMNS_IN_SELECT, 4096, Small},
    {SQL_MAX_COLUMNS_IN_TABLE, 500, Small},
    {SQL_MAX_INDEX_SIZE, 0, Number},
    {SQL_MAX_ROW_SIZE, 8060, Number},
    {SQL_MAX_STATEMENT_LEN, 0, Number},
    {SQL_MAX_TABLES_IN_SELECT, 32, Small},
    {SQL_MAX_CHAR_LITERAL_LEN, 0, Number},
    {SQL_TIMEDATE_ADD_INTERVALS, 0x1FF, Mask},
    {SQL_TIMEDATE_DIFF_INTERVALS, 0x1FF, Mask},
    {SQL_MAX_BINARY_LITERAL_LEN, 524288, Number},
    {SQL_LIKE_ESCAPE_CLAUSE, text(u"Y"), Text},
    {SQL_CATALOG_LOCATION, 0, Small},
    {SQL_OJ_CAPABILITIES, 127, Mask},
    {SQL_BATCH_ROW_COUNT, 0x6, Mask},
    {SQL_BATCH_SUPPORT, 0x2, Mask},
    {SQL_CONVERT_WCHAR, ConvertCharacters, Mask},
    {SQL_CONVERT_WLONGVARCHAR, ConvertLongCharacters, Mask},
    {SQL_CONVERT_WVARCHAR, ConvertCharacters, Mask},
    {SQL_CREATE_SCHEMA, 0x3, Mask},
    {SQL_CREATE_TABLE, 0x1, Mask},
    {SQL_DROP_TABLE, 0x7, Mask},
    {SQL_DROP_VIEW, 0x7, Mask},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0xF247, Mask},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0x10FDF, Mask},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0xE001, Mask},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0xF8F, Mask},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, 0xEF247, Mask},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, 0x11FFF, Mask},
    {SQL_ODBC_INTERFACE_CONFORMANCE, 2, Number},
    {SQL_PARAM_ARRAY_ROW_COUNTS, 0x2, Mask},
    {SQL_PARAM_ARRAY_SELECTS, 0x3, Mask},
    {SQL_SQL92_GRANT, 0x10, Mask},
    {SQL_SQL92_PREDICATES, 0x7, Mask},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x35A, Mask},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0xF, Mask},
    {SQL_SQL92_STRING_FUNCTIONS, 0x6, Mask},
    {SQL_SQL92_VALUE_EXPRESSIONS, 0xF, Mask},
    {SQL_STANDARD_CLI_CONFORMANCE, 0x2, Mask},
    {SQL_CURSOR_SENSITIVITY, 0x2, Mask},
    {SQL_DESCRIBE_PARAMETER, text(u"Y"), Text},
    {SQL_MAX_IDENTIFIER_LEN, 128, Small},
};

// A new copy of n units of a text, or of the empty text; null after the out-of-memory handler.
char16_t* copyAnswer(const char16_t* value, std::size_t n) {
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (copy) {
        copyBytes(copy, value, n * sizeof(char16_t));
        copy[n] = 0;
    }
    return copy;
}

char16_t* copyAnswer(const char16_t* value) { return value ? copyAnswer(value, strLenW(value)) : copyAnswer(u"", 0); }

// The driver's version with the engine's own after it: "... (B0411, U0270, S<engine>)", where
// <engine> is what follows the first full stop of the engine's version.
char16_t* driverVersion(const char16_t* engineVersion) {
    ZuStringW out;
    const char* version = SforceVersionText;
    std::uint32_t n = std::uint32_t(std::char_traits<char>::length(version));
    if (out.appendAscii(version, n - 1) || out.appendText(u", S")) {
        return nullptr;
    }
    const char16_t* dot = engineVersion;
    while (dot && *dot && *dot != u'.') {
        ++dot;
    }
    if (dot && *dot == u'.' && out.appendText(dot + 1)) {
        return nullptr;
    }
    if (out.appendText(u")")) {
        return nullptr;
    }
    return copyAnswer(out.data, out.length);
}

bool isNameUnit(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

constexpr std::uint32_t TimestampAdd = 56;
constexpr std::uint32_t TimestampDiff = 57;
constexpr std::uint32_t Convert = 64;
constexpr std::uint32_t CurrentDate = 73;
constexpr std::uint32_t CurrentTimestamp = 75;

int unsupportedEscape() {
    postErrorMessage(ZuSqlStateIndex::S42000, SforceMessage::UnsupportedEscape);
    return 1;
}

int badConvert() {
    postErrorMessage(ZuSqlStateIndex::S42000, SforceMessage::BadConvert)->addParam(u"");
    return 1;
}

// The value of a CONVERT clause is "name(value, type)": the type token after the first comma
// outside quotes, parentheses and braces. 0 with its place, or 1 when there is no comma or no
// type after it.
int findConvertType(const char16_t* value, std::uint32_t n, std::uint32_t* typeStart, std::uint32_t* typeLength) {
    std::uint32_t i = 0;
    while (i < n && value[i] != u'(') {
        ++i;
    }
    if (i == n) {
        return 1;
    }
    ++i;
    std::uint32_t depth = 0;
    for (; i < n; ++i) {
        char16_t c = value[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            for (++i; i < n && value[i] != c; ++i) {
            }
            if (i == n) {
                return 1;
            }
            continue;
        }
        if (c == u'(' || c == u'{') {
            ++depth;
        } else if ((c == u')' || c == u'}') && depth) {
            --depth;
        } else if (c == u')' && depth == 0) {
            return 1;
        } else if (c == u',' && depth == 0) {
            break;
        }
    }
    if (i == n) {
        return 1;
    }
    ++i;
    while (i < n && (value[i] == u' ' || value[i] == u'\t' || value[i] == u'\r' || value[i] == u'\n')) {
        ++i;
    }
    std::uint32_t start = i;
    while (i < n && isNameUnit(value[i])) {
        ++i;
    }
    if (i == start) {
        return 1;
    }
    *typeStart = start;
    *typeLength = i - start;
    return 0;
}

} // namespace

const BaseInfoTable sforceInfoTable{std::uint16_t(std::size(infoEntries)), nullptr, infoEntries};

// ---------------------------------------------------------------- information

int SforceConnection::getDriverInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind) {
    auto answerText = [&](char16_t* answer) {
        if (!answer) {
            return 1;
        }
        *value = reinterpret_cast<std::uintptr_t>(answer);
        *kind = BaseInfoText;
        return 0;
    };
    auto answerNumber = [&](std::uintptr_t number, std::uint32_t numberKind) {
        *value = number;
        *kind = numberKind;
        return 0;
    };
    switch (infoType) {
    case SQL_DRIVER_VER:
        return answerText(driverVersion(engineVersion));
    case SQL_SERVER_NAME:
        return answerText(copyAnswer(hostName));
    case SQL_DATABASE_NAME:
        return answerText(copyAnswer(database));
    case SQL_DBMS_VER:
        return answerText(copyAnswer(dbmsVersion));
    case SQL_DATA_SOURCE_READ_ONLY:
        return answerText(copyAnswer(readOnly ? u"Y" : u"N"));
    case SQL_DEFAULT_TXN_ISOLATION:
        // The transaction mode is the isolation the engine gives: 1 read uncommitted, 2 read
        // committed.
        return answerNumber(transactionMode, BaseInfoInteger);
    case SQL_TXN_CAPABLE:
        return answerNumber(transactionMode ? SQL_TC_ALL : SQL_TC_NONE, BaseInfoSmallInt);
    case SQL_QUOTED_IDENTIFIER_CASE:
        return answerNumber(uppercaseIdentifiers && uppercaseIdentifiers[0] == u'0' ? SQL_IC_UPPER : SQL_IC_SENSITIVE,
                            BaseInfoSmallInt);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- attributes

namespace {
constexpr const char* NoTransactionsText =
    " The data source has no transactions: TransactionMode=1 or 2 turns them on (0 commits each statement).";
} // namespace

const char* SforceConnection::noTransactionsReason() const { return NoTransactionsText; }

int SforceConnection::getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                           std::int32_t* outLength) {
    // A lost TCP link does not come back: the application can tell before it tries.
    if (attribute == ConnectionDeadAttribute && (flagsA & Connected) && !linkAlive()) {
        if (value) {
            std::uint32_t dead = SQL_CD_TRUE;
            copyBytes(value, &dead, sizeof dead);
        }
        return 0;
    }
    return BaseConnection::getDriverConnectAttr(attribute, value, bufferLength, outLength);
}

int SforceConnection::setDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t length) {
    if (attribute == SQL_ATTR_AUTOCOMMIT && reinterpret_cast<std::uintptr_t>(value) == SQL_AUTOCOMMIT_OFF &&
        transactionMode == 0) {
        postSqlStateError(ZuSqlStateIndex::SHYC00)->appendTextA(NoTransactionsText);
        return 1;
    }
    if (attribute == SforceSavepointAttribute) {
        if (!value) {
            postSqlStateError(ZuSqlStateIndex::SHY009);
            return 1;
        }
        ZuLock exchange(engineLock);
        request.clear();
        request.argument = SforceSavepointAttribute;
        request.text1 = static_cast<char16_t*>(value);
        int rc = sendRequest(HsqlMode::SetAttribute);
        request.text1 = nullptr;
        return rc;
    }
    return BaseConnection::setDriverConnectAttr(attribute, value, length);
}

// ---------------------------------------------------------------- transactions

int SforceConnection::beginTransaction() {
    if (transactionMode == 0) {
        postSqlStateError(ZuSqlStateIndex::SHYC00)->appendTextA(NoTransactionsText);
        return 1;
    }
    // The engine opens its transactions itself.
    return 0;
}

int SforceConnection::endTransaction(std::int16_t completion) {
    if (transactionMode == 0) {
        postSqlStateError(ZuSqlStateIndex::SHYC00)->appendTextA(NoTransactionsText);
        return 1;
    }
    bool rollback = completion == SQL_ROLLBACK;
    // Read uncommitted work has gone to the service as it ran: there is nothing to take back.
    // The transaction capability cannot say "commit only", so the refusal is that of a
    // feature not offered, not of a transaction in a wrong state.
    if (transactionMode == 1 && rollback) {
        postSqlStateError(ZuSqlStateIndex::SHYC00)
            ->appendTextA(" TransactionMode=1 commits only; roll back needs TransactionMode=2.");
        return 1;
    }
    ZuLock exchange(engineLock);
    request.clear();
    request.argument = rollback ? 1 : 0;
    return sendRequest(HsqlMode::EndTransaction);
}

// ---------------------------------------------------------------- escapes

int SforceConnection::translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength,
                                             BaseEscapeClause& clause) {
    switch (clause.kind) {
    case BaseEscapeKind::Time:
    case BaseEscapeKind::Date:
    case BaseEscapeKind::Timestamp:
        if (writer.write(u"'", 1)) {
            return 1;
        }
        writer.keepChars(valueLength);
        return writer.write(u"'", 1);
    case BaseEscapeKind::OuterJoin:
        writer.keepChars(valueLength);
        return 0;
    case BaseEscapeKind::Call:
    case BaseEscapeKind::CallWithReturn:
        if (writer.write(u"CALL ", 5)) {
            return 1;
        }
        writer.keepChars(valueLength);
        return 0;
    case BaseEscapeKind::Function:
        break;
    default:
        return unsupportedEscape();
    }

    const std::uint32_t number = clause.functionNumber;
    if (number == TimestampAdd || number == TimestampDiff || (number >= CurrentDate && number <= CurrentTimestamp)) {
        return unsupportedEscape();
    }
    // The value begins with the function's name as the application wrote it.
    std::uint32_t nameLength = 0;
    while (nameLength < valueLength && isNameUnit(writer.data[nameLength])) {
        ++nameLength;
    }
    const char16_t* name = baseScalarFunctionName(number);
    if (number != Convert) {
        if (name) {
            writer.skipChars(nameLength);
            if (writer.writeText(name)) {
                return 1;
            }
            writer.keepChars(valueLength - nameLength);
        } else {
            writer.keepChars(valueLength);
        }
        return 0;
    }

    std::uint32_t typeStart = 0, typeLength = 0;
    if (findConvertType(writer.data, valueLength, &typeStart, &typeLength)) {
        return badConvert();
    }
    // The type is read before anything is written: writing may move the unread text.
    ZuStringW type;
    const char16_t* typeText = writer.data + typeStart;
    if (typeLength > 4 && compareNoCaseNW(typeText, 4, u"SQL_", 4) == 0) {
        typeText += 4;
        typeLength -= 4;
    }
    if (type.assign(typeText, typeLength)) {
        return 1;
    }
    const std::uint32_t unreadAtStart = writer.length;
    writer.skipChars(nameLength);
    if (writer.write(u"CONVERT", 7)) {
        return 1;
    }
    std::uint32_t remaining = valueLength - nameLength;
    if (copyEscapeArguments(writer, &remaining, 1, BaseEscapeCopy::OpenParen)) {
        return 1;
    }
    // The rest of the value (the type as written and the closing parenthesis) is replaced.
    std::uint32_t consumed = unreadAtStart - writer.length;
    if (consumed < valueLength) {
        writer.skipChars(valueLength - consumed);
    }
    if (writer.write(u",", 1) || writer.write(type.data, type.length) || writer.write(u")", 1)) {
        return 1;
    }
    return 0;
}
