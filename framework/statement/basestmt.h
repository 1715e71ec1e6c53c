// The statement handle's object. It belongs to one connection, whose statement list links
// it, owns its implicit descriptors and its diagnostics, and runs every entry operation
// inside its call bracket (BaseStatementCall). A driver derives its statement class and
// fills the hooks; entries whose bodies later work fills answer HYC00.
//
// Locks. A call takes the lock its connection's threading model selects (model 0: the
// statement's own API lock, which exists only while the application says it uses threads;
// model 1: the connection handle's lock; model 2: the driver's entry of the process lock
// table) in the enter bracket and gives it back in the leave bracket. The diagnostics lock
// guards the cancel flag and the running call's id against SQLCancel from another thread; it
// is taken after the API lock and never held while the API lock is waited for.
#pragma once

#include "baseerr.h"
#include "baseres.h"
#include "basetoc.h"
#include "zuarray.h"
#include "zulist.h"
#include "zulock.h"
#include "zustring.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseAXD;
class BaseCofC;
class BaseConnection;
class BaseDescriptor;
class BaseIPD;
class BaseIRD;
class BaseCofCRecord;
class BaseSqlString;
class BaseIRDRecord;
class BaseIPDRecord;
class BaseAXDRecord;
struct BaseCvtContext;
class BaseSqlStringW;
class BaseStatement;

// The state word.
enum class BaseStmtState : std::uint32_t {
    Allocated = 0,
    Prepared = 1,
    Executing = 2,
    NeedData = 3,
    PutData = 4,
    Executed = 5,
    CursorOpen = 6,
};

// How the statement got its SQL.
enum class BaseStmtOrigin : std::uint32_t { None = 0, Prepared = 1, ExecDirect = 2, Catalog = 3 };

// The lock a call on a statement or descriptor of the connection takes: the connection
// handle's API lock (threading model 1), the driver's entry of the process lock table
// (model 2), or the object's own lock (model 0); null when the lock is disabled or the
// caller is the handle's marked owner.
ZuCriticalSection* baseStatementSideLock(BaseConnection& connection, ZuCriticalSection& own);

// ---- statement attributes
// The attribute words every statement keeps, copied from its connection's statement-attribute
// defaults when the statement is made. Attributes that live in the descriptors (bindings,
// array sizes, status pointers) are read and written there.
struct BaseStmtAttributes {
    enum : std::uint32_t {
        AsyncEnable = 0x1u,
        NoScan = 0x2u,
        RetrieveData = 0x4u,
        // The cursor type, concurrency, keyset size, rowset size, fetch-bookmark pointer or
        // row array size changed since the last execution.
        CursorChanged = 0x8u,
        MetadataId = 0x10u,
    };
    explicit BaseStmtAttributes(const BaseConnection& connection);
    // The value of an attribute as SQLGetStmtAttr reports it; 0 for one nobody keeps.
    std::uintptr_t get(SQLINTEGER attribute, BaseStatement& statement) const;
    // Stores an accepted value; 0, or 1 after posting.
    int set(SQLINTEGER attribute, std::uintptr_t value, SQLINTEGER length, BaseStatement& statement);

    SQLULEN maxLength = 0;
    SQLULEN queryTimeout = 0;
    SQLULEN reserved = 0;
    SQLULEN maxRows = 0;
    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    // The concurrency asked for before an execution made the cursor read-only.
    SQLULEN savedConcurrency = 0;
    SQLULEN rowsetSize = 1;
    SQLULEN keysetSize = 0;
    SQLULEN useBookmarks = SQL_UB_OFF;
    SQLULEN cursorSensitivity = SQL_UNSPECIFIED;
    SQLPOINTER fetchBookmarkPtr = nullptr;
    std::uint32_t flags = RetrieveData;
};

class BaseStatement : public ZuNode {
public:
    // API ids of the entries.
    enum : std::uint16_t {
        ApiBindCol = 4,
        ApiCancel = 5,
        ApiColAttribute = 6,
        ApiDescribeCol = 8,
        ApiExecDirect = 11,
        ApiExecute = 12,
        ApiFetch = 13,
        ApiFreeStmt = 16,
        ApiGetCursorName = 17,
        ApiNumResultCols = 18,
        ApiPrepare = 19,
        ApiRowCount = 20,
        ApiSetCursorName = 21,
        ApiBulkOperations = 24,
        ApiColumns = 40,
        ApiGetData = 43,
        ApiGetStmtAttr = 46,
        ApiGetTypeInfo = 47,
        ApiParamData = 48,
        ApiPutData = 49,
        ApiSpecialColumns = 52,
        ApiStatistics = 53,
        ApiTables = 54,
        ApiColumnPrivileges = 56,
        ApiDescribeParam = 58,
        ApiExtendedFetch = 59,
        ApiForeignKeys = 60,
        ApiMoreResults = 61,
        ApiNumParams = 63,
        ApiPrimaryKeys = 65,
        ApiProcedureColumns = 66,
        ApiProcedures = 67,
        ApiSetPos = 68,
        ApiSetScrollOptions = 69,
        ApiTablePrivileges = 70,
        ApiBindParameter = 72,
        ApiCloseCursor = 1003,
        ApiSetStmtAttr = 1020,
        ApiFetchScroll = 1021,
    };
    // The API id while no call runs.
    static constexpr std::uint16_t NoCall = 65535;
    // The cached row count of a result not counted yet.
    static constexpr std::uint32_t UnknownRowCount = 0xFFFFFFFFu;
    // First flag word.
    enum : std::uint32_t {
        Constructed = 1u << 0,
        ResultDescribed = 1u << 1,
        TextPrepared = 1u << 3,
        OpenResult = 1u << 5,
    };
    // Second flag word.
    enum : std::uint32_t {
        ColumnsBound = 0x2u,
        HiddenFirstMarker = 0x20u,
        InputOutputAsInput = 0x40u,
        // The running call stopped for asynchronous completion: a driver hook set it and
        // returned, and the next call of the same entry resumes from the value stack.
        // Between calls it marks the pending call.
        Reentry = 0x100u,
        ExtendedFetchRunning = 0x800u,
        RowChangePending = 0x1000u,
        // The result's row count must be counted again, not taken from the cache.
        IgnoreCachedRowCount = 0x2000u,
        // An execution stopped for data at execution and waits for the application's
        // values (SQLParamData and SQLPutData); SQLCancel ends it.
        DataAtExecution = 0x4000u,
        ParameterSetBySet = 0x20000u,
    };
    // Statement kinds of the analysed SQL text that SQL_NO_DATA concerns.
    enum : std::uint32_t { KindDelete = 3, KindInsert = 6, KindSelect = 8, KindUpdate = 9 };
    // WORKAROUNDS bits read here.
    enum : std::uint32_t { UnbindOnClose = 0x20u, NameUnnamedColumns = 0x40u };
    // WORKAROUNDS2 bits read here.
    enum : std::uint32_t {
        KeepParametersOnReset = 0x10u,
        Odbc2DateTypesAlways = 0x800u,
        CancelClosesAlways = 0x40000u,
    };
    // The cursor-capability bit that keeps the cursor row count of an execution.
    static constexpr std::uint32_t CursorRowCountCapability = 0x200u;
    // Capability word C: SQLCancel of an ODBC 2 application runs without the connection lock.
    static constexpr std::uint32_t CancelWithoutConnectionLock = 0x400u;

