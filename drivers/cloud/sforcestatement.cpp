// Preparing, executing and closing statements on the engine, the rewrite of named procedure
// parameters, and the parameter values the framework hands over.
#include "sforcestatement.h"

#include "resultdata.h"
#include "resultmetadata.h"
#include "sforceconnection.h"
#include "sforcediag.h"

#include "basedsc.h"
#include "basesql.h"
#include "basetoc.h"
#include "zuerror.h"
#include "zuobject.h"

#include <cstring>
#include <new>
#include <vector>

ZU_IDENT("sforcestatement.cpp", "1.1", "2027-01-24");

namespace {

// Engine records come from the protocol code's allocator.
template <typename T> void destroy(T* object) {
    if (object) {
        object->~T();
        zuFree(object);
    }
}

void destroyMessage(Result* message) {
    if (message) {
        message->next = nullptr;
        destroy(message);
    }
}

constexpr std::uint32_t NoFetchLimit = 0xFFFFFFFFu;

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c >= 0x80;
}

// Units of quoted text or of a comment starting at i (0 when none starts there).
std::uint32_t skippedRun(const char16_t* text, std::uint32_t length, std::uint32_t i) {
    char16_t c = text[i];
    char16_t next = i + 1 < length ? text[i + 1] : 0;
    std::uint32_t j = i + 1;
    if (c == u'\'' || c == u'"') {
        // A doubled quote closes and opens again, so it needs no case of its own.
        while (j < length && text[j] != c) {
            ++j;
        }
        return (j < length ? j + 1 : j) - i;
    }
    if (c == u'-' && next == u'-') {
        while (j < length && text[j] != u'\n') {
            ++j;
        }
        return j - i;
    }
    if (c == u'/' && next == u'*') {
        j = i + 2;
        while (j + 1 < length && !(text[j] == u'*' && text[j + 1] == u'/')) {
            ++j;
        }
        return (j + 1 < length ? j + 2 : length) - i;
    }
    return 0;
}

bool sameNames(const std::vector<ZuStringW>& a, const std::vector<ZuStringW>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].length != b[i].length ||
            (a[i].length && std::memcmp(a[i].data, b[i].data, a[i].length * sizeof(char16_t)) != 0)) {
            return false;
        }
    }
    return true;
}

