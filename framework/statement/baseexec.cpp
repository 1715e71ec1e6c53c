// Execution: SQLExecute, SQLExecDirectW, SQLMoreResults, SQLRowCount and the execute worker
// that both execute entries and SQLParamData run. The worker checks the bindings, walks the
// parameter sets (the whole array in one execution when the driver takes it, else set by
// set), stops for data at execution, fills the parameter status array and sums the rows
// the sets changed.
#include "basedsc.h"
#include "basestmt.h"

#include "baseconn.h"
#include "baseenv.h"
#include "basesql.h"
#include "basetoc.h"
#include "basevalue.h"

#include <cstring>
#include <memory>

ZU_IDENT("baseexec.cpp", "1.1", "2027-02-02");

SQLLEN baseMeasureTerminated(SQLSMALLINT cType, const void* data, SQLLEN limit);

namespace {

enum : std::uint16_t {
    MsgParameterChanged = 6000,
    MsgParameterLength = 6001,
    MsgParameterNotBound = 6012,
    MsgParameterOfRecord = 6073,
    MsgPositionedNoRow = 6052,
    MsgPositionedSeveralRows = 6034,
    MsgPositionedFailed = 6081,
    MsgDefaultParameter = 6074,
    MsgBufferLengthUnknown = 6075,
    MsgCurrentOfValue = 6035,
    MsgNoCurrentRow = 6038,
};

constexpr SQLSMALLINT DefaultParam = SQL_DEFAULT_PARAM;

bool isPieceCType(SQLSMALLINT cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

bool isLongSqlType(SQLSMALLINT type) {
    return type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == SQL_LONGVARBINARY;
}

bool isDataAtExecution(SQLLEN indicator) {
    return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

std::uintptr_t infoValue(BaseConnection& connection, std::uint16_t type, int* failed) {
    std::uintptr_t value = 0;
    std::uint32_t kind = 0;
    int allocated = 0;
    *failed = connection.lookupInfo(type, &value, &kind, &allocated);
    if (allocated) {
        zuFree(reinterpret_cast<void*>(value));
        value = 0;
    }
    return value;
}

int setAutocommit(BaseConnection& c, bool on) {
    return c.applyConnectAttr(
        SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
}

// The application's number of the parameter of a marker.
std::uint16_t appParameter(const BaseStatement& s, std::uint32_t marker) {
    return std::uint16_t(marker - ((s.flagsB & BaseStatement::HiddenFirstMarker) ? 1u : 0u));
}

BaseIPDRecord* ipdOfMarker(BaseStatement& s, std::uint32_t marker) {
    return static_cast<BaseIPDRecord*>(s.ipd->record(marker));
}

BaseAXDRecord* apdOfMarker(BaseStatement& s, std::uint32_t marker) {
    return static_cast<BaseAXDRecord*>(s.currentAPD->record(marker));
}

// Records the driver posted after `before` name the parameter, once.
void tagParameterDiagnostics(BaseStatement& s, std::uint32_t before, std::uint16_t parameter) {
    // The usual case, every value of a parameter array: nothing posted, no message text to load.
    if (s.errorList.count <= before) {
        return;
    }
    char16_t pattern[ZuMessageBufferUnits] = {};
    loadMessageText(pattern, MsgParameterOfRecord);
    // The part of the text before the number's placeholder identifies a tag already there.
    std::u16string head(pattern);
    std::size_t placeholder = head.find(u"%d1");
    if (placeholder != std::u16string::npos) {
        head.resize(placeholder);
    }
    std::u16string number;
    for (char c : std::to_string(parameter)) {
        number.push_back(char16_t(c));
    }
    std::u16string tag = head + number;
    for (std::uint32_t i = before; i < s.errorList.count; ++i) {
        ZuError* record = s.errorList.at(i);
        const char16_t* text = record ? record->getText() : nullptr;
        if (!record || record->isStatic() ||
            (text && !tag.empty() && std::u16string(text).find(tag) != std::u16string::npos)) {
            continue;
        }
        if (ZuError* tagged = appendMessageToErrorAt(MsgParameterOfRecord, i)) {
            tagged->addNumberParam(parameter);
        }
    }
}

// The type check of a parameter against the description taken at the first execution.
int checkParameterType(BaseStatement& s, BaseIPDRecord& r, std::uint16_t parameter) {
    if ((s.connection->workarounds & BaseStatement::NoParameterTypeCheck) || s.acceptsRebinding()) {
        return 0;
    }
    if ((s.flagsA & BaseStatement::TextPrepared) || !r.words[0]) {
        r.words[0] = std::uint16_t(r.effectiveParamType);
        r.words[1] = std::uint16_t(r.conciseType);
        r.words[2] = std::uint16_t(r.precision);
        r.words[3] = std::uint16_t(r.scale);
        return 0;
    }
    bool same = r.words[0] == std::uint16_t(r.effectiveParamType) && r.words[1] == std::uint16_t(r.conciseType);
    switch (r.conciseType) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE:
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_DAY_TO_MINUTE:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        same = same && r.words[2] == std::uint16_t(r.precision);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        same = same && r.words[2] == std::uint16_t(r.precision) && r.words[3] == std::uint16_t(r.scale);
        break;
    default:
        break;
    }
    if (!same) {
        postErrorMessage(ZuSqlStateIndex::SHY000, MsgParameterChanged)->addNumberParam(parameter);
        return 1;
    }
    return 0;
}

void freeConversionBuffers(BaseStatement& s) {
    for (std::uint32_t i = 1; i <= s.ipd->recordCount(); ++i) {
        static_cast<BaseIPDRecord*>(s.ipd->record(i))->freeConvertedValue();
    }
}

// The binding check of a fresh execution: every marker has a typed IPD record and a bound
// APD record, or is an output parameter the description marks.
int checkBindings(BaseStatement& s) {
    std::uint32_t n =
        s.currentAPD->recordCount() < s.ipd->recordCount() ? s.currentAPD->recordCount() : s.ipd->recordCount();
    int failed = 0;
    for (std::uint32_t m = 1; m <= s.markerCount; ++m) {
        std::uint16_t parameter = appParameter(s, m);
        if (m > n) {
            postErrorMessage(ZuSqlStateIndex::S07002, MsgParameterNotBound)->addNumberParam(parameter);
            failed = 1;
            continue;
        }
        BaseIPDRecord* ipdRecord = ipdOfMarker(s, m);
        BaseAXDRecord* apdRecord = apdOfMarker(s, m);
        if (!ipdRecord->hasType()) {
            postSqlStateError(ZuSqlStateIndex::SHY021);
            failed = 1;
        } else if (!apdRecord->dataPtr && !apdRecord->octetLengthPtr && ipdRecord->paramType != SQL_PARAM_OUTPUT) {
            postErrorMessage(ZuSqlStateIndex::S07002, MsgParameterNotBound)->addNumberParam(parameter);
            failed = 1;
        }
    }
    return failed;
}

// The part of the parameter pre-check that both execute entries share.
int preCheckParameters(BaseStatement& s) {
    if (s.markerCount == 0 || (s.flagsB & BaseStatement::HiddenFirstMarker) ||
        (s.connection->executionOptions & BaseStatement::OutputParametersOutsideCalls)) {
        return 0;
    }
    if (s.currentAPD->recordCount() == 0) {
        postErrorMessage(ZuSqlStateIndex::S07002, MsgParameterNotBound)->addNumberParam(1);
        return 1;
    }
    BaseIPDRecord* first = ipdOfMarker(s, 1);
    if (first && first->paramType == SQL_PARAM_OUTPUT) {
        postSqlStateError(ZuSqlStateIndex::SHY105);
        return 1;
    }
    return 0;
}

// The length an application value is read with, and the errors of a bad one. 0, or 1
// after posting.
int checkValue(BaseStatement& s, const BaseStatement::ParamValue& v, std::uint16_t parameter) {
    if (v.length != SQL_NULL_DATA && !v.data) {
        postErrorMessage(ZuSqlStateIndex::S07002, MsgParameterNotBound)->addNumberParam(parameter);
        return 1;
    }
    if (v.length < 0 && v.length != SQL_NULL_DATA && isPieceCType(v.cType)) {
        postErrorMessage(ZuSqlStateIndex::SHY090, MsgParameterLength)->addNumberParam(parameter);
        return 1;
    }
    (void)s;
    return 0;
}

// The transfer length of a value that is sent now.
SQLLEN transferLength(const BaseIPDRecord& r, const BaseStatement::ParamValue& v) {
    if (!isLongSqlType(r.conciseType)) {
        return 0;
    }
    if (r.paramType == SQL_PARAM_OUTPUT) {
        return v.bufferLength;
    }
    if (r.paramType == SQL_PARAM_INPUT_OUTPUT) {
        return v.length < v.bufferLength ? v.length : v.bufferLength;
    }
    return isPieceCType(v.cType) ? v.length : 100;
}

// Statuses the batching driver wrote one after another for the executed sets go to the
// sets' own positions; ignored sets get SQL_PARAM_UNUSED, sets without one of their own
// `missing`.
void spreadStatuses(BaseStatement& s, SQLULEN sets, SQLUSMALLINT missing) {
    SQLUSMALLINT* status = s.ipd->arrayStatusPtr;
    const SQLUSMALLINT* operations = s.currentAPD->arrayStatusPtr;
    if (!status || !operations) {
        return;
    }
    SQLULEN executed = 0;
    for (SQLULEN r = 0; r < sets; ++r) {
        if (operations[r] != SQL_PARAM_IGNORE) {
            ++executed;
        }
    }
    SQLULEN k = executed;
    for (SQLULEN r = sets; r-- > 0;) {
        if (operations[r] == SQL_PARAM_IGNORE) {
            status[r] = SQL_PARAM_UNUSED;
            continue;
        }
        --k;
        SQLUSMALLINT value = k < s.setsDone ? status[k] : missing;
        status[r] = value == SQL_PARAM_UNUSED ? missing : value;
    }
}

} // namespace

// ---------------------------------------------------------------- values of parameter sets

namespace {

// How a parameter's values lie in the application's buffers: the C type they are read with
// and the size of one element. Neither changes from set to set of one execution.
struct ValueLayout {
    SQLSMALLINT cType = SQL_C_DEFAULT;
    SQLLEN element = 0;
};

ValueLayout layoutOf(const BaseStatement& s, const BaseAXDRecord& record, const BaseIPDRecord& description) {
    ValueLayout layout;
    SQLSMALLINT cType = record.conciseType;
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCTypeForSqlType(description.conciseType, s.connection->ansiApplication != 0);
    }
    layout.cType = cType;
    layout.element = record.octetLength;
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
        break;
    default: {
        // The unit of a type that is not text does not depend on the connection's code pages.
        static const BaseCvtContext fixedUnits{};
        int unit = cTypeUnitSize(fixedUnits, cType);
        if (unit > 0) {
            layout.element = unit;
        }
        break;
    }
    }
    return layout;
}

// The value of set row of a parameter whose records and layout the caller has.
void readParameterValue(const BaseStatement& s, const BaseAXDRecord& record, const ValueLayout& layout, SQLULEN row,
                        BaseStatement::ParamValue* out) {
    *out = BaseStatement::ParamValue{};
    const SQLSMALLINT cType = layout.cType;
    const SQLLEN element = layout.element;
    out->cType = cType;
    out->bufferLength = record.octetLength;
    const BaseAXD& apd = *s.currentAPD;
    SQLLEN offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
    auto moved = [&](void* p, SQLLEN step, SQLLEN size) -> char* {
        return p ? static_cast<char*>(p) + offset + SQLLEN(row) * (step ? step : size) : nullptr;
    };
    SQLLEN rowSize = apd.bindType == SQL_BIND_BY_COLUMN ? 0 : SQLLEN(apd.bindType);
    out->data = moved(record.dataPtr, rowSize, element);
    out->octetLength = reinterpret_cast<SQLLEN*>(moved(record.octetLengthPtr, rowSize, sizeof(SQLLEN)));
    out->indicator = reinterpret_cast<SQLLEN*>(moved(record.indicatorPtr, rowSize, sizeof(SQLLEN)));
    if (out->indicator && *out->indicator == SQL_NULL_DATA) {
        out->length = SQL_NULL_DATA;
        return;
    }
    SQLLEN length = out->octetLength ? *out->octetLength : SQLLEN(SQL_NTS);
    if (length == SQL_NTS && isPieceCType(cType)) {
        // A terminated value ends at its first zero unit, and never past its buffer.
        length = baseMeasureTerminated(cType, out->data, record.octetLength > 0 ? record.octetLength : -1);
    } else if (length == SQL_NTS) {
        length = element > 0 ? element : 0;
    }
    out->length = length;
}

// The value of a marker's parameter in set row, from the marker's own records. 0, or 1
// after posting.
int markerValueAt(BaseStatement& s, const BaseAXDRecord* record, const BaseIPDRecord* description,
                  std::uint32_t marker, std::uint16_t parameter, SQLULEN row, BaseStatement::ParamValue* out) {
    if (marker == 0 || !record || !description) {
        postErrorMessage(ZuSqlStateIndex::S07002, MsgParameterNotBound)->addNumberParam(parameter);
        return 1;
    }
    readParameterValue(s, *record, layoutOf(s, *record, *description), row, out);
    return 0;
}

} // namespace