    // Appends itself to the connection's statement list.
    explicit BaseStatement(BaseConnection* connection);
    // Leaves the connection's statement list.
    ~BaseStatement() override;

    // Second-phase initialisation: the implicit descriptors. 0, or 1 when the handle must
    // not be handed out.
    virtual int initialize();

    // ---- entry operations
    virtual SQLRETURN bindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                              SQLLEN* indicator);
    virtual SQLRETURN bindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                                    SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                    SQLLEN* indicator);
    virtual SQLRETURN bulkOperations(SQLSMALLINT operation);
    virtual SQLRETURN cancel();
    virtual SQLRETURN closeCursor();
    virtual SQLRETURN colAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
                                   SQLSMALLINT* textLength, SQLLEN* number);
    virtual SQLRETURN columnPrivileges(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                       SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength,
                                       const char16_t* column, SQLSMALLINT columnLength);
    virtual SQLRETURN columns(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                              SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength,
                              const char16_t* column, SQLSMALLINT columnLength);
    virtual SQLRETURN describeCol(SQLUSMALLINT column, char16_t* name, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable);
    virtual SQLRETURN describeParam(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                    SQLSMALLINT* nullable);
    virtual SQLRETURN execDirect(const char16_t* text, SQLINTEGER length);
    virtual SQLRETURN execute();
    virtual SQLRETURN extendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                                    SQLUSMALLINT* rowStatus);
    virtual SQLRETURN fetch();
    virtual SQLRETURN fetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    virtual SQLRETURN foreignKeys(const char16_t* pkCatalog, SQLSMALLINT pkCatalogLength, const char16_t* pkSchema,
                                  SQLSMALLINT pkSchemaLength, const char16_t* pkTable, SQLSMALLINT pkTableLength,
                                  const char16_t* fkCatalog, SQLSMALLINT fkCatalogLength, const char16_t* fkSchema,
                                  SQLSMALLINT fkSchemaLength, const char16_t* fkTable, SQLSMALLINT fkTableLength);
    // SQL_DROP deletes the statement when it succeeds.
    virtual SQLRETURN freeStmt(SQLUSMALLINT option);
    virtual SQLRETURN getCursorName(char16_t* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength);
    virtual SQLRETURN sqlGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                 SQLLEN* indicator);
    virtual SQLRETURN getStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* stringLength);
    virtual SQLRETURN getTypeInfo(SQLSMALLINT sqlType);
    virtual SQLRETURN moreResults();
    virtual SQLRETURN numParams(SQLSMALLINT* count);
    virtual SQLRETURN numResultCols(SQLSMALLINT* count);
    virtual SQLRETURN paramData(SQLPOINTER* value);
    virtual SQLRETURN prepare(const char16_t* text, SQLINTEGER length);
    virtual SQLRETURN primaryKeys(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                  SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength);
    virtual SQLRETURN procedureColumns(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                       SQLSMALLINT schemaLength, const char16_t* procedure, SQLSMALLINT procedureLength,
                                       const char16_t* column, SQLSMALLINT columnLength);
    virtual SQLRETURN procedures(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                 SQLSMALLINT schemaLength, const char16_t* procedure, SQLSMALLINT procedureLength);
    virtual SQLRETURN putData(SQLPOINTER data, SQLLEN length);
    virtual SQLRETURN rowCount(SQLLEN* count);
    virtual SQLRETURN setCursorName(const char16_t* name, SQLSMALLINT length);
    virtual SQLRETURN setPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    virtual SQLRETURN setScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset);
    virtual SQLRETURN setStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    virtual SQLRETURN specialColumns(SQLUSMALLINT identifierType, const char16_t* catalog, SQLSMALLINT catalogLength,
                                     const char16_t* schema, SQLSMALLINT schemaLength, const char16_t* table,
                                     SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
    virtual SQLRETURN statistics(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                 SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength,
                                 SQLUSMALLINT unique, SQLUSMALLINT reserved);
    virtual SQLRETURN tablePrivileges(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                                      SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength);
    virtual SQLRETURN tables(const char16_t* catalog, SQLSMALLINT catalogLength, const char16_t* schema,
                             SQLSMALLINT schemaLength, const char16_t* table, SQLSMALLINT tableLength,
                             const char16_t* type, SQLSMALLINT typeLength);

    // ---- hooks (0 success, non-zero failure after posting, unless said otherwise)
    // The statement closes its results (parameters 0) or resets its parameters (1).
    virtual int onCursorClosed(int parameters);
    // Called when the results are closed; drop is set when the handle is being freed.
    virtual int onDrop(int drop);
    // SQLCancel from another thread while a call of this statement runs, or while one is
    // pending for asynchronous completion.
    virtual void cancelRunningCall();
    // Describes the result columns into the IRD; the framework's statement has none.
    virtual int describeResult();
    // Driver-defined IRD fields: the framework knows none (HY091).
    virtual int getDriverDescField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                                   SQLINTEGER* stringLength);
    // Factories of the implementation descriptors; null after the out-of-memory handler.
    virtual BaseIRD* createIRD();
    virtual BaseIPD* createIPD();
    virtual BaseCofC* createCofC();
    // Whether an execution that failed because the connection was re-established may be
    // made again. The request may have reached the server before the connection went, and
    // a second run of a data change would apply it twice: true only for a request that
    // was never sent or that cannot change data.
    virtual bool executionMayBeRepeated();
    virtual int onUnbindColumns();
    virtual int onReset();
    virtual int endRowChange();
    virtual int executeCapabilities();
    // Whether an application may bind a parameter anew with another type, size or scale
    // between executions of one prepared statement. A driver that converts every value to the
    // parameter types its server describes at each execution says yes; otherwise the
    // framework holds the parameters to the description of the first execution.
    virtual bool acceptsRebinding() const { return false; }
    // Entry and leave while the connection is enlisted in a coordinator's transaction.
    virtual int beginCallHook();
    virtual int endCallHook();
    // Every entry after the lock (non-zero fails the call) and every leave (non-zero turns
    // the result into SQL_ERROR).
    virtual int enterHook();
    virtual int leaveHook();
    virtual int spareHook();
    // Non-zero makes the parameter description parse the SQL text.
    virtual int parseParamDescriptions();
    virtual int positionForFetch(SQLSMALLINT orientation, SQLLEN offset);
    // The catalog hooks: 1 leaves the rows to the framework.
    virtual int columnsHook(const char16_t* catalog, const char16_t* schema, const char16_t* table,
                            const char16_t* column);
    virtual int columnPrivilegesHook(const char16_t* catalog, const char16_t* schema, const char16_t* table,
                                     const char16_t* column);
    virtual int foreignKeysHook(const char16_t* pkCatalog, const char16_t* pkSchema, const char16_t* pkTable,
                                const char16_t* fkCatalog, const char16_t* fkSchema, const char16_t* fkTable);
    virtual int primaryKeysHook(const char16_t* catalog, const char16_t* schema, const char16_t* table);
    virtual int procedureColumnsHook(const char16_t* catalog, const char16_t* schema, const char16_t* procedure,
                                     const char16_t* column);
    virtual int proceduresHook(const char16_t* catalog, const char16_t* schema, const char16_t* procedure);
    virtual int tablePrivilegesHook(const char16_t* catalog, const char16_t* schema, const char16_t* table);
    virtual int statisticsHook(const char16_t* catalog, const char16_t* schema, const char16_t* table,
                               SQLUSMALLINT unique);
    // Writes 1 to done: the driver has no special columns (an empty result).
    virtual int specialColumnsHook(int* done, SQLUSMALLINT identifierType, const char16_t* catalog,
                                   const char16_t* schema, const char16_t* table, SQLUSMALLINT scope,
                                   SQLUSMALLINT nullable);
    // The rows of the type catalog when the connection has no type table; 1: none.
    virtual int typeInfoHook(SQLSMALLINT sqlType);
    // Non-zero lets the plain column reader stream the column.
    virtual int canStreamColumn(SQLUSMALLINT column);
    virtual int fetchRandomRow(SQLLEN row);
    // SQLCancel ends data at execution: the driver lets go of what it has of the values.
    // 1: data at execution cannot be cancelled (HY018 unless the hook posted).
    virtual int cancelDataAtExecution();
    // Writes 1 to noMore: no further result.
    virtual int nextResult(int* noMore);
    // 2 lets the framework do the positioned operation.
    virtual int driverSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    // Driver positioned changes: HYC00 unless the driver has them.
    virtual int deleteCurrentRow();
    virtual int insertRow();
    virtual int beginRowUpdate();
    virtual int beginRowInsert();
    virtual int updateRow();
    virtual int setRowColumnValue(SQLUSMALLINT column);
    // Character data read as binary; the length out-argument is 0 when the driver has none.
    virtual int getBinaryCharacterData(SQLUSMALLINT column, SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* length);

    // Rows of the current result: the cached count, else counted and cached. 0, or the
    // counter's failure result.
    int getResultRowCount(std::uint32_t* count);
    // Counts the rows of the current result. Without a result there is nothing to count:
    // HYC00 and 1.
    virtual int countResultRows(std::uint32_t* count);

    // ---- idle data sinks and sources
    // Keeps an idle object for reuse when its kind has room and it closes cleanly;
    // otherwise deletes it.
    void cacheSink(ZuDataSink* sink, std::uint32_t kind);
    void cacheSource(ZuDataSource* source, std::uint32_t kind);
    // Gives an object back: to this statement's cache when no connection lock guards the
    // connection's cache (threading model 0), else to the connection's.
    void poolSinkAs(ZuDataSink* sink, std::uint32_t kind);
    void poolSink(ZuDataSink* sink);
    void poolSource(ZuDataSource* source);

    // ---- the call bracket
    // 0 to go on, or 1 when the call must fail (the caller still leaves).
    int enterFunction(std::uint16_t apiId);
    SQLRETURN leaveFunction(SQLRETURN result);

    // ---- asynchronous re-entry
    // A call that returns SQL_STILL_EXECUTING leaves what it needs to continue on the value
    // stack, innermost step first; the repeated call pops in reverse order. A word is a
    // number or a pointer. 0, or 1 after the out-of-memory handler.
    int pushResumePoint(std::size_t value);
    int pushResumePointer(const void* pointer) { return pushResumePoint(reinterpret_cast<std::uintptr_t>(pointer)); }
    // The last word pushed; 0 when the stack is empty.
    std::size_t popResumePoint();
    // Forgets the words and the objects the pending call kept, and clears the flag.
    void discardResumePoints();
    // The text object a pending preparation keeps (the statement owns it until it is popped
    // again), and taking it back: null when the word popped is not the object kept.
    int keepResumeSql(BaseSqlStringW* sql);
    BaseSqlStringW* takeResumeSql(std::size_t word);

    ZuArrayZUSIZE_T valueStack;
    // The entry whose call is pending; every other entry is a function sequence error until
    // it completes.
    std::uint16_t pendingApi = NoCall;
    // A refused call emptied the diagnostics the pending call had posted so far.
    bool pendingListCleared = false;
    bool refusedWhilePending = false;
    BaseSqlStringW* resumeSql = nullptr;
    // The application's text of a pending SQLExecDirect, which may be gone when it is resumed.
    ZuStringW execDirectText;

    // ---- closing and resetting (0, or 1 when a hook refused)
    // Closes everything and forgets the prepared statement: state and origin 0.
    int closeResults(int drop, int parameters);
    // Closes the cursor and keeps the prepared statement: state 1.
    int resetStatement();
    void setState(BaseStmtState next) { state = next; }
    // Gives the result its columns when it was not described yet. 0, or 1 after posting.
    int numResultColumns();

    // ---- column binding
    int unbindAllColumns();
    // The highest record of the ARD whose data pointer is set; 0 when none.
    std::uint16_t highestBoundRecord() const;

    // ---- descriptors
    // Grows every descriptor the mask selects (1 the IRD, 2 the current ARD, 4 the current
    // APD and the IPD) to reach record n; 0, or 1 at the first failure.
    int ensureDescriptorRecords(std::uint32_t n, std::uint32_t mask);
    int ensureSecondIpdRecords(std::uint32_t n);
    // Forgets the kept positioned CofC descriptor; records borrowed from others stay theirs.
    void releasePositionedCofC();
    // An explicit descriptor is going away: statements that use it take their own again.
    void forgetDescriptor(BaseDescriptor* descriptor);

    BaseConnection* connection;
    BaseErrorList errorList;
    // The list the diagnostic functions read: normally the statement's own. Also read by an
    // SQLCancel of another thread for the record of a failure that escapes it.
    std::atomic<BaseErrorList*> currentList;
    // Read by SQLCancel on another thread, under the diagnostics lock.
    std::atomic<std::uint16_t> currentApi{NoCall};
    std::uint16_t lastApi = NoCall;
    // The API lock of threading model 0 and the diagnostics lock; both disabled when the
    // application uses no threads.
    ZuCriticalSection ownLock;
    ZuCriticalSection diagnosticsLock;
    std::atomic<std::uint32_t> cancelFlag{0};
    BaseStmtState state = BaseStmtState::Allocated;
    BaseStmtOrigin origin = BaseStmtOrigin::None;
    std::uint32_t flagsA = Constructed;
    // Its asynchronous and data-at-execution marks are read by SQLCancel on another thread.
    std::atomic<std::uint32_t> flagsB{0};
    std::uint32_t statementKind = 0;
    std::uint32_t statementSubKind = 0;
    std::uint16_t resultColumnCount = 0;
    std::uint16_t highestBoundColumn = 0;
    std::uint32_t markerCount = 0;
    SQLLEN affectedRowCount = 0;
    // Set by the replay of a re-established connection when a prepared statement came back
    // without its cursor.
    std::uint32_t cursorReopened = 0;
    // Rowset and cursor position; -1 is before the first row.
    SQLLEN rowsetStart = -1;
    SQLLEN rowInRowset = -1;
    ZuStringW sqlText;
    BaseSqlStringW* preparedText = nullptr;
    // The driver's object of the prepared request, owned.
    ZuObject* driverRequest = nullptr;
    // The second statement of positioned-change emulation, owned.
    BaseStatement* nestedStatement = nullptr;
    BaseCofC* currentCofC = nullptr;
    BaseCofC* positionedCofC = nullptr;
    BaseAXD* currentAPD = nullptr;
    BaseAXD* currentARD = nullptr;
    BaseIPD* ipd = nullptr;
    BaseIRD* ird = nullptr;
    BaseAXD* implicitAPD = nullptr;
    BaseAXD* implicitARD = nullptr;
    // Parameter descriptions parsed from the SQL text.
    BaseIPD* secondIPD = nullptr;
    std::uint32_t cachedRowCount = UnknownRowCount;
    // Used in threading model 0 only, where nothing serialises calls on the connection's.
    BaseCache<ZuDataSink, 0, 5> sinkCache;
    BaseCache<ZuDataSource, 0, 5> sourceCache;

    // ---- parameters and execution
    // Second flag word bits of the execution road.
    enum : std::uint32_t {
        PositionedStatement = 0x1u,
        PrepareAgain = 0x8u,
        ResultEnded = 0x10u,
        RepeatExecution = 0x80u,
        BatchesParameterSets = 0x200u,
        TakesParameterArray = 0x400u,
        PositionedEmulation = 0x10000u,
        // A parameter set failed after earlier sets had run: the call succeeds with the
        // failure as a warning of its set, and is never SQL_NO_DATA, which would hide it.
        SetFailedAfterSuccess = 0x8000u,
    };
    // Driver capability bits (BaseConnection::driverCapabilities) read here.
    enum : std::uint32_t {
        ReadOnlyMultipleTables = 0x4u,
        FloatLiteralSuffix = 0x10u,
        KnownDataAtExecLength = 0x20u,
        NoLiteralLengthCheck = 0x80u,
        RewriteLongNumericLiterals = 0x100u,
        LongLiterals = 0x4000u,
        OutputParameters = 0x10000u,
        StreamsLongValues = 0x20000u,
        NegativeScale = 0x2000000u,
        ReturnValueParameter = 0x10000000u,
    };
    // Option flag bits (BaseConnection::executionOptions) read here.
    enum : std::uint32_t {
        RowCountOfResults = 0x1u,
        DefaultParametersAllowed = 0x8000u,
        OutputParametersOutsideCalls = 0x10000u,
        UncappedLongData = 0x20000u,
    };
    // WORKAROUNDS bits of the execution road.
    enum : std::uint32_t {
        PrepareAgainAfterCommit = 0x1u,
        UnknownRowCountAsOne = 0x8u,
        NoParameterTypeCheck = 0x20000000u,
    };
    // WORKAROUNDS2 bits of the execution road.
    enum : std::uint32_t { ExecuteWithOpenCursor = 0x10000u };
    // How sendParamData is handed a value.
    enum : int {
        PieceWhole = 0,
        PieceFirst = 1,
        PieceNext = 2,
        PieceEnd = 3,
        PieceBoundArray = 5,
    };
    // A bound parameter value of one parameter set, read through the bind offset and the
    // row step of the APD. length is in bytes with SQL_NTS measured, SQL_NULL_DATA for NULL,
    // or the data-at-execution indicator as bound.
    struct ParamValue {
        SQLSMALLINT cType = SQL_C_DEFAULT;
        SQLPOINTER data = nullptr;
        SQLLEN length = 0;
        SQLLEN* indicator = nullptr;
        SQLLEN* octetLength = nullptr;
        SQLLEN bufferLength = 0;
    };
    // One select-list literal the rewrite replaced.
    struct ReplacedLiteral {
        std::u16string text;
        std::uint16_t digits = 0;
        std::uint16_t fractionDigits = 0;
        std::uint16_t length = 0;
        std::uint16_t item = 0;
        bool aliasGiven = false;
        std::u16string alias;
    };

    // Hooks of the execution road. sendParamData receives a parameter's value (mode
    // PieceWhole), the pieces of a streamed long value, or (PieceBoundArray, no data) the
    // note that the driver reads the bound array itself. affectedRowCount answers -1 when
    // the count is unknown (the statement keeps the sum in affectedRowCount). The defaults answer HYC00.
    virtual int sendParamData(std::uint16_t parameter, const void* data, SQLLEN length, int mode);
    virtual int executePreparedStmt();
    virtual int affectedRows(SQLLEN* count);
    // The description of a parameter; the base answers from the second IPD.
    virtual int describeParameter(SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable);
    virtual int onBindParameter(SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                                SQLULEN columnSize, SQLSMALLINT digits, SQLLEN bufferLength);
    virtual int onParamsetSizeChange(SQLULEN size);
    // The literal text of a NULL value.
    virtual const char16_t* nullLiteral();
    // Parameter values as SQL literals, appended to paramText for a driver that splices
    // them into its text. A value reaches the text as exactly one literal: character data
    // quoted with every quote doubled, numbers and the escaped types only in their
    // canonical form (22018 otherwise). Lengths are in bytes of UTF-16 text; SQL_NULL_DATA
    // appends the NULL literal. 0, or 1 after posting.
    virtual int appendParamText(std::uint16_t parameter, const char16_t* text, SQLLEN length);
    virtual int appendParamValueText(SQLSMALLINT sqlType, const char16_t* text, SQLLEN length);

    // Runs the parameter sets: 0, or 1 after posting. firstParameter is the parameter whose
    // data has just arrived (0 for a fresh execution); needData is set when the call stopped
    // for data at execution, rowsAffected when a set without a result counted rows.
    int executeWorker(std::uint16_t firstParameter, std::uint16_t* needData, std::uint16_t* rowsAffected);
    // The state after an execution, with the result described: 0, or 1 after posting when
    // the description failed.
    int markExecuted();
    // SQLCancel ends data at execution before the remaining sets run: the transaction the
    // set loop opened ends as after a failed set, the array size and the pieces gathered so
    // far go. The caller puts the statement back where the execution found it. 0, or 1
    // after posting.
    int abandonParameterSets();
    // A result whose columns cannot be changed makes a cursor asked for with another
    // concurrency read-only (01S02); the concurrency asked for is kept.
    void downgradeConcurrency();
    // Output parameters after a successful execution; 0, or 1 after posting.
    int fillOutputParameters();
    // The rewrite of long numeric select-list literals into out; unchanged is set when
    // nothing was replaced. 0, or 1 on out of memory.
    int rewriteSelectList(const char16_t* text, std::uint32_t length, ZuStringW& out, int* unchanged);
    // 1 when a character literal of an INSERT or UPDATE is longer than its column (posted).
    int checkLiteralLengths();
    // The value of a parameter in parameter set row; 0, or 1 after posting.
    int parameterValueAt(std::uint16_t parameter, SQLULEN row, ParamValue* out);
    // The IPD record of an application parameter number; null when there is none.
    BaseIPDRecord* paramRecord(std::uint32_t parameter);
    std::uint32_t paramRecordCount() const;
    // Copies a bound value for execution again after failover: copy gets its own buffer
    // with the value's bytes (never more than the application's buffer holds).
    int saveParameterValue(BaseAXDRecord& copy, const ParamValue& value);
    int validateParameterBinding(std::uint16_t parameter, BaseAXDRecord& apd, BaseIPDRecord& ipd, bool checkNull);
    // The conversion settings of this statement's parameters and columns.
    void conversionContext(BaseCvtContext& out) const;

    // Parameter sets executed (or accumulated for a batch) in the current call chain, the set
    // being processed, and the data-at-execution parameter SQLParamData reports next.
    std::uint32_t setsDone = 0;
    std::uint32_t currentSet = 0;
    std::uint16_t pendingParameter = 0;
    // The set loop switched autocommit off and commits at its end.
    bool commitAtLoopEnd = false;
    SQLULEN savedArraySize = 0;
    // The text a splicing driver builds with appendParamText.
    ZuStringW paramText;
    std::vector<ReplacedLiteral> replacedLiterals;
    // Copies of the bound values kept for execution again after failover: a descriptor
    // whose records point at the copies, which the holder owns.
    struct SavedParameters {
        SavedParameters() = default;
        SavedParameters(const SavedParameters&) = delete;
        SavedParameters& operator=(const SavedParameters&) = delete;
        ~SavedParameters();
        void clear();
        BaseAXD* descriptor = nullptr;
        std::vector<void*> values;
    } savedParameters;

