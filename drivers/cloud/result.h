// One engine message, request or reply: the header words, the per-mode words and texts, the
// column description and row block of a data reply, and the chain of a multi reply. A
// connection keeps one request and one reply record for its whole life.
#pragma once

#include <cstdint>

class HsqlByteArrayInputStream;
class HsqlByteArrayOutputStream;
class ResultData;
class ResultMetaData;
struct DriverTypeRow;

namespace HsqlMode {
constexpr std::int32_t UpdateCount = 1;
constexpr std::int32_t Error = 2;
constexpr std::int32_t Data = 3;
constexpr std::int32_t StatementId = 4;
constexpr std::int32_t ParameterDescription = 5;
constexpr std::int32_t AckClose = 7;
constexpr std::int32_t BatchExecute = 9; // request; the reply of the same number is batch data
constexpr std::int32_t AckEndTransaction = 10;
constexpr std::int32_t Fetch = 12;
constexpr std::int32_t BulkPrepare = 13;
constexpr std::int32_t BulkRows = 14;
constexpr std::int32_t BulkEnd = 15;
constexpr std::int32_t ConnectAck = 16;
constexpr std::int32_t Connect = 17; // request; the reply of the same number is the error layout
constexpr std::int32_t Disconnect = 18;
constexpr std::int32_t EndTransaction = 19;
constexpr std::int32_t ExecuteDirect = 20;
constexpr std::int32_t ExecutePrepared = 21;
constexpr std::int32_t CloseStatement = 22; // request; also a statement-id reply
constexpr std::int32_t Prepare = 23;
constexpr std::int32_t SetAttribute = 24;
constexpr std::int32_t AckSetAttribute = 25;
constexpr std::int32_t Multi = 26;
constexpr std::int32_t SavepointNameAttribute = 10027;
} // namespace HsqlMode

// What writes the rows of a parameter-set request (execute, batch execute, bulk rows): the
// values of each row sent, in the parameters' order and wire encoding. rows gets the number
// of rows written; sets that are skipped are not counted.
class ResultRowWriter {
public:
    virtual ~ResultRowWriter() = default;
    virtual int writeRows(HsqlByteArrayOutputStream& out, const ResultMetaData& parameters, std::uint32_t* rows) = 0;
};

class Result {
public:
    // Multi replies may hold multi replies; deeper nesting than this is refused.
    static constexpr int MaxNesting = 8;

    explicit Result(std::int32_t mode = HsqlMode::Error);
    ~Result() { clear(); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // Frees the rows, the description, the texts and the whole chain.
    void clear();
    // Serialises the request at the end of the stream, its length word patched at the end.
    int write(HsqlByteArrayOutputStream& out);
    // Parses one reply from the stream's position (behind the frame's length word).
    int process(HsqlByteArrayInputStream& in);
    int processMulti(HsqlByteArrayInputStream& in);
    // Posts each warning of a warning list as it is read.
    int readWarnings(HsqlByteArrayInputStream& in);

    std::uint32_t fetchSize = 0;
    std::int32_t mode;
    std::int32_t sessionId1 = 0;
    std::int32_t sessionId2 = 0;
    std::int32_t statementId = 0;
    std::int32_t argument = 0;
    ResultMetaData* metadata = nullptr;
    char16_t* text1 = nullptr;
    char16_t* text2 = nullptr;
    char16_t* text3 = nullptr;
    Result* next = nullptr;
    std::int32_t callLimit = 0;
    std::int32_t callLimitBehavior = 0;
    std::int32_t readOnly = 0;
    ResultData* rows = nullptr;
    ResultRowWriter* rowWriter = nullptr; // borrowed
    const DriverTypeRow* typeTable = nullptr; // borrowed: the first row in use

private:
    int processAt(HsqlByteArrayInputStream& in, int depth);
    int processMultiAt(HsqlByteArrayInputStream& in, int depth);
    int readTexts(HsqlByteArrayInputStream& in);
    int readRows(HsqlByteArrayInputStream& in);
    int writeParameterSets(HsqlByteArrayOutputStream& out);
    void freeChain();
};

// The mode of a reply frame is one the driver reads.
bool hsqlIsReplyMode(std::int32_t mode);