int BaseStatement::parameterValueAt(std::uint16_t parameter, SQLULEN row, ParamValue* out) {
    std::uint32_t number = parameter + ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    auto* record = static_cast<BaseAXDRecord*>(currentAPD->record(number));
    BaseIPDRecord* description = paramRecord(parameter);
    return markerValueAt(*this, record, description, number, parameter, row, out);
}

// ---------------------------------------------------------------- saved parameters

BaseStatement::SavedParameters::~SavedParameters() { clear(); }

void BaseStatement::SavedParameters::clear() {
    for (void* block : values) {
        zuFree(block);
    }
    values.clear();
    delete descriptor;
    descriptor = nullptr;
}

int BaseStatement::saveParameterValue(BaseAXDRecord& copy, const ParamValue& value) {
    // The copy holds the indicator, the octet length and the value's bytes with a
    // terminator of its own: nothing past the value is read from the application.
    SQLLEN bytes = value.length > 0 && value.data ? value.length : 0;
    std::size_t size = 2 * sizeof(SQLLEN) + std::size_t(bytes) + 2;
    auto* block = static_cast<unsigned char*>(zuMalloc(size));
    if (!block) {
        return 1;
    }
    savedParameters.values.push_back(block);
    auto* lengths = reinterpret_cast<SQLLEN*>(block);
    lengths[0] = value.indicator ? *value.indicator : value.length;
    lengths[1] = value.length;
    unsigned char* data = block + 2 * sizeof(SQLLEN);
    if (bytes) {
        std::memcpy(data, value.data, std::size_t(bytes));
    }
    data[bytes] = 0;
    data[bytes + 1] = 0;
    copy.dataPtr = data;
    copy.indicatorPtr = &lengths[0];
    copy.octetLengthPtr = &lengths[1];
    copy.octetLength = bytes;
    return 0;
}

// ---------------------------------------------------------------- entries