private:
    // An entry whose body later work fills: HYC00 through the bracket.
    SQLRETURN entryNotBuilt(std::uint16_t apiId);
    void fillDiagnosticsHeader();
    // SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC.
    int setApplicationDescriptor(SQLINTEGER attribute, SQLPOINTER value);
    void deleteOwnDescriptors();
    ZuCriticalSection* heldLock = nullptr;
    bool pushedList = false;

    // ---- fetching
public:
    // Who runs the block fetch.
    enum class FetchCaller : std::uint8_t { Fetch = 1, FetchScroll = 2, ExtendedFetch = 3 };
    // Second flag word bits of the fetch.
    enum : std::uint32_t {
        // The column of the last SQLGetData has been read completely.
        GetDataColumnDone = 0x4u,
        // ResultEnded (the driver reported the end of the result) is the execution road's.
    };
    // WORKAROUNDS bit: an empty value reads as NULL.
    static constexpr std::uint32_t EmptyValueIsNull = 0x80u;
    // WORKAROUNDS2 bits: an empty value reads as one zero byte; a bound column above the
    // visible ones is no error.
    static constexpr std::uint32_t EmptyValueIsZeroByte = 0x1000u;
    static constexpr std::uint32_t BoundBeyondVisibleColumns = 0x80000u;
    // Cursor capability bits: the framework numbers rows as bookmarks; the driver has its own.
    static constexpr std::uint32_t FrameworkBookmarks = 0x400000u;
    static constexpr std::uint32_t DriverBookmarks = 0x40u;

    // The block fetch behind the three fetch entries. 0 (noData set for SQL_NO_DATA), or 1
    // when the call fails.
    int fetchRowset(SQLSMALLINT orientation, SQLLEN offset, SQLULEN rowsetSize, FetchCaller caller,
                    SQLULEN* rowsFetched, bool* noData);
    // The binding check at the start of a fetch; rowsetSize decides whether columns are
    // prepared one by one.
    int checkBoundColumns(SQLULEN rowsetSize);
    // Every bound column of the current row into the application's buffers; 1 when any
    // failed (all are attempted).
    int transferBoundColumns(std::uint32_t row);
    // The full and the plain column reader; pieces is null for a bound column, which is
    // read in one go.
    int getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out, BasePieceState* pieces);
    int readColumnStreamed(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out, BasePieceState* pieces);
    // The two row sources: the next row of a forward-only cursor, and the row with an
    // absolute number (its status out).
    int fetchNextRow(bool* noRow);
    int fetchRowAt(std::int64_t row, SQLUSMALLINT* status, bool lock);
    int releasePendingRow();
    void setRowStatus(std::uint32_t row, SQLUSMALLINT status);
    bool isCurrentRowPresent() const;
    std::int64_t currentRowNumber() const;
    // A fresh result: before its first row, nothing read, nothing counted.
    void resetFetchPosition();

    // ---- the driver's row and column hooks
    // The next row of a forward-only result; noRow set at its end.
    virtual int fetchRow(bool* noRow);
    // The row with an absolute number: SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_DELETED,
    // SQL_ROW_ADDED or SQL_ROW_ERROR into status, SQL_ROW_NOROW when there is none.
    virtual int fetchRandomRowStatus(std::int64_t row, SQLUSMALLINT* status);
    // One column of the current row into out, normally through deliverColumnValue or
    // deliverNull; piece is the statement's piece state for SQLGetData, null for a bound
    // column.
    virtual int getData(SQLUSMALLINT column, const BaseCOutput& out, BasePieceState* piece);
    // Called for each checked bound column when rows are fetched one at a time.
    virtual int prepareBoundColumn(SQLUSMALLINT column);
    // Completes the change of the row fetched with a lock.
    virtual int flushPendingRow(std::int64_t row);

    // For the driver's getData: a value of the column, described by the IRD, in its
    // encoding (character data), into out; NULL into out.
    int deliverColumnValue(SQLUSMALLINT column, const BaseColumnValue& value, const BaseCOutput& out,
                           BasePieceState* piece, std::int32_t encoding = BaseEncodingUtf8);
    int deliverNull(const BaseCOutput& out);
    // What the conversions read of the connection and the environment; made once per result.
    const BaseCvtContext& conversionContext();

    // Rowset and row arithmetic.
    SQLUSMALLINT* extendedStatusArray = nullptr;
    SQLULEN previousRowsetSize = 0;
    SQLUSMALLINT lastColumnRead = 0;
    SQLSMALLINT lastCTypeRead = 0;
    std::int64_t lockedRow = 0;
    BasePieceState piece;
    // What the diagnostics of a running fetch name as row (from 0) and column.
    std::int32_t currentRowIndex = 0;
    std::int16_t currentColumnIndex = 0;
    // Set by an execution whose driver wants every column through the full reader.
    bool fullReader = false;

