// The cloud driver's statement: the framework's statement whose execution hooks talk to the
// engine through the connection's request and reply. A statement with parameter markers is
// prepared on the engine before every execution, so that the parameter description the rows
// are written from is the engine's current one; parameter sets go as one batch request.
//
// The parameter values the framework hands over are kept per parameter and per parameter set
// until the request is written: bound buffers are borrowed (the application keeps them valid
// until the execution ends), data at execution is copied.
#pragma once

#include "basestmt.h"
#include "result.h"

#include "zustring.h"

#include <cstdint>
#include <memory>
#include <vector>

class BaseSqlStringW;
struct HsqlNumeric;
class ResultData;
class ResultMetaData;
class SforceConnection;

namespace SforceMessage {
// A query with parameter markers was given more than one parameter set.
constexpr std::uint16_t SelectWithParameterArray = 1258;
} // namespace SforceMessage

// The values of one parameter: per parameter set its data, byte length (SQL_NULL_DATA for
// NULL) and whether the driver owns the data; the chunk limit of data sent in pieces.
struct SforceParamValues {
    struct Value {
        const void* data = nullptr;
        SQLLEN length = 0;
        bool owned = false;
    };
    SforceParamValues() = default;
    ~SforceParamValues();
    SforceParamValues(const SforceParamValues&) = delete;
    SforceParamValues& operator=(const SforceParamValues&) = delete;

    // Room for set index; old entries stay and new ones are empty. 0, or 1 on out of memory.
    int reserveFor(std::uint32_t index, std::uint32_t arraySize);
    // Frees the owned data of every set.
    void release();

    Value* values = nullptr;
    std::uint32_t capacity = 0;
    SQLLEN chunkLimit = 0;
};

class SforceStatement : public BaseStatement {
public:
    explicit SforceStatement(SforceConnection* connection);
    ~SforceStatement() override;

    int initialize() override;
    int takeSqlTextW(BaseSqlStringW& sql) override;
    int executePreparedStmt() override;
    int describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                          SQLSMALLINT* nullable) override;
    int affectedRows(SQLLEN* count) override;
    int sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode) override;
    int onCursorClosed(int parameters) override;
    int onReset() override;
    int onDrop(int drop) override;
    // Data at execution can always be cancelled: nothing has reached the engine yet.
    int cancelDataAtExecution() override { return 0; }
    // From another thread: the request in flight for this statement is interrupted (over TCP
    // that ends the link); the running call then answers HY008.
    void cancelRunningCall() override;
    // Parameter sets go to the engine as one batch.
    int executeCapabilities() override { return 1; }
    // Every execution with markers is prepared on the engine afresh and each value converted
    // to the parameter type it describes then: a rebinding with another type, size or scale
    // between executions needs no check.
    bool acceptsRebinding() const override { return true; }

    // The implementation descriptors are the driver's own, and the result is described
    // from the engine's column description.
    BaseIRD* createIRD() override;
    BaseIPD* createIPD() override;
    BaseCofC* createCofC() override;
    int describeResult() override;

    // Rows come from the block of the last reply; a used-up block is refilled by a fetch
    // request while the engine has rows left. Only forward-only reading is offered.
    int fetchRow(bool* noRow) override;
    int getData(SQLUSMALLINT column, const BaseCOutput& out, BasePieceState* piece) override;
    int fetchRandomRow(SQLLEN row) override;
    int fetchRandomRowStatus(std::int64_t row, SQLUSMALLINT* status) override;
    int getBinaryCharacterData(SQLUSMALLINT column, SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* length) override;

    // Request 23 with the text to send; the statement id and both descriptions are taken
    // from the reply. 0, or 1 after posting.
    int prepareOnEngine();
    // Request 22 for the engine statement, when there is one.
    int closeEngineStatement();
    void releaseParameterValues();
    // The value area of a parameter (1-based), kept in its IPD or current-of-cursor record;
    // null when there is no such record.
    SforceParamValues* parameterValues(std::uint16_t parameter);
    // Parameter sets of the current execution: the application's array size, at least 1.
    std::uint32_t parameterSetCount() const;
    // The statement's final text: the analysed text of a direct execution, else the text
    // the framework handed over, else the application's.
    const char16_t* finalText(std::uint32_t* length) const;
    // Whether the named-parameter rewrite was made from the current final text.
    bool rewriteIsCurrent() const;
    // The text the engine is given.
    const char16_t* textToSend() const;
    SforceConnection& sforceConnection() const;
    // The description of the next result; records that borrowed names from the old one let
    // them go and are described again.
    void replaceResultDescription(ResultMetaData* description);
    void forgetBorrowedNames();

    std::int32_t engineStatementId = 0;
    bool prepared = false;
    ResultMetaData* resultDescription = nullptr;
    bool noResultSet = false;
    // The mode-5 message that describes the parameters.
    Result* parameterDescription = nullptr;
    const std::int16_t* parameterRawTypes = nullptr;
    const std::uint32_t* parameterModes = nullptr;
    ResultData* rowBlock = nullptr;
    std::uint32_t currentRow = 0;
    // All ones: no limit.
    std::uint32_t rowsToFetch = 0;
    SQLLEN engineAffectedRows = 0;
    // The final text as the framework handed it over, when it is not the application's own
    // text; the named-parameter rewrite always starts from it.
    ZuStringW finalSql;
    bool useFinalSql = false;
    // The rewrite for named parameters, sent instead of the final text it was made from
    // while useDriverSql is set; parameterNames are the names it was made for.
    ZuStringW driverSql;
    ZuStringW rewrittenFrom;
    bool useDriverSql = false;
    std::vector<ZuStringW> parameterNames;
    std::uint32_t callLimit = 0;

private:
    void destroyResultDescription();
    int deliverNumeric(SQLUSMALLINT column, const HsqlNumeric& stored, const BaseCOutput& out, BasePieceState* piece);
};

// The k-th parameter marker of text (outside quoted text and comments) is replaced by the
// k-th name followed by " = ?". 0 with the rewrite in out; 1 after posting when there are
// fewer markers than names.
int sforceNameParameters(const char16_t* text, std::uint32_t length, const std::vector<ZuStringW>& names,
                         ZuStringW& out);
// Whether the text calls a procedure: CALL as its first word, or an ODBC call escape.
bool sforceIsProcedureCall(const char16_t* text);

// The wire form of a numeric structure: its two's-complement value, big-endian, in the
// fewest bytes that keep the sign (at most 17). A negative zero is sent as 0. 0 with the
// bytes and their count, or 1 after posting 22003 for a magnitude beyond the signed range.
int numericToUnscaledBytes(const SQL_NUMERIC_STRUCT& numeric, unsigned char out[17], std::uint32_t* count);

// Writes the rows of an execute or batch request from the statement's parameter values.
class SforceParameterRows : public ResultRowWriter {
public:
    explicit SforceParameterRows(SforceStatement& statement) : statement(statement) {}
    int writeRows(HsqlByteArrayOutputStream& out, const ResultMetaData& parameters, std::uint32_t* rows) override;
    // One parameter set: every parameter's presence byte and value.
    int writeParameterValue(HsqlByteArrayOutputStream& out, std::uint32_t set, const ResultMetaData& parameters);

private:
    SforceStatement& statement;
};