SQLRETURN BaseStatement::execute() {
    BaseStatementCall call(*this, ApiExecute);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A resumed call goes on with the preparation (1) or the execution (2) that was pending.
    std::size_t resume = 0;
    std::unique_ptr<BaseSqlStringW> sql;
    if (flagsB & Reentry) {
        resume = popResumePoint();
        if (resume == 1) {
            sql.reset(takeResumeSql(popResumePoint()));
        }
        if ((resume != 1 && resume != 2) || (resume == 1 && !sql)) {
            postSqlStateError(ZuSqlStateIndex::SHY010);
            return call.finish(SQL_ERROR);
        }
    } else {
        if (origin != BaseStmtOrigin::Prepared || !(prepareFlags & StatementPrepared)) {
            postSqlStateError(ZuSqlStateIndex::SHY010);
            return call.finish(SQL_ERROR);
        }
        if (state == BaseStmtState::CursorOpen) {
            if (!(connection->workarounds2 & ExecuteWithOpenCursor)) {
                postSqlStateError(ZuSqlStateIndex::S24000);
                return call.finish(SQL_ERROR);
            }
            if (resetStatement()) {
                return call.finish(SQL_ERROR);
            }
        }
    }
    bool prepareFirst =
        resume == 1 || (resume == 0 && (flagsB & PrepareAgain) && (connection->workarounds & PrepareAgainAfterCommit));
    // The text as the application gave it: preparing translates it again.
    ZuStringW kept;
    for (;;) {
        if (prepareFirst) {
            if (!sql) {
                flagsB &= ~(std::uint32_t(PrepareAgain) | RepeatExecution);
                int copied = sqlText.data   ? kept.assign(sqlText.data, sqlText.length)
                             : preparedText ? kept.assign(preparedText->data, preparedText->length)
                                            : kept.assign(u"", 0);
                if (copied) {
                    return call.finish(SQL_ERROR);
                }
                sql = std::make_unique<BaseSqlStringW>(kept.data, std::int32_t(kept.length));
                if (!sql || resetStatement()) {
                    return call.finish(SQL_ERROR);
                }
            }
            if (prepareSql(*sql)) {
                return call.finish(SQL_ERROR);
            }
            if (flagsB & Reentry) {
                if (keepResumeSql(sql.release()) || pushResumePoint(1)) {
                    return call.finish(SQL_ERROR);
                }
                return call.finish(SQL_STILL_EXECUTING);
            }
            sql.reset();
            origin = BaseStmtOrigin::Prepared;
        }
        if (resume != 2) {
            setsDone = currentSet = 0;
            if (preCheckParameters(*this)) {
                return call.finish(SQL_ERROR);
            }
        }
        resume = 0;
        std::uint16_t needData = 0;
        if (executeWorker(0, &needData, nullptr)) {
            return call.finish(SQL_ERROR);
        }
        if (flagsB & Reentry) {
            return call.finish(pushResumePoint(2) ? SQL_ERROR : SQL_STILL_EXECUTING);
        }
        if (flagsB & RepeatExecution) {
            prepareFirst = true;
            continue;
        }
        if (needData) {
            return call.finish(SQL_NEED_DATA);
        }
        break;
    }
    if (fillOutputParameters()) {
        return call.finish(SQL_ERROR);
    }
    downgradeConcurrency();
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseStatement::execDirect(const char16_t* text, SQLINTEGER length) {
    BaseStatementCall call(*this, ApiExecDirect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    // A resumed call goes on with the preparation (1) or the execution (2) that was pending,
    // over the copy of the text it kept.
    std::size_t resume = 0;
    std::unique_ptr<BaseSqlStringW> sql;
    // The rewrite grows its own buffer to whatever the replaced literals need.
    ZuStringW rewritten;
    if (flagsB & Reentry) {
        std::size_t keptLength = popResumePoint();
        std::size_t keptText = popResumePoint();
        resume = popResumePoint();
        if (resume == 1) {
            sql.reset(takeResumeSql(popResumePoint()));
        }
        if (keptText != reinterpret_cast<std::uintptr_t>(execDirectText.data) || keptLength != execDirectText.length ||
            (resume != 1 && resume != 2) || (resume == 1 && !sql)) {
            postSqlStateError(ZuSqlStateIndex::SHY010);
            return call.finish(SQL_ERROR);
        }
        text = execDirectText.data;
        length = SQLINTEGER(execDirectText.length);
    } else {
        if (length == SQL_NTS) {
            length = text ? SQLINTEGER(strLenW(text)) : 0;
        } else if (length < 0) {
            postSqlStateError(ZuSqlStateIndex::SHY090);
            return call.finish(SQL_ERROR);
        }
        if (connection->driverCapabilities & RewriteLongNumericLiterals) {
            int unchanged = 1;
            if (rewriteSelectList(text, std::uint32_t(length), rewritten, &unchanged)) {
                return call.finish(SQL_ERROR);
            }
            if (!unchanged) {
                text = rewritten.data;
                length = SQLINTEGER(rewritten.length);
            }
        }
        if (state == BaseStmtState::CursorOpen && !(connection->workarounds2 & ExecuteWithOpenCursor)) {
            postSqlStateError(ZuSqlStateIndex::S24000);
            return call.finish(SQL_ERROR);
        }
        if (state != BaseStmtState::Allocated && closeResults(0, 0)) {
            return call.finish(SQL_ERROR);
        }
        origin = BaseStmtOrigin::ExecDirect;
    }
    // What the repeated call finds: the text (a copy of its own: the application's may be
    // gone), then the step and the words of the steps inside.
    auto suspend = [&](std::size_t step) {
        if (text != execDirectText.data && execDirectText.assign(text ? text : u"", std::uint32_t(length))) {
            return SQLRETURN(SQL_ERROR);
        }
        if (step == 1 && keepResumeSql(sql.release())) {
            return SQLRETURN(SQL_ERROR);
        }
        if (pushResumePoint(step) || pushResumePointer(execDirectText.data) || pushResumePoint(execDirectText.length)) {
            return SQLRETURN(SQL_ERROR);
        }
        return SQLRETURN(SQL_STILL_EXECUTING);
    };
    for (;;) {
        if (resume != 2) {
            if (resume != 1) {
                setsDone = currentSet = 0;
                sql = std::make_unique<BaseSqlStringW>(text ? text : u"", length);
                if (!sql) {
                    return call.finish(SQL_ERROR);
                }
            }
            if (prepareSql(*sql)) {
                closeResults(0, 0);
                return call.finish(SQL_ERROR);
            }
            if (flagsB & Reentry) {
                return call.finish(suspend(1));
            }
            sql.reset();
            origin = BaseStmtOrigin::ExecDirect;
        }
        std::uint16_t needData = 0;
        bool resumed = resume == 2;
        resume = 0;
        if ((!resumed && preCheckParameters(*this)) || executeWorker(0, &needData, nullptr)) {
            bool lost = false;
            for (std::uint32_t i = 0; i < errorList.count; ++i) {
                ZuError* record = errorList.at(i);
                if (record && record->sqlStateIndex == std::uint16_t(ZuSqlStateIndex::S08S01)) {
                    lost = true;
                }
            }
            if (lost) {
                closeResults(0, 0);
            } else {
                setState(BaseStmtState::Executed);
            }
            return call.finish(SQL_ERROR);
        }
        if (flagsB & Reentry) {
            return call.finish(suspend(2));
        }
        if (flagsB & RepeatExecution) {
            flagsB &= ~std::uint32_t(RepeatExecution);
            continue;
        }
        if (needData) {
            return call.finish(SQL_NEED_DATA);
        }
        break;
    }
    if (fillOutputParameters()) {
        return call.finish(SQL_ERROR);
    }
    downgradeConcurrency();
    attributes.flags &= ~std::uint32_t(BaseStmtAttributes::CursorChanged);
    return call.finish(SQL_SUCCESS);
}

SQLRETURN BaseStatement::moreResults() {
    BaseStatementCall call(*this, ApiMoreResults);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    bool resumed = (flagsB & Reentry) != 0;
    if (!resumed && state != BaseStmtState::Executed && state != BaseStmtState::CursorOpen) {
        return call.finish(SQL_NO_DATA);
    }
    int noMore = 1;
    if (origin != BaseStmtOrigin::Catalog) {
        if (!resumed) {
            setsDone = currentSet = 0;
        }
        flagsB &= ~std::uint32_t(Reentry);
        // Calls out to the driver under the statement's lock.
        if (nextResult(&noMore)) {
            return call.finish(SQL_ERROR);
        }
        if (flagsB & Reentry) {
            return call.finish(SQL_STILL_EXECUTING);
        }
    }
    if (!noMore) {
        SQLLEN count = -1;
        if (affectedRows(&count)) {
            return call.finish(SQL_ERROR);
        }
        affectedRowCount = count;
        flagsA &= ~std::uint32_t(ResultDescribed);
        return call.finish(markExecuted() ? SQL_ERROR : SQL_SUCCESS);
    }
    affectedRowCount = 0;
    int failed = origin == BaseStmtOrigin::Prepared ? resetStatement() : closeResults(0, 0);
    return call.finish(failed ? SQL_ERROR : SQL_NO_DATA);
}

SQLRETURN BaseStatement::rowCount(SQLLEN* count) {
    BaseStatementCall call(*this, ApiRowCount);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    if (!count) {
        return call.finish(SQL_SUCCESS);
    }
    if (resultColumnCount) {
        SQLLEN answer = -1;
        if ((connection->executionOptions & RowCountOfResults) && origin != BaseStmtOrigin::Catalog &&
            affectedRows(&answer)) {
            return call.finish(SQL_ERROR);
        }
        *count = answer;
        return call.finish(SQL_SUCCESS);
    }
    SQLLEN answer = affectedRowCount;
    if (answer == -1 && (connection->workarounds & UnknownRowCountAsOne)) {
        answer = 1;
    }
    *count = answer;
    return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- state after execution

int BaseStatement::markExecuted() {
    flagsB &= ~std::uint32_t(ExtendedFetchRunning);
    setState(BaseStmtState::Executed);
    flagsA &= ~std::uint32_t(TextPrepared);
    // A result nobody could describe cannot be fetched; taken for no result, it would turn
    // the failure into a success without rows.
    if (numResultColumns()) {
        return 1;
    }
    if (resultColumnCount) {
        setState(BaseStmtState::CursorOpen);
        flagsB &= ~std::uint32_t(ResultEnded);
        flagsA |= OpenResult;
        rowsetStart = 0;
        rowInRowset = 0;
    }
    return 0;
}

void BaseStatement::downgradeConcurrency() {
    if ((connection->environment && connection->environment->odbc2) || !(flagsA & ResultDescribed) ||
        !resultColumnCount || attributes.concurrency == SQL_CONCUR_READ_ONLY) {
        return;
    }
    // A grouped or combined result has no rows to change; one of several tables only when
    // the driver says its columns tell.
    if (!hasGroupBy && !hasUnion && !hasIntersect &&
        (!hasMultipleTables || (connection->driverCapabilities & ReadOnlyMultipleTables))) {
        for (std::uint32_t n = 1; n <= resultColumnCount; ++n) {
            auto* column = static_cast<BaseIRDRecord*>(ird->record(n));
            if (column && (column->updatable == SQL_ATTR_WRITE || column->updatable == SQL_ATTR_READWRITE_UNKNOWN)) {
                return;
            }
        }
    }
    attributes.savedConcurrency = attributes.concurrency;
    attributes.concurrency = SQL_CONCUR_READ_ONLY;
    postSqlStateWarning(ZuSqlStateIndex::S01S02);
}

int BaseStatement::fillOutputParameters() {
    auto answerNull = [](const ParamValue& v) {
        // NULL is what the indicator says: SQL_NULL_DATA, in both words when they differ.
        if (v.indicator) {
            *v.indicator = SQL_NULL_DATA;
        }
        if (v.octetLength) {
            *v.octetLength = SQL_NULL_DATA;
        }
    };
    if (flagsB & HiddenFirstMarker) {
        ParamValue v;
        BaseAXDRecord* record = markerCount ? apdOfMarker(*this, 1) : nullptr;
        if (!record || (!record->indicatorPtr && !record->octetLengthPtr)) {
            postSqlStateError(ZuSqlStateIndex::S22002);
            return 1;
        }
        bool driverFive = connection->environment && connection->environment->driverNumber == 5;
        if (!driverFive && parameterValueAt(0, 0, &v) == 0) {
            answerNull(v);
        }
    }
    for (std::uint32_t m = 1; m <= markerCount && m <= ipd->recordCount(); ++m) {
        BaseIPDRecord* description = ipdOfMarker(*this, m);
        if (description->paramType != SQL_PARAM_OUTPUT && description->paramType != SQL_PARAM_INPUT_OUTPUT) {
            continue;
        }
        BaseAXDRecord* record = apdOfMarker(*this, m);
        if (!record) {
            continue;
        }
        if (!record->indicatorPtr && !record->octetLengthPtr) {
            if (!(flagsB & InputOutputAsInput) && !record->dataPtr) {
                postSqlStateError(ZuSqlStateIndex::S22002);
                return 1;
            }
            continue;
        }
        ParamValue v;
        if ((flagsB & InputOutputAsInput) && parameterValueAt(appParameter(*this, m), 0, &v) == 0) {
            answerNull(v);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- positioned statements

int BaseStatement::prepareCurrentOfSet() {
    BaseStatement* cursor = connection->findStatementByCursorName(
        ZuSubStringW(currentOfCursorName.data ? currentOfCursorName.data : u"", currentOfCursorName.length));
    if (!cursor || cursor == this || cursor->state != BaseStmtState::CursorOpen || cursor->rowsetStart == 0 ||
        cursor->rowsetStart == -1) {
        postErrorMessage(ZuSqlStateIndex::S24000, MsgNoCurrentRow)->setSqlState(ZuSqlStateIndex::S24000);
        return 1;
    }
    if (!cursor->isCurrentRowPresent()) {
        postSqlStateError(ZuSqlStateIndex::SHY109);
        return 1;
    }
    return bindCurrentOfCursorValues(*cursor) || runCurrentOfGuard();
}

int BaseStatement::bindCurrentOfCursorValues(BaseStatement& cursor) {
    if (!preparedText || (!currentCofC && !positionedCofC)) {
        postSqlStateError(ZuSqlStateIndex::SHY000);
        return 1;
    }
    // positionedCofC holds every condition; currentCofC the ones with a marker this time.
    if (!positionedCofC) {
        positionedCofC = currentCofC;
    }
    BaseCofC& all = *positionedCofC;
    std::uint32_t n = all.records.count;
    if (currentOfReadRoom.size() != n) {
        currentOfReadRoom.assign(n, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* r = static_cast<BaseCofCRecord*>(all.record(i));
            // Wide values are counted in characters of two bytes.
            currentOfReadRoom[i] = r->cType == SQL_C_WCHAR ? 2 * r->maxLength : r->maxLength;
        }
    }
    bool changed = !currentOfTextHanded;
    std::uint32_t nulls = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* r = static_cast<BaseCofCRecord*>(all.record(i));
        // A fresh buffer each time: escaping may have left a block of another size.
        SQLLEN room = currentOfReadRoom[i] > 0 ? currentOfReadRoom[i] : 1;
        zuFree(r->value);
        r->value = zuMalloc(std::size_t(room));
        if (!r->value) {
            recordOutOfMemory();
            return 1;
        }
        r->maxLength = room;
        r->valueLength = 0;
        BaseCOutput out;
        out.cType = r->cType;
        out.buffer = r->value;
        out.bufferLength = room;
        out.length = &r->valueLength;
        out.indicator = &r->valueLength;
        // A piece state of its own: the cursor's own reading of the row stays where it was.
        BasePieceState piece;
        // Calls out to the driver under the statement's lock.
        if (cursor.getData(r->word16, out, &piece)) {
            postErrorMessage(ZuSqlStateIndex::SHY000, MsgCurrentOfValue)->addNumberParam(r->word16);
            return 1;
        }
        bool null = r->valueLength == SQL_NULL_DATA;
        if (!null && escapeCurrentOfValue(*r)) {
            recordOutOfMemory();
            return 1;
        }
        if (null != (r->bytes[1] != 0)) {
            if (writeCurrentOfOperator(*preparedText, *r, null)) {
                return 1;
            }
            r->bytes[1] = null ? 1 : 0;
            changed = true;
        }
        nulls += null ? 1 : 0;
    }
    if (currentCofC != positionedCofC) {
        delete currentCofC;
    }
    currentCofC = positionedCofC;
    if (nulls) {
        // A NULL compares with IS NULL and has no marker: the parameters are the others.
        BaseCofC* some = createCofC();
        if (!some) {
            recordOutOfMemory();
            return 1;
        }
        currentCofC = some;
        if (n > nulls && some->setParamCount(n - nulls)) {
            return 1;
        }
        std::uint32_t k = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* r = static_cast<BaseCofCRecord*>(all.record(i));
            if (!r->bytes[1] && some->record(k++)->copyFrom(*r)) {
                return 1;
            }
        }
    }
    if (!changed) {
        return 0;
    }
    std::uint32_t own = markerCount - ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    if (preparedText->markerPositions.count > own) {
        preparedText->markerPositions.count = own;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* r = static_cast<BaseCofCRecord*>(all.record(i));
        // The marker stands six units into either comparison form.
        if (!r->bytes[1] && preparedText->markerPositions.appendValue(std::size_t(r->word32) + 6)) {
            return 1;
        }
    }
    if (setDriverSql(*preparedText)) {
        return 1;
    }
    currentOfTextHanded = true;
    changeState(BaseStmtState::Prepared);
    flagsA |= TextPrepared;
    return 0;
}

int BaseStatement::sendCurrentOfCursorValues() {
    if (!currentCofC) {
        return 0;
    }
    std::uint32_t base = markerCount - ((flagsB & HiddenFirstMarker) ? 1u : 0u);
    for (std::uint32_t k = 0; k < currentCofC->records.count; ++k) {
        auto* r = static_cast<BaseCofCRecord*>(currentCofC->record(k));
        // Calls out to the driver under the statement's lock.
        if (sendParamData(std::uint16_t(base + k + 1), r->value, r->valueLength, PieceWhole)) {
            return 1;
        }
    }
    return 0;
}

int BaseStatement::runCurrentOfGuard() {
    if (!currentOfGuard.data || !currentOfGuard.length || !preparedText ||
        currentOfConditionsAt + currentOfConditionsLength > preparedText->length) {
        return 0;
    }
    ZuStringW text;
    if (text.assign(currentOfGuard.data, currentOfGuardPrefix) ||
        text.append(preparedText->data + currentOfConditionsAt, currentOfConditionsLength)) {
        return 1;
    }
    BaseStatement* helper = nullptr;
    if (connection->createStatement(&helper) || !helper) {
        return 1;
    }
    struct Drop {
        BaseStatement* helper;
        ~Drop() {
            helper->closeResults(1, 0);
            delete helper;
        }
    } drop{helper};
    if (helper->initialize()) {
        return 1;
    }
    helper->origin = BaseStmtOrigin::ExecDirect;
    BaseSqlStringW sql(text.data, std::int32_t(text.length));
    if (helper->prepareSql(sql)) {
        return 1;
    }
    // The helper's markers are the conditions' markers: the same values, bound as its own.
    std::uint32_t n = currentCofC ? currentCofC->records.count : 0;
    if (n && helper->ensureDescriptorRecords(n, 4)) {
        return 1;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        auto* r = static_cast<BaseCofCRecord*>(currentCofC->record(k));
        auto* bound = static_cast<BaseAXDRecord*>(helper->currentAPD->record(k + 1));
        bound->setConciseType(r->cType);
        bound->dataPtr = r->value;
        bound->octetLength = r->maxLength;
        bound->octetLengthPtr = &r->valueLength;
        bound->indicatorPtr = &r->valueLength;
        auto* described = static_cast<BaseIPDRecord*>(helper->ipd->record(k + 1));
        described->setConciseType(r->conciseType);
        described->length = r->length;
        described->octetLength = r->octetLength;
        described->precision = r->precision;
        described->scale = r->scale;
        described->paramType = SQL_PARAM_INPUT;
    }
    std::uint16_t needData = 0;
    if (helper->executeWorker(0, &needData, nullptr) || helper->numResultColumns()) {
        return 1;
    }
    std::int64_t rows = 0;
    if (helper->resultColumnCount) {
        bool noRow = true;
        // Calls out to the driver under the statement's lock.
        if (helper->fetchRow(&noRow)) {
            return 1;
        }
        if (!noRow) {
            SQLLEN length = 0;
            BaseCOutput out;
            out.cType = SQL_C_SBIGINT;
            out.buffer = &rows;
            out.bufferLength = sizeof rows;
            out.length = &length;
            out.indicator = &length;
            BasePieceState piece;
            // Calls out to the driver under the statement's lock.
            if (helper->getData(1, out, &piece)) {
                return 1;
            }
            if (length == SQL_NULL_DATA) {
                rows = 0;
            }
        }
    }
    return checkCurrentOfMatches(rows < 0 ? 0 : std::uint64_t(rows));
}

// ---------------------------------------------------------------- the worker

namespace {

struct LoopContext {
    BaseStatement& s;
    SQLULEN sets;
    SQLUSMALLINT* status;
    SQLULEN* processed;
    const SQLUSMALLINT* operations;
    std::uint16_t* needData;
    std::uint16_t* rowsAffected;
    // Every marker's type passed its check in a set of this call: the records stay as they
    // were for the sets after it.
    bool typesChecked = false;
    // The records and value layout of the first markers, settled at their first set; a
    // positioned statement settles nothing, as its sets bind the cursor's values anew.
    struct MarkerPlan {
        BaseIPDRecord* description = nullptr;
        BaseAXDRecord* record = nullptr;
        ValueLayout layout;
    };
    static constexpr std::uint32_t PlannedMarkers = 32;
    MarkerPlan plans[PlannedMarkers] = {};
};

void addRows(BaseStatement& s, SQLLEN count) {
    if (count == -1 || s.affectedRowCount == -1) {
        s.affectedRowCount = -1;
        return;
    }
    s.affectedRowCount += count;
}

// What follows a successful execution of a set or of the array. 0, or 1 after posting.
int afterExecution(LoopContext& x) {
    BaseStatement& s = x.s;
    if (s.markExecuted()) {
        return 1;
    }
    if (s.resultColumnCount) {
        // A positioned statement finds the cursor by this name.
        return !s.cursorName() && s.makeDefaultCursorName() ? 1 : 0;
    }
    SQLLEN count = 0;
    // Calls out to the driver under the statement's lock.
    if (s.affectedRows(&count)) {
        return 1;
    }
    addRows(s, count);
    if (count != 0 && x.rowsAffected) {
        *x.rowsAffected = 1;
    }
    if ((s.flagsB & BaseStatement::PositionedStatement) && count != 1 && count != -1) {
        // A positioned change that met no row or several is still a success, with a warning.
        const bool odbc2 = s.connection->environment && s.connection->environment->odbc2;
        postWarningMessage(odbc2 ? (count == 0 ? ZuSqlStateIndex::S01S03 : ZuSqlStateIndex::S01S04)
                                 : ZuSqlStateIndex::S01001,
                           count == 0 ? MsgPositionedNoRow : MsgPositionedSeveralRows);
    }
    return 0;
}

// The end of the transaction of a loop that switched autocommit off, with autocommit back.
// 0, or 1 after posting.
int endLoopTransaction(BaseStatement& s, SQLUSMALLINT* status, SQLULEN sets, bool failed) {
    BaseConnection& c = *s.connection;
    if (!s.commitAtLoopEnd) {
        return 0;
    }
    int rc = 0;
    s.commitAtLoopEnd = false;
    // The sets reported done are committed; when that fails they are rolled back and
    // reported failed, so that a status never claims a change that was not kept.
    if (s.setsDone) {
        // Calls out to the driver under the statement's lock.
        if (c.endTransaction(SQL_COMMIT)) {
            c.endTransaction(SQL_ROLLBACK);
            if (status) {
                for (SQLULEN r = 0; r < sets; ++r) {
                    if (status[r] == SQL_PARAM_SUCCESS || status[r] == SQL_PARAM_SUCCESS_WITH_INFO) {
                        status[r] = SQL_PARAM_ERROR;
                    }
                }
            }
            s.setsDone = 0;
            rc = 1;
        }
    } else if (failed) {
        c.endTransaction(SQL_ROLLBACK);
    }
    c.flagsA &= ~std::uint32_t(BaseConnection::LocalTransactionOpen);
    if (setAutocommit(c, true)) {
        rc = 1;
    }
    return rc;
}

// The end of the loop: the transaction of a loop that switched autocommit off, the marks of
// a commit that deletes cursors, the array size back. 0, or 1 after posting.
int endLoop(LoopContext& x, bool failed) {
    BaseStatement& s = x.s;
    BaseConnection& c = *s.connection;
    int rc = endLoopTransaction(s, x.status, x.sets, failed);
    s.flagsB &= ~std::uint32_t(BaseStatement::DataAtExecution);
    *x.needData = 0;
    if ((c.workarounds & BaseStatement::PrepareAgainAfterCommit) && c.autocommit && !s.resultColumnCount) {
        int infoFailed = 0;
        if (infoValue(c, SQL_CURSOR_COMMIT_BEHAVIOR, &infoFailed) == SQL_CB_DELETE && !infoFailed) {
            ZuLock held(c.statementsLock);
            if (ZuNode* n = c.statements.head()) {
                do {
                    auto* other = static_cast<BaseStatement*>(n);
                    if (other->origin == BaseStmtOrigin::Prepared) {
                        other->flagsB |= BaseStatement::PrepareAgain;
                    }
                    n = n->next;
                } while (n != c.statements.head());
            }
        }
    }
    s.currentAPD->arraySize = s.savedArraySize ? s.savedArraySize : s.currentAPD->arraySize;
    if (s.flagsB & BaseStatement::BatchesParameterSets) {
        s.errorList.demoteAllToWarnings();
        spreadStatuses(s, x.sets, failed ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS);
    }
    return rc;
}

// A set failed: when earlier sets ran, the call is a success with warnings. A set that ran
// without an error succeeded whatever rows it changed; the sets a batch gathered have not
// run. The failing set stays counted as processed.
int failLoop(LoopContext& x) {
    BaseStatement& s = x.s;
    if ((s.flagsB & BaseStatement::PositionedStatement) && s.errorList.count) {
        appendMessageToErrorAt(MsgPositionedFailed, 0);
    }
    bool earlier = s.setsDone > 0 && !(s.flagsB & BaseStatement::BatchesParameterSets);
    int endFailed = endLoop(x, true);
    if (earlier && !endFailed) {
        s.errorList.demoteAllToWarnings();
        s.flagsB |= BaseStatement::SetFailedAfterSuccess;
        return 0;
    }
    return 1;
}

// What a pending execution leaves for the repeated call: where it goes on (1 the current
// set, 2 the array execution), the diagnostics count at the start of the set, and the set
// count and the array size, which a batch may have shrunk meanwhile. 0, or 1 after posting.
int suspendWorker(LoopContext& x, std::size_t step, std::size_t before) {
    BaseStatement& s = x.s;
    return s.pushResumePoint(step) || s.pushResumePoint(before) || s.pushResumePoint(x.sets) ||
                   s.pushResumePoint(s.savedArraySize)
               ? 1
               : 0;
}

// The whole array in one execution. 0 done, 1 failed, 2 go on set by set, 3 the execution
// is pending. A resumed call only executes again.
int runArray(LoopContext& x, std::uint16_t first, bool resumed) {
    BaseStatement& s = x.s;
    std::int32_t row = 0;
    s.errorList.currentRow = &row;
    struct Unlink {
        BaseErrorList& list;
        ~Unlink() { list.currentRow = nullptr; }
    } unlink{s.errorList};
    if (resumed) {
        // The execution's diagnostics name the set the value loop ended on.
        for (SQLULEN r = 0; first < s.markerCount && r < x.sets; ++r) {
            if (!x.operations || x.operations[r] != SQL_PARAM_IGNORE) {
                row = std::int32_t(r);
            }
        }
    }
    // No set is processed before the array is executed, but one whose value is refused on
    // the way: that one, with an error.
    if (!resumed && x.processed) {
        *x.processed = 0;
    }
    for (std::uint32_t m = first + 1u; !resumed && m <= s.markerCount; ++m) {
        std::uint16_t parameter = appParameter(s, m);
        BaseIPDRecord* description = ipdOfMarker(s, m);
        BaseAXDRecord* record = apdOfMarker(s, m);
        for (SQLULEN r = 0; r < x.sets; ++r) {
            if (x.operations && x.operations[r] == SQL_PARAM_IGNORE) {
                continue;
            }
            row = std::int32_t(r);
            auto refused = [&x, r] {
                if (x.status) {
                    x.status[r] = SQL_PARAM_ERROR;
                }
                if (x.processed) {
                    *x.processed = r + 1;
                }
                return 1;
            };
            BaseStatement::ParamValue v;
            if (markerValueAt(s, record, description, m, parameter, r, &v)) {
                return refused();
            }
            if (v.indicator && *v.indicator == DefaultParam &&
                !(s.connection->executionOptions & BaseStatement::DefaultParametersAllowed)) {
                postErrorMessage(ZuSqlStateIndex::S07S01, MsgDefaultParameter)->addNumberParam(parameter);
                return refused();
            }
            if (description->paramType == SQL_PARAM_INPUT && !description->flagBytes[1] &&
                s.validateParameterBinding(parameter, *record, *description, true)) {
                return refused();
            }
            if (v.length != SQL_NULL_DATA && isDataAtExecution(v.length)) {
                s.flagsB |= BaseStatement::ParameterSetBySet;
                s.setsDone = s.currentSet = 0;
                s.onCursorClosed(0);
                return 2;
            }
            if (checkValue(s, v, parameter)) {
                return refused();
            }
        }
        if (record->dataPtr && record->octetLength == -1) {
            postErrorMessage(ZuSqlStateIndex::S07002, MsgBufferLengthUnknown)->addNumberParam(parameter);
            return 1;
        }
        if (checkParameterType(s, *description, parameter)) {
            return 1;
        }
        std::uint32_t before = s.errorList.count;
        // Calls out to the driver under the statement's lock.
        int failed = s.sendParamData(parameter, nullptr, 0, BaseStatement::PieceBoundArray);
        if (s.errorList.count > before) {
            tagParameterDiagnostics(s, before, parameter);
        }
        if (failed) {
            return 1;
        }
    }
    if (!resumed && s.checkLiteralLengths()) {
        return 1;
    }
    s.flagsB &= ~std::uint32_t(BaseStatement::Reentry);
    // Calls out to the driver under the statement's lock.
    int failed = s.executePreparedStmt();
    if (!failed && (s.flagsB & BaseStatement::Reentry)) {
        return 3;
    }
    // Every set went to the driver; the statuses tell how each fared.
    if (x.processed) {
        *x.processed = x.sets;
    }
    freeConversionBuffers(s);
    if (failed) {
        return 1;
    }
    if (s.flagsB & BaseStatement::RepeatExecution) {
        return 0;
    }
    *x.needData = 0;
    if (afterExecution(x)) {
        return 1;
    }
    s.setsDone = std::uint32_t(x.sets);
    return 0;
}

// One set's parameters to the driver. 0 sent, 1 failed, 2 stopped for data.
int sendSet(LoopContext& x, std::uint16_t first) {
    BaseStatement& s = x.s;
    SQLULEN r = s.currentSet;
    const bool planning = !(s.flagsB & BaseStatement::PositionedStatement);
    for (std::uint32_t m = first + 1u; m <= s.markerCount; ++m) {
        std::uint16_t parameter = appParameter(s, m);
        LoopContext::MarkerPlan* plan = planning && m <= LoopContext::PlannedMarkers ? &x.plans[m - 1] : nullptr;
        BaseIPDRecord* description;
        BaseAXDRecord* record;
        BaseStatement::ParamValue v;
        if (plan && plan->record) {
            description = plan->description;
            record = plan->record;
            readParameterValue(s, *record, plan->layout, r, &v);
        } else {
            description = ipdOfMarker(s, m);
            record = apdOfMarker(s, m);
            if (markerValueAt(s, record, description, m, parameter, r, &v)) {
                return 1;
            }
        }
        if (v.indicator && *v.indicator == DefaultParam &&
            !(s.connection->executionOptions & BaseStatement::DefaultParametersAllowed)) {
            postErrorMessage(ZuSqlStateIndex::S07S01, MsgDefaultParameter)->addNumberParam(parameter);
            return 1;
        }
        if (description->paramType == SQL_PARAM_INPUT && !description->flagBytes[1] &&
            s.validateParameterBinding(parameter, *record, *description, true)) {
            return 1;
        }
        if (plan && !plan->record) {
            // Settled once the binding is known to be sound.
            plan->description = description;
            plan->record = record;
            plan->layout = layoutOf(s, *record, *description);
        }
        if (v.length != SQL_NULL_DATA && isDataAtExecution(v.length)) {
            SQLLEN length = v.length;
            if (length <= SQL_LEN_DATA_AT_EXEC_OFFSET &&
                !(s.connection->driverCapabilities & BaseStatement::KnownDataAtExecLength)) {
                length = SQL_DATA_AT_EXEC;
            }
            if (isLongSqlType(description->conciseType)) {
                SQLLEN size = SQLLEN(description->columnSize);
                if (length <= SQL_LEN_DATA_AT_EXEC_OFFSET && record->octetLength != -1) {
                    size = SQL_LEN_DATA_AT_EXEC_OFFSET - length;
                }
                SQLLEN cap = SQLLEN(s.connection->defaultLongDataBufferLength);
                bool uncapped = (s.connection->executionOptions & BaseStatement::UncappedLongData) != 0;
                description->longDataLimit = cap > 0 && !uncapped && size > cap ? cap : size;
            }
            s.setState(BaseStmtState::Executing);
            s.flagsB |= BaseStatement::DataAtExecution;
            s.pendingParameter = std::uint16_t(m);
            *x.needData = 1;
            return 2;
        }
        if (checkValue(s, v, parameter)) {
            return 1;
        }
        description->longDataLimit = transferLength(*description, v);
        if (!x.typesChecked && checkParameterType(s, *description, parameter)) {
            return 1;
        }
        if (s.connection->activeFailoverMode == 2 && s.savedParameters.descriptor) {
            auto* copy = static_cast<BaseAXDRecord*>(s.savedParameters.descriptor->record(m));
            if (copy && s.saveParameterValue(*copy, v)) {
                return 1;
            }
        }
        std::uint32_t before = s.errorList.count;
        // Calls out to the driver under the statement's lock.
        int failed = s.sendParamData(parameter, v.data, v.length, BaseStatement::PieceWhole);
        if (s.errorList.count > before) {
            tagParameterDiagnostics(s, before, parameter);
        }
        if (failed) {
            delete s.driverRequest;
            s.driverRequest = nullptr;
            s.paramText.reset();
            return 1;
        }
    }
    return 0;
}

// The parameter sets one by one from the current set; a resumed call executes the current
// set again, whose values the driver has, with before the diagnostics count at its start.
int runSets(LoopContext& x, std::uint16_t first, bool resumed, std::uint32_t resumedBefore) {
    BaseStatement& s = x.s;
    BaseConnection& c = *s.connection;
    std::uint32_t batching =
        s.flagsB & (std::uint32_t(BaseStatement::BatchesParameterSets) | BaseStatement::TakesParameterArray);
    if (first == 0 && s.currentSet == 0 && s.setsDone == 0 && !s.resultColumnCount && x.sets >= 2 && c.autocommit &&
        !resumed && !batching) {
        int infoFailed = 0;
        if (infoValue(c, SQL_CURSOR_COMMIT_BEHAVIOR, &infoFailed) == SQL_CB_DELETE && !infoFailed) {
            if (setAutocommit(c, false) || c.ensureTransaction()) {
                return 1;
            }
            s.commitAtLoopEnd = c.distributedState == BaseConnection::NotEnlisted;
        }
    }
    bool batch = (s.flagsB & BaseStatement::BatchesParameterSets) != 0;
    std::int32_t row = 0;
    s.errorList.currentRow = &row;
    struct Unlink {
        BaseErrorList& list;
        ~Unlink() { list.currentRow = nullptr; }
    } unlink{s.errorList};
    for (; s.currentSet < x.sets; ++s.currentSet, first = 0) {
        SQLULEN r = s.currentSet;
        row = std::int32_t(r);
        if (x.processed) {
            *x.processed = r + 1;
        }
        bool last = r + 1 == x.sets;
        bool ignored = x.operations && x.operations[r] == SQL_PARAM_IGNORE;
        if (ignored && !(batch && last)) {
            continue;
        }
        std::uint32_t before = resumed ? resumedBefore : s.errorList.count;
        bool positioned = (s.flagsB & BaseStatement::PositionedStatement) != 0;
        int sent = 0;
        if (!ignored && !resumed) {
            // A set resumed after data at execution has its row values already.
            if (positioned && first == 0) {
                sent = s.prepareCurrentOfSet();
            }
            if (sent == 0) {
                sent = sendSet(x, first);
                // A whole set of a plain statement checked every marker's type.
                x.typesChecked = x.typesChecked || (sent == 0 && first == 0 && !positioned);
            }
            if (sent == 0 && positioned) {
                sent = s.sendCurrentOfCursorValues();
            }
        }
        if (sent == 2) {
            return 0;
        }
        bool failed = sent == 1;
        if (!failed && (!batch || last)) {
            if (!resumed && batch && x.operations && x.sets >= 2) {
                SQLULEN skipped = 0;
                for (SQLULEN k = 0; k < x.sets; ++k) {
                    skipped += x.operations[k] == SQL_PARAM_IGNORE ? 1 : 0;
                }
                if (skipped) {
                    s.currentAPD->arraySize = x.sets - skipped;
                    s.onParamsetSizeChange(x.sets - skipped);
                }
            }
            failed = !resumed && s.checkLiteralLengths() != 0;
            s.flagsB &= ~std::uint32_t(BaseStatement::Reentry);
            // Calls out to the driver under the statement's lock.
            if (!failed) {
                failed = s.executePreparedStmt() != 0;
            }
            if (!failed && (s.flagsB & BaseStatement::Reentry)) {
                // The driver keeps the request and the values until the execution completes.
                return suspendWorker(x, 1, before);
            }
            freeConversionBuffers(s);
            delete s.driverRequest;
            s.driverRequest = nullptr;
            s.paramText.reset();
        }
        resumed = false;
        // A single set has its status as much as each of an array.
        if (x.status && !batch) {
            x.status[r] = failed                       ? SQLUSMALLINT(SQL_PARAM_ERROR)
                          : s.errorList.count > before ? SQLUSMALLINT(SQL_PARAM_SUCCESS_WITH_INFO)
                                                       : SQLUSMALLINT(SQL_PARAM_SUCCESS);
        }
        if (failed) {
            return failLoop(x);
        }
        if (batch && !last) {
            if (!ignored) {
                ++s.setsDone;
            }
            continue;
        }
        if (s.flagsB & BaseStatement::RepeatExecution) {
            return 0;
        }
        if (afterExecution(x)) {
            if (x.status && !batch) {
                x.status[r] = SQL_PARAM_ERROR;
            }
            return failLoop(x);
        }
        if (!ignored) {
            ++s.setsDone;
        }
        if (s.resultColumnCount) {
            break;
        }
    }
    return endLoop(x, false);
}

} // namespace

int BaseStatement::executeWorker(std::uint16_t first, std::uint16_t* needData, std::uint16_t* rowsAffected) {
    *needData = 0;
    if (rowsAffected) {
        *rowsAffected = 0;
    }
    BaseAXD& apd = *currentAPD;
    // A resumed call continues where the execution was pending; the entry that called has
    // popped its own words already.
    bool resumed = (flagsB & Reentry) != 0;
    std::size_t step = 0;
    std::size_t resumedBefore = 0;
    SQLULEN sets = apd.arraySize ? apd.arraySize : 1;
    if (resumed) {
        savedArraySize = popResumePoint();
        sets = popResumePoint();
        resumedBefore = popResumePoint();
        step = popResumePoint();
        if (sets == 0 || (step != 1 && step != 2)) {
            postSqlStateError(ZuSqlStateIndex::SHY010);
            return 1;
        }
        // The diagnostics the pending call had may have been emptied by a refused call.
        if (resumedBefore > errorList.count) {
            resumedBefore = errorList.count;
        }
    }
    LoopContext x{*this, sets, ipd->arrayStatusPtr, ipd->rowsProcessedPtr, apd.arrayStatusPtr, needData, rowsAffected};
    bool fresh = !resumed && currentSet == 0 && first == 0 && setsDone == 0;
    if (fresh) {
        if (checkBindings(*this) || connection->ensureTransaction()) {
            return 1;
        }
        flagsB &=
            ~(std::uint32_t(ParameterSetBySet) | BatchesParameterSets | TakesParameterArray | SetFailedAfterSuccess);
        affectedRowCount = 0;
        savedArraySize = apd.arraySize;
        commitAtLoopEnd = false;
        // Calls out to the driver under the statement's lock.
        int capabilities = executeCapabilities();
        if (capabilities & 1) {
            flagsB |= BatchesParameterSets;
        }
        if (capabilities & 2) {
            flagsB |= TakesParameterArray;
        }
        if (x.status) {
            for (SQLULEN r = 0; r < x.sets; ++r) {
                x.status[r] = SQL_PARAM_UNUSED;
            }
        }
        savedParameters.clear();
        if (connection->activeFailoverMode == 2 && statementKind == KindSelect) {
            auto* copy = new BaseAXDWR(connection, true);
            if (!copy) {
                recordOutOfMemory();
                return 1;
            }
            if (!copy->holdsRecord0()) {
                delete copy;
                return 1;
            }
            savedParameters.descriptor = copy;
            if (copy->copyRecordsFrom(apd)) {
                return 1;
            }
            for (std::uint32_t i = 1; i <= copy->recordCount(); ++i) {
                BaseRecord* record = copy->record(i);
                record->dataPtr = nullptr;
                record->indicatorPtr = nullptr;
                record->octetLengthPtr = nullptr;
            }
        }
    }
    std::uint32_t capabilities = flagsB & (std::uint32_t(BatchesParameterSets) | TakesParameterArray);
    bool array = fresh && !(flagsB & (std::uint32_t(ParameterSetBySet) | PositionedEmulation)) && x.sets >= 2 &&
                 capabilities == TakesParameterArray && !(flagsB & PositionedStatement) && !nestedStatement;
    if (array || step == 2) {
        int rc = runArray(x, first, step == 2);
        if (rc == 0) {
            return endLoop(x, false);
        }
        if (rc == 1) {
            return failLoop(x);
        }
        if (rc == 3) {
            return suspendWorker(x, 2, 0);
        }
    }
    return runSets(x, first, step == 1, std::uint32_t(resumedBefore));
}

int BaseStatement::abandonParameterSets() {
    flagsB &= ~std::uint32_t(DataAtExecution);
    // The sets before the cancelled one ran and are reported done: they are kept as after a
    // set that failed.
    SQLULEN sets = currentAPD->arraySize ? currentAPD->arraySize : 1;
    int rc = endLoopTransaction(*this, ipd->arrayStatusPtr, sets, true);
    currentAPD->arraySize = savedArraySize ? savedArraySize : currentAPD->arraySize;
    freeConversionBuffers(*this);
    return rc;
}

// ---------------------------------------------------------------- hook defaults

int BaseStatement::sendParamData(std::uint16_t, const void*, SQLLEN, int) {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}
int BaseStatement::executePreparedStmt() {
    postSqlStateError(ZuSqlStateIndex::SHYC00);
    return 1;
}
int BaseStatement::affectedRows(SQLLEN* count) {
    *count = -1;
    return 0;
}

// ---------------------------------------------------------------- literals in the text

namespace {

enum class TokenKind { Space, Word, Number, Quoted, Punct };

struct Token {
    TokenKind kind;
    std::uint32_t start;
    std::uint32_t length;
};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool isWordUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'#' ||
           c == u'$' || c >= 0x80;
}

// Blanks, words, numbers, quoted texts (a doubled quote stays inside) and single units.
std::vector<Token> tokenize(const char16_t* t, std::uint32_t n) {
    std::vector<Token> tokens;
    std::uint32_t i = 0;
    while (i < n) {
        std::uint32_t start = i;
        char16_t c = t[i];
        TokenKind kind = TokenKind::Punct;
        if (isSpace(c)) {
            while (i < n && isSpace(t[i])) {
                ++i;
            }
            kind = TokenKind::Space;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            ++i;
            while (i < n) {
                if (t[i] == c) {
                    if (i + 1 < n && t[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = TokenKind::Quoted;
        } else if ((c >= u'0' && c <= u'9') || c == u'.') {
            while (i < n && ((t[i] >= u'0' && t[i] <= u'9') || t[i] == u'.')) {
                ++i;
            }
            kind = TokenKind::Number;
        } else if (isWordUnit(c)) {
            while (i < n && isWordUnit(t[i])) {
                ++i;
            }
            kind = TokenKind::Word;
        } else {
            ++i;
        }
        tokens.push_back(Token{kind, start, i - start});
    }
    return tokens;
}

bool wordIs(const char16_t* t, const Token& k, const char* word) {
    if (k.kind != TokenKind::Word || std::strlen(word) != k.length) {
        return false;
    }
    for (std::uint32_t i = 0; i < k.length; ++i) {
        char16_t c = t[k.start + i];
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - 32);
        }
        if (c != char16_t(word[i])) {
            return false;
        }
    }
    return true;
}

bool punctIs(const char16_t* t, const Token& k, char16_t c) { return k.kind == TokenKind::Punct && t[k.start] == c; }

// The characters a quoted literal stands for: a doubled quote is one character.
std::uint32_t literalLength(const char16_t* t, const Token& k) {
    std::uint32_t n = 0;
    char16_t q = t[k.start];
    std::uint32_t end = k.start + k.length - 1;
    for (std::uint32_t i = k.start + 1; i < end; ++i) {
        if (t[i] == q && i + 1 < end && t[i + 1] == q) {
            ++i;
        }
        ++n;
    }
    return n;
}

// The numeric literal an item holds: optional sign, digits with at most one point, blanks,
// optionally in one pair of parentheses. Its text and whether it is parenthesised.
bool numericItem(const char16_t* t, const std::vector<Token>& tokens, std::size_t from, std::size_t to,
                 std::uint32_t* start, std::uint32_t* end, bool* parenthesised, std::size_t* aliasAt) {
    std::size_t i = from;
    auto skipSpace = [&] {
        while (i < to && tokens[i].kind == TokenKind::Space) {
            ++i;
        }
    };
    skipSpace();
    *parenthesised = false;
    if (i < to && punctIs(t, tokens[i], u'(')) {
        *parenthesised = true;
        ++i;
        skipSpace();
    }
    if (i >= to) {
        return false;
    }
    *start = tokens[i].start;
    if (punctIs(t, tokens[i], u'-') || punctIs(t, tokens[i], u'+')) {
        ++i;
    }
    bool digits = false;
    std::uint32_t points = 0;
    std::uint32_t last = *start;
    while (i < to && (tokens[i].kind == TokenKind::Number || tokens[i].kind == TokenKind::Space)) {
        if (tokens[i].kind == TokenKind::Number) {
            for (std::uint32_t k = 0; k < tokens[i].length; ++k) {
                char16_t c = t[tokens[i].start + k];
                points += c == u'.' ? 1 : 0;
                digits = digits || c != u'.';
            }
            last = tokens[i].start + tokens[i].length;
        }
        ++i;
    }
    if (!digits || points > 1) {
        return false;
    }
    *end = last;
    if (*parenthesised) {
        if (i >= to || !punctIs(t, tokens[i], u')')) {
            return false;
        }
        ++i;
        skipSpace();
    }
    *aliasAt = to;
    if (i < to && wordIs(t, tokens[i], "AS")) {
        *aliasAt = i;
        return true;
    }
    return i == to;
}

} // namespace

int BaseStatement::rewriteSelectList(const char16_t* text, std::uint32_t length, ZuStringW& out, int* unchanged) {
    *unchanged = 1;
    replacedLiterals.clear();
    if (!text) {
        return 0;
    }
    std::vector<Token> tokens = tokenize(text, length);
    std::size_t i = 0;
    while (i < tokens.size() && tokens[i].kind == TokenKind::Space) {
        ++i;
    }
    if (i >= tokens.size() || !wordIs(text, tokens[i], "SELECT")) {
        return 0;
    }
    ++i;
    // Items end at a comma of level 0 or at FROM.
    std::vector<std::pair<std::size_t, std::size_t>> items;
    std::size_t itemStart = i;
    std::size_t rest = tokens.size();
    int level = 0;
    for (; i < tokens.size(); ++i) {
        const Token& k = tokens[i];
        if (punctIs(text, k, u'(')) {
            ++level;
        } else if (punctIs(text, k, u')')) {
            --level;
        } else if (level == 0 && punctIs(text, k, u',')) {
            items.emplace_back(itemStart, i);
            itemStart = i + 1;
        } else if (level == 0 && wordIs(text, k, "FROM")) {
            rest = i;
            break;
        }
    }
    items.emplace_back(itemStart, rest);
    if (out.assign(u"select ", 7)) {
        return 1;
    }
    bool changed = false;
    for (std::size_t n = 0; n < items.size(); ++n) {
        auto [from, to] = items[n];
        if (n && out.appendChar(u',')) {
            return 1;
        }
        std::uint32_t start = 0, end = 0;
        bool parenthesised = false;
        std::size_t aliasAt = to;
        if (from < to && numericItem(text, tokens, from, to, &start, &end, &parenthesised, &aliasAt) &&
            end - start > 19) {
            ReplacedLiteral literal;
            literal.text.assign(text + start, end - start);
            std::uint16_t digits = 0, fraction = 0;
            bool afterPoint = false;
            for (std::uint32_t k = start; k < end; ++k) {
                if (text[k] == u'.') {
                    afterPoint = true;
                } else if (text[k] >= u'0' && text[k] <= u'9') {
                    ++digits;
                    fraction = std::uint16_t(fraction + (afterPoint ? 1 : 0));
                }
            }
            literal.digits = digits;
            literal.fractionDigits = fraction;
            literal.length = std::uint16_t(end - start);
            literal.item = std::uint16_t(n);
            literal.aliasGiven = aliasAt < to;
            if (out.appendText(parenthesised ? u" (" : u" ") || out.appendText(u"101234567890123456.") ||
                (parenthesised && out.appendText(u") "))) {
                return 1;
            }
            if (literal.aliasGiven) {
                std::uint32_t a = tokens[aliasAt].start;
                std::uint32_t b = tokens[to - 1].start + tokens[to - 1].length;
                literal.alias.assign(text + a, b - a);
                if (out.appendChar(u' ') || out.append(text + a, b - a)) {
                    return 1;
                }
            } else if (out.appendText(u" AS KVWARE_NUMERIC_ALIAS") || out.appendUnsigned(std::uint32_t(n)) ||
                       out.appendChar(u' ')) {
                return 1;
            }
            replacedLiterals.push_back(std::move(literal));
            changed = true;
            continue;
        }
        while (to > from && tokens[to - 1].kind == TokenKind::Space) {
            --to;
        }
        if (from < to) {
            std::uint32_t a = tokens[from].start;
            std::uint32_t b = tokens[to - 1].start + tokens[to - 1].length;
            if (out.append(text + a, b - a)) {
                return 1;
            }
        }
    }
    if (rest < tokens.size()) {
        std::uint32_t a = tokens[rest].start;
        if (out.appendChar(u' ') || out.append(text + a, length - a)) {
            return 1;
        }
    }
    *unchanged = changed ? 0 : 1;
    return 0;
}

int BaseStatement::checkLiteralLengths() {
    // The analysed copy when preparation kept one, else the text as it was prepared.
    const char16_t* t = preparedText && preparedText->data ? preparedText->data : sqlText.data;
    std::uint32_t textLength = preparedText && preparedText->data ? preparedText->length : sqlText.length;
    if ((connection->driverCapabilities & NoLiteralLengthCheck) || !t) {
        return 0;
    }
    std::vector<Token> all = tokenize(t, textLength);
    std::vector<Token> k;
    for (const Token& token : all) {
        if (token.kind != TokenKind::Space) {
            k.push_back(token);
        }
    }
    auto textOf = [&](std::size_t a, std::size_t b) {
        std::u16string s;
        if (a < b) {
            std::uint32_t from = k[a].start;
            std::uint32_t to = k[b - 1].start + k[b - 1].length;
            s.assign(t + from, to - from);
        }
        return s;
    };
    std::u16string table;
    std::vector<std::u16string> columns;
    // The first token of each value.
    std::vector<Token> values;
    std::size_t i = 0;
    if (!k.empty() && wordIs(t, k[0], "INSERT")) {
        i = 1;
        if (i < k.size() && wordIs(t, k[i], "INTO")) {
            ++i;
        }
        std::size_t tableStart = i;
        while (i < k.size() && !wordIs(t, k[i], "VALUES") && !punctIs(t, k[i], u'(')) {
            ++i;
        }
        table = textOf(tableStart, i);
        if (table.empty()) {
            postSqlStateError(ZuSqlStateIndex::SHY000)->appendText(u" Invalid SQL String");
            return 1;
        }
        if (i < k.size() && punctIs(t, k[i], u'(')) {
            std::size_t from = ++i;
            for (; i < k.size() && !punctIs(t, k[i], u')'); ++i) {
                if (punctIs(t, k[i], u',')) {
                    columns.push_back(textOf(from, i));
                    from = i + 1;
                }
            }
            columns.push_back(textOf(from, i));
            ++i;
        }
        if (i >= k.size() || !wordIs(t, k[i], "VALUES")) {
            return 0;
        }
        ++i;
        if (i < k.size() && punctIs(t, k[i], u'(')) {
            ++i;
            int level = 0;
            bool first = true;
            for (; i < k.size(); ++i) {
                if (first) {
                    values.push_back(k[i]);
                    first = false;
                }
                if (punctIs(t, k[i], u'(')) {
                    ++level;
                } else if (punctIs(t, k[i], u')')) {
                    if (level-- == 0) {
                        break;
                    }
                } else if (level == 0 && punctIs(t, k[i], u',')) {
                    first = true;
                }
            }
        }
    } else if (!k.empty() && wordIs(t, k[0], "UPDATE")) {
        if (k.size() > 1 && wordIs(t, k[1], "STATISTICS")) {
            return 0;
        }
        i = 1;
        std::size_t tableStart = i;
        while (i < k.size() && !wordIs(t, k[i], "SET")) {
            ++i;
        }
        table = textOf(tableStart, i);
        if (table.empty() || i >= k.size()) {
            return 0;
        }
        ++i;
        while (i < k.size() && !wordIs(t, k[i], "WHERE")) {
            std::size_t from = i;
            while (i < k.size() && !punctIs(t, k[i], u'=')) {
                ++i;
            }
            columns.push_back(textOf(from, i));
            ++i;
            if (i < k.size()) {
                values.push_back(k[i]);
            }
            int level = 0;
            for (; i < k.size() && !wordIs(t, k[i], "WHERE"); ++i) {
                if (punctIs(t, k[i], u'(')) {
                    ++level;
                } else if (punctIs(t, k[i], u')')) {
                    --level;
                } else if (level == 0 && punctIs(t, k[i], u',')) {
                    ++i;
                    break;
                }
            }
        }
    } else {
        return 0;
    }
    bool anyLiteral = false;
    for (const Token& v : values) {
        anyLiteral = anyLiteral || (v.kind == TokenKind::Quoted && t[v.start] == u'\'');
    }
    if (!anyLiteral) {
        return 0;
    }
    std::u16string query;
    if (!columns.empty()) {
        query = u"SELECT ";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            query += (c ? u", " : u"") + columns[c];
        }
        query += u" FROM " + table + u" WHERE 0=1 ";
    } else {
        query = u"SELECT * FROM " + table;
    }
    BaseStatement* helper = nullptr;
    if (connection->createStatement(&helper) || !helper) {
        return 1;
    }
    int failed = helper->initialize();
    if (!failed) {
        BaseSqlStringW sql(query.data(), std::int32_t(query.size()));
        helper->origin = BaseStmtOrigin::ExecDirect;
        failed = helper->prepareSql(sql);
    }
    if (!failed) {
        helper->flagsA |= TextPrepared | OpenResult;
        failed = helper->numResultColumns();
        if (!failed && !helper->resultColumnCount) {
            failed = helper->executePreparedStmt() || helper->numResultColumns();
        }
    }
    for (std::size_t n = 0; !failed && n < values.size() && n < helper->resultColumnCount; ++n) {
        const Token& v = values[n];
        if (v.kind != TokenKind::Quoted || t[v.start] != u'\'') {
            continue;
        }
        BaseRecord* column = helper->ird->record(std::uint32_t(n + 1));
        switch (column ? column->conciseType : 0) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_BINARY:
        case SQL_VARBINARY:
            if (SQLLEN(literalLength(t, v)) > column->length) {
                postSqlStateError(ZuSqlStateIndex::S22001);
                failed = 1;
            }
            break;
        default:
            break;
        }
    }
    helper->closeResults(1, 0);
    delete helper;
    return failed ? 1 : 0;
}