private:
    // What a fetch settles once for each bound column (bookmark included) rather than per
    // row: the record whose pointers the row loop moves, and the output it describes with the
    // C type resolved, the conversion pair checked, the thread's error list and the column's
    // description.
    struct BoundColumn {
        BaseAXDRecord* record = nullptr;
        BaseCOutput out;
        // The IRD's description of the column, which out points at.
        BaseColumnInfo info;
        SQLUSMALLINT column = 0;
        bool frameworkBookmark = false;
    };
    // The bound columns 0 to n of the ARD, for the fetch that is starting; 0, or 1 after the
    // out-of-memory handler.
    int planBoundColumns(std::uint16_t n);
    // Kept across fetches so that the plan allocates only when more columns are bound.
    std::vector<BoundColumn> boundPlan;
    int computeRowsetStart(SQLSMALLINT orientation, SQLLEN offset, SQLULEN rowsetSize, FetchCaller caller,
                           std::int64_t* start, bool* noData);
    int readColumn(SQLUSMALLINT column, SQLSMALLINT cType, const BaseCOutput& out, BasePieceState* pieces);
    int bookmarkToC(const BaseCOutput& out, BasePieceState* pieces);
    std::uint32_t cursorCapabilities() const;
    BaseCvtContext cvtContext;
    bool cvtContextMade = false;
    // ---- SQLGetData's settled pairs
    // What SQLGetData found for a column under the conversion context: the pair convertible
    // and the conversion planned for it, keyed by everything either of them reads besides the
    // context. Dropped whenever the context is made again.
    struct GetDataPlan {
        SQLSMALLINT cType = 0; // 0: nothing settled
        SQLSMALLINT effective = 0;
        SQLSMALLINT sqlType = 0;
        bool isUnsigned = false;
        BaseDirectKind direct = BaseDirectKind::None;
        ValueClass directClass = ValueClass::Binary;
        std::uint8_t directSize = 0;
        SQLSMALLINT directCType = 0;
    };
    std::vector<GetDataPlan> getDataPlans;
    // ---- end of SQLGetData's settled pairs