bool sameText(const char16_t* a, const char16_t* b) {
    if (!a || !b) {
        return !a == !b;
    }
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether two descriptions describe the same columns: everything the result's description
// is made from.
bool sameColumns(const ResultMetaData& a, const ResultMetaData& b) {
    if (a.columnCount != b.columnCount) {
        return false;
    }
    for (std::uint32_t i = 0; i < a.columnCount; ++i) {
        if (a.rawTypes[i] != b.rawTypes[i] || a.types[i] != b.types[i] || a.columnSizes[i] != b.columnSizes[i] ||
            a.scales[i] != b.scales[i] || a.fieldTypeCodes[i] != b.fieldTypeCodes[i] ||
            a.nullability[i] != b.nullability[i] || !sameText(a.labels[i], b.labels[i]) ||
            !sameText(a.columnNames[i], b.columnNames[i]) || !sameText(a.tableNames[i], b.tableNames[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- texts

int sforceNameParameters(const char16_t* text, std::uint32_t length, const std::vector<ZuStringW>& names,
                         ZuStringW& out) {
    out.reset();
    std::size_t k = 0;
    std::uint32_t i = 0;
    while (i < length) {
        std::uint32_t run = skippedRun(text, length, i);
        if (run) {
            if (out.append(text + i, run)) {
                return 1;
            }
            i += run;
            continue;
        }
        if (text[i] == u'?' && k < names.size()) {
            if (out.append(names[k].data, names[k].length) || out.append(u" = ?", 4)) {
                return 1;
            }
            ++k;
        } else if (out.appendChar(text[i])) {
            return 1;
        }
        ++i;
    }
    if (k < names.size()) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return 1;
    }
    // The request writer reads the text up to its terminator.
    if (out.appendChar(0)) {
        return 1;
    }
    --out.length;
    return 0;
}

bool sforceIsProcedureCall(const char16_t* text) {
    if (!text) {
        return false;
    }
    while (isSpace(*text)) {
        ++text;
    }
    if (*text == u'{') {
        ++text;
        while (isSpace(*text)) {
            ++text;
        }
        if (*text == u'?') {
            ++text;
            while (isSpace(*text)) {
                ++text;
            }
            if (*text != u'=') {
                return false;
            }
            ++text;
            while (isSpace(*text)) {
                ++text;
            }
        }
    }
    static constexpr char16_t Call[] = u"call";
    for (int i = 0; i < 4; ++i) {
        char16_t c = text[i];
        if ((c | 0x20) != Call[i]) {
            return false;
        }
    }
    return !isWordUnit(text[4]);
}

// ---------------------------------------------------------------- parameter values

SforceParamValues::~SforceParamValues() {
    release();
    zuFree(values);
}

int SforceParamValues::reserveFor(std::uint32_t index, std::uint32_t arraySize) {
    if (index < capacity) {
        return 0;
    }
    std::uint32_t wanted = arraySize ? arraySize : 1;
    if (index >= wanted) {
        wanted = index + 5;
    }
    auto* grown = static_cast<Value*>(zuRealloc(values, sizeof(Value) * wanted));
    if (!grown) {
        recordOutOfMemory();
        return 1;
    }
    for (std::uint32_t i = capacity; i < wanted; ++i) {
        new (grown + i) Value();
    }
    values = grown;
    capacity = wanted;
    return 0;
}

void SforceParamValues::release() {
    for (std::uint32_t i = 0; i < capacity; ++i) {
        if (values[i].owned) {
            zuFree(const_cast<void*>(values[i].data));
            values[i].owned = false;
        }
        values[i].data = nullptr;
    }
}

// ---------------------------------------------------------------- the statement

SforceStatement::SforceStatement(SforceConnection* connection)
    : BaseStatement(connection), callLimit(connection->callLimit) {}

SforceStatement::~SforceStatement() {
    destroy(parameterDescription);
    destroy(resultDescription);
    destroy(rowBlock);
}

SforceConnection& SforceStatement::sforceConnection() const { return *static_cast<SforceConnection*>(connection); }

int SforceStatement::initialize() { return BaseStatement::initialize() == 1 ? 1 : 0; }

const char16_t* SforceStatement::finalText(std::uint32_t* length) const {
    // A direct execution hands the driver no text: the framework keeps its analysed copy.
    if (origin == BaseStmtOrigin::ExecDirect && preparedText && preparedText->data) {
        *length = preparedText->length;
        return preparedText->data;
    }
    if (useFinalSql) {
        *length = finalSql.length;
        return finalSql.data;
    }
    *length = sqlText.data ? sqlText.length : 0;
    return sqlText.data ? sqlText.data : u"";
}

bool SforceStatement::rewriteIsCurrent() const {
    std::uint32_t length = 0;
    const char16_t* text = finalText(&length);
    return useDriverSql && rewrittenFrom.data && rewrittenFrom.length == length &&
           std::memcmp(rewrittenFrom.data, text, length * sizeof(char16_t)) == 0;
}

const char16_t* SforceStatement::textToSend() const {
    std::uint32_t length = 0;
    const char16_t* text = finalText(&length);
    return rewriteIsCurrent() ? driverSql.data : text;
}

int SforceStatement::takeSqlTextW(BaseSqlStringW& sql) {
    // A new text: an earlier rewrite for named parameters belongs to the old one.
    useDriverSql = false;
    parameterNames.clear();
    if (sql.data == sqlText.data && sql.length == sqlText.length) {
        useFinalSql = false;
        return 0;
    }
    if (finalSql.assign(sql.data ? sql.data : u"", sql.length)) {
        return 1;
    }
    useFinalSql = true;
    return 0;
}

std::uint32_t SforceStatement::parameterSetCount() const {
    // While some sets are ignored the execute loop counts only the others in the APD; the
    // sets keep their places in the application's arrays, so the array as bound counts.
    SQLULEN n = currentAPD ? currentAPD->arraySize : 1;
    if (savedArraySize > n) {
        n = savedArraySize;
    }
    return n ? std::uint32_t(n) : 1;
}

SforceParamValues* SforceStatement::parameterValues(std::uint16_t parameter) {
    BaseIPDRecord* record = paramRecord(parameter);
    return record ? static_cast<SforceParamValues*>(record->driverValueArea()) : nullptr;
}

void SforceStatement::releaseParameterValues() {
    for (BaseDescriptor* d : {static_cast<BaseDescriptor*>(ipd), static_cast<BaseDescriptor*>(currentCofC)}) {
        for (std::uint32_t i = 0; d && i < d->records.count; ++i) {
            auto* record = static_cast<BaseIPDRecord*>(d->record(i));
            if (auto* v = record ? static_cast<SforceParamValues*>(record->driverValueArea()) : nullptr) {
                v->release();
            }
        }
    }
}

void SforceStatement::destroyResultDescription() {
    forgetBorrowedNames();
    destroy(resultDescription);
    resultDescription = nullptr;
}

int SforceStatement::prepareOnEngine() {
    SforceConnection& c = sforceConnection();
    ZuLock exchange(c.engineLock);
    // Every execution with markers prepares afresh: the statement prepared before would stay
    // open on the engine for as long as the session lasts.
    if (closeEngineStatement()) {
        return 1;
    }
    Result& q = c.request;
    q.clear();
    q.mode = HsqlMode::Prepare;
    q.text1 = const_cast<char16_t*>(textToSend());
    int rc = c.runRequest(&errorList, this);
    q.text1 = nullptr;
    if (rc) {
        return 1;
    }
    Result& reply = c.reply;
    Result* first = reply.mode == HsqlMode::Multi ? reply.next : nullptr;
    Result* second = first ? first->next : nullptr;
    Result* third = second ? second->next : nullptr;
    if (!third || (first->mode != HsqlMode::StatementId && first->mode != HsqlMode::CloseStatement) ||
        (second->mode != HsqlMode::UpdateCount && second->mode != HsqlMode::Data) ||
        (second->mode == HsqlMode::Data && !second->metadata) || third->mode != HsqlMode::ParameterDescription ||
        !third->metadata) {
        reply.clear();
        postSforceFailure(" prepareOnEngine invalid reply");
        return 1;
    }
    prepared = true;
    engineStatementId = first->statementId;
    replaceResultDescription(second->metadata);
    second->metadata = nullptr;
    noResultSet = second->mode == HsqlMode::UpdateCount;
    destroy(parameterDescription);
    parameterDescription = third;
    parameterRawTypes = third->metadata->rawTypes;
    parameterModes = third->metadata->parameterModes;
    reply.next = third->next;
    third->next = nullptr;
    destroyMessage(first);
    destroyMessage(second);
    return 0;
}

int SforceStatement::closeEngineStatement() {
    if (!engineStatementId) {
        return 0;
    }
    SforceConnection& c = sforceConnection();
    std::int32_t id = engineStatementId;
    // The engine statement is gone for this statement whatever the answer; over a lost link
    // it went with the engine's session.
    engineStatementId = 0;
    if (!(c.flagsA & BaseConnection::Connected) || !c.linkAlive()) {
        return 0;
    }
    ZuLock exchange(c.engineLock);
    c.request.clear();
    c.request.statementId = id;
    c.request.mode = HsqlMode::CloseStatement;
    return c.runRequest(&errorList, this);
}

int SforceStatement::executePreparedStmt() {
    SforceConnection& c = sforceConnection();
    // The request, the reply and the streams are the connection's: no other statement may
    // touch them from the first request field to the last reply field read here.
    ZuLock exchange(c.engineLock);
    std::uint32_t blockSize = c.fetchSize;
    std::uint32_t sets = parameterSetCount();
    std::uint32_t markers = paramRecordCount();
    bool select = statementKind == KindSelect;
    engineAffectedRows = 0;
    if (markers) {
        if (select && sets > 1) {
            postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::SelectWithParameterArray);
            return 1;
        }
        if (prepareOnEngine()) {
            return 1;
        }
    } else if (select && !engineStatementId && c.fetchSize != 0 && prepareOnEngine()) {
        return 1;
    }
    std::uint32_t baseLength = 0;
    const char16_t* baseText = finalText(&baseLength);
    bool call = sforceIsProcedureCall(baseText);
    if (call && markers && engineStatementId) {
        std::vector<ZuStringW> names(markers);
        std::uint32_t named = 0;
        for (std::uint32_t i = 1; i <= markers; ++i) {
            BaseIPDRecord* record = paramRecord(i);
            if (record && record->name && record->name[0]) {
                if (names[i - 1].assign(record->name)) {
                    return 1;
                }
                ++named;
            }
        }
        if (named && named != markers) {
            postSqlStateError(ZuSqlStateIndex::S07009);
            return 1;
        }
        if (named && (!sameNames(names, parameterNames) || !rewriteIsCurrent())) {
            ZuStringW rewritten;
            if (closeEngineStatement() || sforceNameParameters(baseText, baseLength, names, rewritten) ||
                driverSql.assign(rewritten.data, rewritten.length) || rewrittenFrom.assign(baseText, baseLength)) {
                return 1;
            }
            useDriverSql = true;
            parameterNames = std::move(names);
            if (prepareOnEngine()) {
                return 1;
            }
        } else if (!named && rewriteIsCurrent()) {
            // The names were taken away again: the text as it was.
            useDriverSql = false;
            parameterNames.clear();
            if (prepareOnEngine()) {
                return 1;
            }
        }
    }

    std::int32_t mode = !engineStatementId    ? HsqlMode::ExecuteDirect
                        : markers && sets > 1 ? HsqlMode::BatchExecute
                                              : HsqlMode::ExecutePrepared;
    Result& q = c.request;
    q.clear();
    q.mode = mode;
    q.statementId = engineStatementId;
    SQLULEN maxRows = attributes.maxRows;
    if (maxRows > 0x7FFFFFFFu) {
        maxRows = 0x7FFFFFFFu;
    }
    q.argument = std::int32_t(maxRows);
    if (maxRows && maxRows < blockSize) {
        blockSize = std::uint32_t(maxRows);
    }
    q.fetchSize = blockSize;
    if (mode == HsqlMode::ExecuteDirect) {
        q.text1 = const_cast<char16_t*>(textToSend());
    }
    // The block of the previous execution is read into again; a reply that describes other
    // columns than it did last time (a table changed in between) lays it out anew.
    destroy(c.reply.rows);
    c.reply.rows = rowBlock;
    rowBlock = nullptr;
    SforceParameterRows writer(*this);
    if (parameterDescription && parameterDescription->metadata) {
        q.metadata = parameterDescription->metadata;
        q.rowWriter = &writer;
    }
    int rc = c.runRequest(&errorList, this);
    q.text1 = nullptr;
    q.metadata = nullptr;
    q.rowWriter = nullptr;
    rowBlock = c.reply.rows;
    c.reply.rows = nullptr;
    if (rc) {
        return 1;
    }
    prepared = true;
    Result& reply = c.reply;
    if (reply.mode == HsqlMode::Data) {
        // The result is what this reply describes, whatever the prepare or an earlier
        // execution described.
        if (reply.metadata && (!resultDescription || !sameColumns(*resultDescription, *reply.metadata))) {
            replaceResultDescription(reply.metadata);
            reply.metadata = nullptr;
            flagsA &= ~std::uint32_t(ResultDescribed);
        }
        if (numResultColumns()) {
            return 1;
        }
        currentRow = 0;
        std::uint32_t received = rowBlock ? rowBlock->rowCapacity : 0;
        const char16_t* sent = textToSend();
        while (isSpace(*sent)) {
            ++sent;
        }
        // Data replies carry their more-rows flag in the block-size word.
        if (call || *sent == u'{' || mode == HsqlMode::ExecuteDirect || received < blockSize || !reply.fetchSize) {
            rowsToFetch = 0;
        } else {
            rowsToFetch = maxRows ? std::uint32_t(maxRows > received ? maxRows - received : 0) : NoFetchLimit;
        }
        return 0;
    }
    flagsA |= ResultDescribed;
    resultColumnCount = 0;
    if (reply.mode != HsqlMode::Multi) {
        engineAffectedRows = reply.argument;
        return 0;
    }
    if (mode != HsqlMode::BatchExecute) {
        reply.clear();
        postSforceFailure(" executePreparedStmt Multi");
        return 1;
    }
    // The k-th answer is that of the k-th set sent: ignored sets were not. Statuses go in the
    // order of execution, which the framework spreads over the sets it did not ignore; the
    // diagnostics name the set itself.
    SQLUSMALLINT* status = ipd ? ipd->arrayStatusPtr : nullptr;
    const SQLUSMALLINT* operations = currentAPD ? currentAPD->arrayStatusPtr : nullptr;
    std::int32_t row = 0;
    const std::int32_t* savedRow = errorList.currentRow;
    errorList.currentRow = &row;
    std::uint32_t set = 0;
    std::uint32_t answers = 0;
    std::uint32_t succeeded = 0;
    // The sets a warning names (a timestamp whose fraction was cut on its way): they succeed
    // with information.
    std::vector<bool> warned;
    for (std::uint32_t i = 0; status && i < errorList.count; ++i) {
        const ZuError* record = errorList.at(i);
        if (record && record->isWarning() && record->rowNumber >= 1 && std::uint32_t(record->rowNumber) <= sets) {
            warned.resize(sets);
            warned[std::size_t(record->rowNumber - 1)] = true;
        }
    }
    for (Result* part = reply.next; part; part = part->next, ++set) {
        while (operations && set < sets && operations[set] == SQL_PARAM_IGNORE) {
            ++set;
        }
        row = std::int32_t(set);
        std::uint32_t executed = answers++;
        if (part->mode == HsqlMode::Error) {
            sforcePostEngineError(&errorList, *part);
            if (status && executed < sets) {
                status[executed] = SQL_PARAM_ERROR;
            }
        } else if (part->mode != HsqlMode::BatchExecute) {
            engineAffectedRows += part->argument;
            ++succeeded;
            if (status && executed < sets) {
                status[executed] = set < warned.size() && warned[set] ? SQLUSMALLINT(SQL_PARAM_SUCCESS_WITH_INFO)
                                                                      : SQLUSMALLINT(SQL_PARAM_SUCCESS);
            }
        }
    }
    errorList.currentRow = savedRow;
    reply.clear();
    return answers && !succeeded ? 1 : 0;
}

int SforceStatement::affectedRows(SQLLEN* count) {
    *count = engineAffectedRows;
    return 0;
}

int SforceStatement::describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                       SQLSMALLINT* nullable) {
    if (!prepared && prepareOnEngine()) {
        return 1;
    }
    const ResultMetaData* md = parameterDescription ? parameterDescription->metadata : nullptr;
    if (!md || parameter < 1 || parameter > md->columnCount) {
        if (sqlType) {
            *sqlType = SQL_VARCHAR;
        }
        if (size) {
            *size = 256;
        }
        if (digits) {
            *digits = 0;
        }
        if (nullable) {
            *nullable = SQL_NULLABLE_UNKNOWN;
        }
        return 0;
    }
    std::uint32_t i = parameter - 1u;
    SQLSMALLINT type = md->types[i];
    if (sforceConnection().wideCharacters) {
        if (type == SQL_LONGVARCHAR) {
            type = SQL_WLONGVARCHAR;
        } else if (type == SQL_CHAR) {
            type = SQL_WCHAR;
        } else if (type == SQL_VARCHAR || md->rawTypes[i] == 100) {
            type = SQL_WVARCHAR;
        }
    }
    if (sqlType) {
        *sqlType = type;
    }
    if (size) {
        switch (md->types[i]) {
        case SQL_DOUBLE:
            *size = 53;
            break;
        case SQL_INTEGER:
        case SQL_TYPE_DATE:
            *size = 10;
            break;
        case SQL_TYPE_TIMESTAMP:
            // The size counts the fraction digits the scale gives, as the result columns do,
            // so that a binding taken from the description is a consistent pair.
            *size = md->scales[i] ? 20 + md->scales[i] : 19;
            break;
        case SQL_BIT:
            *size = 1;
            break;
        default:
            *size = md->columnSizes[i];
            break;
        }
    }
    if (digits) {
        *digits = md->types[i] == SQL_DOUBLE ? 0 : SQLSMALLINT(md->scales[i]);
    }
    if (nullable) {
        *nullable = SQLSMALLINT(md->nullability[i]);
    }
    return 0;
}

int SforceStatement::sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode) {
    if (mode != PieceWhole && mode != PieceFirst && mode != PieceNext && mode != PieceEnd) {
        postSforceFailure("Unknown chunk type");
        return 1;
    }
    if (parameter < 1) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return 1;
    }
    SforceParamValues* area = parameterValues(parameter);
    if (!area) {
        postSqlStateError(ZuSqlStateIndex::S07009);
        return 1;
    }
    SforceParamValues& v = *area;
    std::uint32_t set = currentSet;
    if (v.reserveFor(set, std::uint32_t(currentAPD && currentAPD->arraySize ? currentAPD->arraySize : 1))) {
        return 1;
    }
    SforceParamValues::Value& value = v.values[set];
    BaseIPDRecord* record = paramRecord(parameter);
    SQLLEN bufferSize = record && record->longDataLimit > 0 ? record->longDataLimit : 1;
    auto replace = [&](const void* fresh, SQLLEN n, bool owned) {
        if (value.owned) {
            zuFree(const_cast<void*>(value.data));
        }
        value.data = fresh;
        value.length = n;
        value.owned = owned;
    };
    switch (mode) {
    case PieceWhole:
        if (state == BaseStmtState::PutData && record && data && data == record->convertedValue) {
            // The pieces the framework gathered: the record gives the buffer up.
            record->convertedValue = nullptr;
            replace(data, length, true);
        } else if (state == BaseStmtState::NeedData && data && length != SQL_NULL_DATA) {
            // A value put at execution lives in the application's buffer only for the call.
            BaseCvtContext context;
            conversionContext(context);
            SQLLEN n = length > 0 ? length : 0;
            SQLLEN unit = record ? cTypeUnitSize(context, record->valueCType()) : 0;
            SQLLEN bytes = unit > n ? unit : n;
            void* copy = zuMalloc(std::size_t(bytes ? bytes : 1));
            if (!copy) {
                recordOutOfMemory();
                return 1;
            }
            std::memcpy(copy, data, std::size_t(bytes));
            replace(copy, length, true);
        } else {
            replace(data, length, false);
        }
        return 0;
    case PieceFirst: {
        void* buffer = zuMalloc(std::size_t(bufferSize));
        if (!buffer) {
            recordOutOfMemory();
            return 1;
        }
        SQLLEN n = length > 0 ? (length < bufferSize ? length : bufferSize) : 0;
        if (n) {
            std::memcpy(buffer, data, std::size_t(n));
        }
        v.chunkLimit = bufferSize;
        replace(buffer, n, true);
        return 0;
    }
    case PieceNext: {
        if (!value.owned || !value.data) {
            postSforceFailure("Unknown chunk type");
            return 1;
        }
        SQLLEN have = value.length > 0 ? value.length : 0;
        SQLLEN n = length > 0 ? length : 0;
        if (have + n > v.chunkLimit) {
            BaseCvtContext context;
            conversionContext(context);
            if (!context.odbc2) {
                postSqlStateError(ZuSqlStateIndex::S22001);
                return 1;
            }
            postSqlStateWarning(ZuSqlStateIndex::S01004);
            n = v.chunkLimit - have;
        }
        if (n) {
            std::memcpy(static_cast<unsigned char*>(const_cast<void*>(value.data)) + have, data, std::size_t(n));
        }
        value.length = have + n;
        return 0;
    }
    default: {
        void* buffer = zuMalloc(std::size_t(bufferSize));
        if (!buffer) {
            recordOutOfMemory();
            return 1;
        }
        replace(buffer, length, true);
        return 0;
    }
    }
}

void SforceStatement::cancelRunningCall() {
    sforceConnection().interruptRequest(this, SforceConnection::Interruption::Cancel);
}

int SforceStatement::onCursorClosed(int) {
    releaseParameterValues();
    return 0;
}

int SforceStatement::onReset() {
    destroy(parameterDescription);
    parameterDescription = nullptr;
    parameterRawTypes = nullptr;
    parameterModes = nullptr;
    releaseParameterValues();
    return 0;
}

int SforceStatement::onDrop(int) {
    destroy(parameterDescription);
    parameterDescription = nullptr;
    parameterRawTypes = nullptr;
    parameterModes = nullptr;
    destroyResultDescription();
    destroy(rowBlock);
    rowBlock = nullptr;
    currentRow = 0;
    rowsToFetch = 0;
    releaseParameterValues();
    int rc = closeEngineStatement();
    prepared = false;
    engineStatementId = 0;
    return rc;
}