public:
    // ---- preparation
    // Bits of the preparation flag word.
    enum : std::uint32_t {
        ReturnValueMarker = 0x1u,
        // The statement ends in WHERE CURRENT OF and carries the cursor row's values as
        // extra parameters.
        PositionedEmulated = 0x2u,
        ForUpdatePresent = 0x4u,
        KeepAnalysedCopy = 0x8u,
        StatementPrepared = 0x10u,
        // The framework added " FOR UPDATE" itself and takes it away again when the driver
        // refuses it.
        ForUpdateAdded = 0x20u,
        // The text is a procedure call escape; the diagnostics name its execution CALL.
        ProcedureCall = 0x40u,
    };
    // WORKAROUNDS bits read by preparation.
    enum : std::uint32_t {
        DoubleQuotesToBackQuotes = 0x20000u,
        RewriteOrderBy = 0x40000000u,
        AddForUpdate = 0x80000000u,
    };
    // WORKAROUNDS2 bits read by preparation.
    enum : std::uint32_t {
        RemoveBackQuotes = 0x1u,
        NeverReusePreparedText = 0x4000u,
        PrepareClosesOpenCursor = 0x10000u,
    };
    // Flag word A of the connection: what the driver's SQL takes.
    enum : std::uint32_t {
        NativeParameters = 0x4000u,
        AcceptsForUpdate = 0x40000u,
        NativePositionedUpdate = 0x80000u,
        NativePositionedDelete = 0x100000u,
        NoForUpdateInAutocommit = 0x200000u,
    };
    // Flag word D of the connection.
    enum : std::uint32_t { HandOverPositionedText = 0x10u };
    // The static-cursor capability bit of a framework row cache, whose cursor the driver
    // does not know by name.
    static constexpr std::uint32_t FrameworkStaticCursor = 0x800000u;
    // The escape character of the LIKE comparisons of an emulated positioned statement. It
    // is no wildcard and no quote in any dialect, and string literals leave it alone.
    static constexpr char16_t CurrentOfLikeEscape = u'!';

    // The driver's slots for the final text: the wide one for a driver that takes UTF-16 SQL
    // (flag word D 0x200), the 8-bit one otherwise. The defaults cannot take any (HY000).
    virtual int takeSqlTextW(BaseSqlStringW& sql);
    virtual int takeSqlText(BaseSqlString& sql);
    // The name a positioned statement knows the cursor by; one the framework makes up when
    // the application named none. 0, or 1 after posting.
    virtual int cursorName(ZuStringW& out);
    // A statement attribute preparation reads (SQL_CONCURRENCY, SQL_NOSCAN).
    virtual std::uintptr_t preparationAttribute(std::int32_t attribute);

    // The text through pre-processing, escapes, analysis, the FOR UPDATE and positioned
    // rewrites and the transaction start, to the driver. 0, or 1 after posting.
    int prepareSql(BaseSqlStringW& sql);
    // The steps of prepareSql from the positioned rewrite, and from the hand-over, where a
    // pending preparation resumes.
    int preparePositionedStep(BaseSqlStringW& sql);
    int handOverSql(BaseSqlStringW& sql);
    // SQLPrepare's preparation of its text: SQL_STILL_EXECUTING keeps the text for the
    // repeated call.
    SQLRETURN prepareText(std::unique_ptr<BaseSqlStringW> sql);
    int setDriverSql(BaseSqlStringW& sql);
    int setDriverSqlNarrow(BaseSqlStringW& sql);
    void changeState(BaseStmtState next);
    int preparePositioned(BaseSqlStringW& sql);
    int buildCurrentOfCondition(BaseStatement& cursor, BaseSqlStringW& sql);

    // What the execution of an emulated positioned statement uses. The operator of a
    // condition (at the record's word32 in the analysed copy) becomes "IS NULL" for a NULL
    // value and its comparison again for any other, padded to the same length.
    int writeCurrentOfOperator(BaseSqlStringW& sql, BaseCofCRecord& record, bool null);
    // A LIKE condition's value with the wildcards and the escape character escaped, so that
    // it matches only itself. 0, or 1 after the out-of-memory handler.
    int escapeCurrentOfValue(BaseCofCRecord& record);
    // The rows the guard text (a count over the same conditions) found: anything but one
    // refuses the change, which would otherwise reach other rows or none. 0, or 1 after
    // posting.
    int checkCurrentOfMatches(std::uint64_t rows);

    std::uint32_t prepareFlags = 0;
    // Columns out of the application's sight at the end of the IRD: ORDER BY items the
    // rewrite added to the select list, or columns the driver keeps for itself.
    std::uint16_t hiddenColumnCount = 0;
    std::uint32_t positioned = 0;
    std::uint32_t hasGroupBy = 0;
    std::uint32_t hasUnion = 0;
    std::uint32_t hasHaving = 0;
    std::uint32_t hasIntersect = 0;
    std::uint32_t hasMultipleTables = 0;
    // The cursor a positioned statement changes, found again by name whenever it is needed:
    // the cursor's statement may be freed meanwhile.
    ZuStringW currentOfCursorName;
    // "SELECT COUNT(*) FROM <table> WHERE <conditions>" with the positioned statement's
    // conditions and markers: run with the same values before the change.
    ZuStringW currentOfGuard;
    // Where the conditions stand: the guard's first currentOfGuardPrefix units come before
    // them, and the analysed copy holds them at currentOfConditionsAt. The copy's operators
    // follow the NULL-ness of the values, so the guard is taken from there at execution.
    std::uint32_t currentOfGuardPrefix = 0;
    std::uint32_t currentOfConditionsAt = 0;
    std::uint32_t currentOfConditionsLength = 0;
    // The driver has the positioned text with the operators as they stand.
    bool currentOfTextHanded = false;
    // The bytes each current-of-cursor value is read into.
    std::vector<SQLLEN> currentOfReadRoom;

    // The execution of an emulated positioned statement, at the start of each parameter
    // set: the cursor must stand on a row; the row's values become the condition values
    // (bindCurrentOfCursorValues, which also switches operators to IS NULL and back and
    // hands the changed text over); the guard counts the rows they select. 0, or 1 after
    // posting.
    int prepareCurrentOfSet();
    int bindCurrentOfCursorValues(BaseStatement& cursor);
    // The condition values to the driver after the statement's own parameters.
    int sendCurrentOfCursorValues();
    int runCurrentOfGuard();
    // ---- result description, cursor names and statement attributes
public:
    // The visible result columns; describes first when needed. 0, or 1 after posting.
    int visibleResultColumns(std::uint16_t* count);
    // The framework's precision and scale of each IRD column by its SQL type.
    void setDefaultPrecisionScale();
    // SQL_C_DEFAULT of a column: the SQL type's default C type, wide when the column's text
    // is not in the connection's code page.
    virtual SQLSMALLINT defaultCTypeForColumn(SQLSMALLINT sqlType, int unused, const BaseIRDRecord* record);
    // The statement attributes the generic setter and getter keep; drivers may override them
    // (and call these for the rest). 0, or 1 after posting.
    virtual int setAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    virtual int getAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);
    // The checks and the storage of SQLSetScrollOptions; 0, or 1 after posting.
    int applyScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset);
    // The cursor name, or null while the statement has none.
    const char16_t* cursorName() const { return cursorNameText.data; }
    std::uint32_t cursorNameLength() const { return cursorNameText.data ? cursorNameText.length : 0; }
    // A generated name no other statement of the connection has; 0, or 1 on out of memory.
    int makeDefaultCursorName();

    // IRD field 1903: the driver's own 32-bit value of a column.
    static constexpr SQLUSMALLINT DriverColumnValueField = 1903;
    // Statement attributes of the framework beyond the standard's.
    enum : SQLINTEGER { ResultRowCountAttribute = 1047 };
    // Driver statement attributes whose setting works on data inside a transaction.
    enum : SQLINTEGER { TransactionAttributeA = 1041, TransactionAttributeB = 1042, TransactionAttributeC = 1045 };
    // Capability word C: the driver runs no statement asynchronously.
    static constexpr std::uint32_t NoAsyncStatements = 0x400u;

    BaseStmtAttributes attributes{*connection};

    // ---- result persistence and bulk export
    // Driver statement attributes that hand the open result to the persistence and export
    // services.
    enum : SQLINTEGER {
        PersistAsXmlAttribute = 1053,
        XmlFormatAttribute = 1054,
        ExportToFileAttribute = 1055,
        ExportOptionsAttribute = 1056,
    };
    // The record attribute 1056 points at. The statement keeps the application's pointer, so
    // the application keeps the record alive while it may still export.
    struct ExportOptions {
        std::uint32_t version;
        // IANA number of the file's encoding.
        std::uint32_t codePage;
        // Non-zero: a log file is written beside the data file.
        std::uint32_t writeLog;
        std::uint32_t first;
        std::uint32_t second;
    };
    static constexpr std::uint32_t ExportOptionsVersion = 1;

    // Writes the whole result as an XML document to the file, in the format the statement's
    // xmlPersistFormat names; length is SQL_NTS or a count of bytes. 0, or 1 after posting.
    virtual int persistResultAsXml(const char16_t* fileName, SQLINTEGER length);
    // Writes the open result to a bulk data file with its configuration file and, when a log
    // name is given, a log file. The names are terminated. 0, or 1 after posting.
    virtual int exportToFile(const char16_t* table, const char16_t* fileName, std::uint32_t codePage,
                             std::uint32_t first, std::uint32_t second, std::uint32_t reserved,
                             const char16_t* logFileName);

    // The document format of attribute 1054: 1 one document with its schema inside, 2 a schema
    // and a data document.
    std::uint32_t xmlPersistFormat = 1;
    const ExportOptions* exportOptions = nullptr;

private:
    // Attributes 1053 to 1056; 0, or 1 after posting.
    int setPersistenceAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    ZuStringW cursorNameText;
};

// The log file of an export into fileName (length units): the name without a final ".csv" in
// any case, followed by ".log". A name of four units or fewer keeps everything. 0, or 1 on
// out of memory.
int baseExportLogFileName(const char16_t* fileName, std::uint32_t length, ZuStringW& out);

// One entry call of a statement: enters in the constructor and leaves in finish() or, on any
// other way out, in the destructor with SQL_ERROR.
class BaseStatementCall {
public:
    BaseStatementCall(BaseStatement& statement, std::uint16_t apiId)
        : statement(statement), entered(statement.enterFunction(apiId) == 0) {}
    ~BaseStatementCall() {
        if (!finished) {
            statement.leaveFunction(SQL_ERROR);
        }
    }
    BaseStatementCall(const BaseStatementCall&) = delete;
    BaseStatementCall& operator=(const BaseStatementCall&) = delete;

    bool ok() const { return entered; }
    SQLRETURN finish(SQLRETURN result) {
        finished = true;
        return statement.leaveFunction(entered ? result : SQLRETURN(SQL_ERROR));
    }

private:
    BaseStatement& statement;
    bool entered;
    bool finished = false;
};
