// The connection handle and the driver's connection object.
//
// A connection handle is two objects: BaseStubConnection, what SQLAllocHandle hands out,
// which lives until SQLFreeHandle and keeps what the application set before any driver
// connection existed; and BaseConnection, the driver's connection proper, made when the
// application connects and attached to the handle. Every exported connection function
// calls one virtual operation of the attached connection, and every such entry operation
// runs inside the call bracket (BaseConnectionCall).
//
// Lock order. A thread takes locks only in this order and never the other way round:
//   1. the pool-creation lock,
//   2. the pool manager's lock,
//   3. a handle lock: the connection handle's API lock (threading model 1) or the driver's
//      entry of the process-wide lock table (model 2, and every call on a handle that has
//      no connection yet); a statement's own lock after its connection's,
//   4. that handle's failover lock: the leave bracket starts a failover while it still
//      holds the handle lock, and a thread that holds a failover lock enters no handle
//      lock again except as the handle's marked owner, which takes no lock,
//   5. the connection's own lock (held across an entry call while it is enlisted in a
//      distributed transaction),
//   6. the module (environment) lock: the table lock is looked up under it and entered after
//      it was left; the first and the last environment load and unload the resource
//      library under it,
//   7. the foundation's per-thread list lock.
// Driver hooks run under the handle lock: they are the places where the framework calls
// out of itself (into a Java VM, a provider or the network) while holding a lock; each
// such call is marked where it is made.
#pragma once

#include "baseerr.h"
#include "baseesca.h"
#include "baseres.h"
#include "zucharcv.h"
#include "zulist.h"
#include "zulock.h"
#include "zumembuf.h"
#include "zustring.h"

#include <sql.h>

#include <cstdint>
#include <sys/types.h>

// The kind of an information answer.
enum BaseInfoKind : std::uint32_t {
    BaseInfoSmallInt = 0,
    BaseInfoMask = 1,
    BaseInfoInteger = 2,
    BaseInfoText = 3,
    BaseInfoMessage = 4,
    BaseInfoAskDriver = 5,
    BaseInfoUnknown = 6,
    BaseInfoTextList = 7,
};

// One answer of an information table. The value is a number, the address of a UTF-16 text,
// the number of a driver message or the address of a null-ended list of 8-bit texts, as the
// kind says.
struct BaseInfoEntry {
    std::uint16_t infoType;
    std::uintptr_t value;
    std::uint32_t kind;
};

// One link of a chain of information tables; its entries are sorted by type.
struct BaseInfoTable {
    std::uint16_t count;
    const BaseInfoTable* next;
    const BaseInfoEntry* entries;
};

// The framework's own answers: what every chain ends in, and all that a handle answers
// before it has a connection.
extern const BaseInfoTable baseStaticInfoTable;

// The answer of the chain that starts at table, then of the static table; kind
// BaseInfoUnknown (value untouched) when no table has the type.
void findInfoEntry(const BaseInfoTable* table, std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind);

class BaseConnection;
class BaseEnv;
class BaseInStringW;
class BaseStatement;
class ZuReplaceString;
class ZuReplaceStringW;
class ZuTracing;
class ZuValueParser;
class ZuValueParserW;

// Who may call in at the same time (THREADCAPABILITY).
enum class BaseConnectionThreadingModel : std::uint32_t {
    // No connection lock: statement calls take their statement's own lock.
    NoLock = 0,
    // One lock per connection handle.
    PerHandle = 1,
    // One lock per driver, shared by every connection of the driver.
    PerDriver = 2,
};

// The 16 letters a protection key is folded from.
constexpr std::uint32_t BaseKeyLetters = 16;
// 16 letters from the system's random source, each 'A'-'Z' or 'a'-'z' with equal
// likelihood; 0, or 1 when the source cannot be read (the letters are then unusable).
int baseMakeKeyLetters(char letters[BaseKeyLetters]);
// The 8-byte DES key of 16 letters: byte i from the low nibbles of letters 2i and 2i+1, its
// top bit flipped when the seven bits below it hold an even number of ones.
void baseFoldKey(const char letters[BaseKeyLetters], unsigned char key[ZuMemoryBuffer::KeyBytes]);

// UTF-16 to a new 8-bit text keeping the low byte of each unit; null after the
// out-of-memory handler. A null text gives null.
char* copyStringW(const char16_t* text);
// 8-bit text to new UTF-16, each byte zero-extended, terminator included.
char16_t* copyString(const char* text);

// One keyword a driver offers to SQLBrowseConnect. Rows of level 1 are asked first; a level is
// complete when every required row of it is known.
struct BaseBrowseKeyword {
    enum : std::uint32_t { AnyValue = 0, ValueList = 4 };
    // The name the application sees after the keyword.
    const char16_t* longKeyword;
    std::uint32_t kind;
    // For ValueList: the values, comma-separated.
    const char16_t* values;
    // The keyword the application sends back; null when the long keyword is sent.
    const char16_t* shortKeyword;
    std::uint16_t level;
    std::uint16_t optional;
};

class BaseStubConnection : public ZuNode {
public:
    // The two words that mark a live connection handle; the bulk exports compare them.
    static constexpr std::uint32_t SignatureLetters = 0x4E4E4F43u; // "CONN" in memory
    static constexpr std::uint32_t SignatureNumber = 0x20270104u;
    // The owner thread value that names no thread.
    static constexpr pid_t NoOwnerThread = pid_t(0xFEDCBA89u);

    // A null environment makes a handle that no environment lists.
    explicit BaseStubConnection(BaseEnv* env);
    ~BaseStubConnection() override;

    bool signatureValid() const { return signature1 == SignatureLetters && signature2 == SignatureNumber; }

    // Appends the connection to the handle's connections and makes it the attached one,
    // bringing it the handle's ANSI-application flag, environment and buffered attributes.
    int attachConnection(BaseConnection* connection);
    // Removes it from the connections; the attached pointer is cleared when it was that one.
    void detachConnection(BaseConnection* connection);

    // The bracket of a call on a handle without a connection: always the driver's entry of
    // the process lock table, the handle's own list, no hooks.
    int enterFunction(std::uint16_t apiId);
    std::int16_t leaveFunction(std::int16_t result);

    // Leaves the failover lock the statement side took to move a statement.
    void leaveFailoverLock();
    // True while the calling thread is the marked owner (failover or replay): the handle
    // lock is then not taken again.
    bool callerIsOwner() const;

    // Stores the full connection string protected under a new handle key. A length of
    // ZuMemoryBuffer::NullTerminated measures the text. 0, or 1 after posting.
    int storeConnectionString(const char16_t* text, std::int32_t length = ZuMemoryBuffer::NullTerminated);
    // The value of the connection secret attribute, protected under the handle key; an
    // empty value clears it. Length in UTF-16 units, NullTerminated for a terminated value.
    // 0, or -1 when protection fails.
    int setAttributeSecret(const char16_t* value, std::int32_t length);

    // Records an attribute set on the handle; an earlier record of the same id is replaced.
    // An owned value is a zuMalloc block that the record frees. 0, or 1 on out of memory
    // (an owned value is then freed).
    int recordBufferedAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length, bool owned);
    BaseBufferedAttr* findBufferedAttr(std::int32_t attribute) const;
    // Applies the buffered attributes to a newly attached connection.
    int replayBufferedAttrs(BaseConnection* connection);
    // SQLSetConnectAttrW before the handle has a connection: the attribute is kept for the
    // connection to come.
    std::int16_t bufferConnectAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length);
    // SQLGetInfoW before the handle has a connection: the framework's static answers.
    std::int16_t getInfoBeforeConnect(std::uint16_t infoType, void* value, std::int16_t bufferLength,
                                      std::int16_t* outLength);

    std::uint32_t signature1;
    std::uint32_t signature2;
    char handleKey[BaseKeyLetters] = {};
    // The key letters above are usable (the random source answered).
    bool handleKeyReady = false;
    BaseEnv* environment;
    BaseConnection* attached = nullptr;
    // The attached connection and, with failover, a pre-connected spare.
    ZuList connections;
    BaseErrorList errorList;
    std::uint32_t ansiApplication = 0;
    ZuMemoryBuffer attributeSecret;
    // BaseBufferedAttr records, owned.
    ZuArray bufferedAttrs;
    std::uint32_t nextServer = 0;
    std::uint16_t spareReady = 0;
    std::uint16_t failoverRunning = 0;
    ZuCriticalSection apiLock;
    std::uint32_t ownerActive = 0;
    pid_t ownerThread = NoOwnerThread;
    ZuCriticalSection failoverLock;
    BaseStatement* failingStatement = nullptr;
    std::uint32_t failoverSuppressed = 0;
    ZuMemoryBuffer connectionString;
};

class BaseConnection : public ZuNode {
public:
    // Flag word A.
    enum : std::uint32_t {
        Connected = 1u << 0,
        AnsiApplication = 1u << 1,
        LocalTransactionOpen = 1u << 2,
        ModifySql = 1u << 3,
        UserIdFromProfile = 1u << 4,
        PasswordFromProfile = 1u << 5,
        NoBrowseSession = 1u << 7,
        UseLongQualifiers = 1u << 8,
        ApplicationUsingThreads = 1u << 9,
        SetUnicodeWorkarounds = 1u << 11,
        ReauthenticationEnabled = 1u << 12,
        // SQL_ATTR_QUIET_MODE is 0: no window to show anything in.
        QuietModeOff = 1u << 6,
        CursorSensitivityAtConnection = 1u << 13,
        // Both together: SQL_ATTR_SIMULATE_CURSOR is not answered at connection level.
        SimulateCursorA = 1u << 19,
        SimulateCursorB = 1u << 20,
        // Every information type the framework does not compute is asked of the driver.
        InfoFromDriver = 1u << 29,
        HasWChar = 1u << 22,
        HasWVarChar = 1u << 23,
        HasWLongVarChar = 1u << 24,
    };
    // Flag word D.
    enum : std::uint32_t {
        StaticToKeyset = 1u << 1,
        KeysetThroughDiskCache = 1u << 3,
        NeedLongDataLength = 1u << 5,
        EnableFallbackMapping = 1u << 6,
        FlagD7 = 1u << 7,
        WideHooks = 1u << 9,
        UserIdNotInOutput = 1u << 10,
    };
    // Capability word B.
    enum : std::uint32_t {
        DtcThroughDriver = 1u << 1,
        XaThroughFramework = 1u << 2,
        SerialiseWhileEnlisted = 1u << 3,
        CapabilityB5 = 1u << 5,
    };
    // Capability word C.
    enum : std::uint32_t {
        CapabilityC4 = 1u << 4,
        LoginTimeoutSupported = 1u << 5,
        ConnectionTimeoutSupported = 1u << 6,
        AsyncEnabled = 1u << 8,
        AsyncAtConnection = 3u << 9,
        QueryTimeoutAtConnection = 1u << 11,
        // Attributes 1061 (the encoding of wide text) and 1062.
        EncodingAttributes = 1u << 31,
    };
    // Bits of the driver flag word.
    enum : std::uint32_t {
        // A transaction's end closes cursors that the tables say it deletes.
        EndClosesCursors = 1u << 0,
        NoCatalogNames = 1u << 1,
        SingleDriverConnection = 1u << 2,
        AtLeastOneConnection = 1u << 8,
        // The current catalog is the database name.
        CatalogIsDatabase = 1u << 23,
        // SQL_ATTR_ANSI_APP leaves the connection's ANSI byte alone.
        KeepAnsiByte = 1u << 24,
        // Message texts cut to the caller's buffer are not reported as cut.
        NoTruncationReport = 1u << 25,
    };
    // Bits of the second driver flag word.
    enum : std::uint32_t {
        BackQuoteIdentifiers = 1u << 0,
        NoActivityLimit = 1u << 7,
        SingleResultSets = 1u << 10,
    };
    // Bits of the connection's scroll flags.
    enum : std::uint32_t {
        ScrollsStatic = 1u << 3,
    };
    // Connection attributes of the framework beyond the standard's.
    enum : std::int32_t {
        ModifySqlAttribute = 1043,
        WideEncodingAttribute = 1061,
        SelectorAttribute = 1062,
        PoolResetAttribute = 1068,
        SecretAttribute = 1069,
        PoolStatisticsAttribute = 1070,
    };
    // WORKAROUNDS bits read here.
    enum : std::uint32_t {
        HideExtendedFetch = 0x400u,
        // Any of these: connect and disconnect succeed without doing anything.
        NoConnectDisconnect = 0xF000u,
        HideSetDescField = 0x4000000u,
    };
    // Distributed-transaction state.
    enum : std::uint32_t { NotEnlisted = 0, EnlistedDtc = 1, EnlistedXa = 2 };
    // The character encoding of 8-bit hook text.
    enum : std::uint32_t { HookTextAnsi = 1, HookTextUtf16 = 2, HookTextUtf8 = 3 };
    // API ids of the entry operations.
    enum : std::uint16_t {
        ApiConnect = 7,
        ApiDisconnect = 9,
        ApiEndTran = 23,
        ApiDriverConnect = 41,
        ApiGetFunctions = 44,
        ApiGetInfo = 45,
        ApiSetConnectAttr = 50,
        ApiBrowseConnect = 55,
        ApiNativeSql = 62,
        ApiGetConnectAttr = 1007,
        ApiLoadTableFromFile = 2000,
        ApiExportTableToFile = 2001,
        ApiValidateTableFromFile = 2002,
    };
    static constexpr std::uint16_t FunctionBitmapUnits = 250;
    static constexpr std::int32_t ConnectionDeadAttribute = 1209;

    explicit BaseConnection(BaseEnv* env);
    ~BaseConnection() override;

    // ---- entry operations (each runs inside the call bracket)
    virtual std::int16_t browseConnect(const char16_t* in, std::int16_t inLength, char16_t* out,
                                       std::int16_t outCapacity, std::int16_t* outLength);
    virtual std::int16_t connect(const char16_t* dsn, std::int16_t dsnLength, const char16_t* uid,
                                 std::int16_t uidLength, const char16_t* pwd, std::int16_t pwdLength);
    virtual std::int16_t driverConnect(ZuHwnd window, const char16_t* in, std::int16_t inLength, char16_t* out,
                                       std::int16_t outCapacity, std::int16_t* outLength, std::uint16_t completion);
    virtual std::int16_t disconnect();
    virtual std::int16_t getConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                        std::int32_t* outLength);
    // SQL_API_ALL_FUNCTIONS fills 100 values, SQL_API_ODBC3_ALL_FUNCTIONS a 250-unit bitmap,
    // any other id one value.
    virtual std::int16_t getFunctions(std::uint16_t functionId, std::uint16_t* out);
    virtual std::int16_t getInfo(std::uint16_t infoType, void* value, std::int16_t bufferLength,
                                 std::int16_t* outLength);
    // The capacity counts characters.
    virtual std::int16_t nativeSql(const char16_t* in, std::int32_t inLength, char16_t* out, std::int32_t outCapacity,
                                   std::int32_t* outLength);
    virtual std::int16_t setConnectAttr(std::int32_t attribute, void* value, std::int32_t length);
    virtual std::int16_t endTran(std::int16_t completion);
    // The caller has entered the call; the operation leaves it.
    virtual std::int16_t exportTableToFile(const char* table, const char16_t* tableW, const char* file,
                                           const char16_t* fileW, std::uint32_t codePage, std::uint32_t first,
                                           std::uint32_t second, const char* logFile, const char16_t* logFileW);
    virtual std::int16_t validateTableFromFile(const char* table, const char16_t* tableW, const char* config,
                                               const char16_t* configW, char* messages, char16_t* messagesW,
                                               std::int32_t bufferSize, std::int32_t* messageCount);

    // ---- what the framework asks the driver and applies on its behalf
    // The answer to one information type: a number or a text pointer in value, its kind in
    // kind (BaseInfoKind). With allocated set, the value is a zuMalloc'd UTF-16 text the
    // caller frees. 0, or 1 after posting.
    int lookupInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind, int* allocated);
    // Applies what was set on the handle before connect and the connection attributes
    // recorded as events. 0, or 1 after posting.
    int replayBufferedEvents();
    // The attributes buffered on the handle, each that may be applied in the connection's
    // state; one that fails leaves a warning and is forgotten.
    int replayBufferedAttrs();
    // Applies one attribute to the connection. 0, or 1 after posting.
    int applyConnectAttr(std::int32_t attribute, SQLPOINTER value, std::int32_t length);
    // Whether the connection answers a statement attribute set on it, and the driver's
    // maximum for it (0: none).
    int getStmtAttrDefault(std::int32_t attribute, std::uint32_t* limit);
    // The capability word of a cursor type (SQL_CURSOR_FORWARD_ONLY .. SQL_CURSOR_STATIC).
    std::uint32_t getCursorTypeSupport(std::uint32_t cursorType) const;
    // The statement-attribute default a new statement takes for a statement attribute set on
    // the connection; 0 for one the connection does not keep.
    std::uintptr_t statementDefault(std::int32_t attribute) const;

    // ---- hooks (0 success, non-zero failure after posting, unless said otherwise)
    virtual int createStatement(BaseStatement** out) = 0;
    // The driver library's file name.
    virtual int getDriverModuleName(const char** name) = 0;
    // Reads the driver's own options; without a parser (SQLConnect) from the profiles alone.
    virtual int readDriverOptions(ZuValueParser* options);
    virtual int readDriverOptionsW(ZuValueParserW* options);
    virtual int openDriverConnection() = 0;
    virtual int closeDriverConnection() = 0;
    // Connects to one server with the completion mode, prompting when asked (normally through
    // completeConnect). A prompt the user cancelled returns 0 and leaves the connection
    // unconnected.
    virtual int connectWithPrompt(ZuHwnd window, std::uint16_t completion, ZuValueParser* options);
    virtual int connectWithPromptW(ZuHwnd window, std::uint16_t completion, ZuValueParserW* options);
    // The driver's own message text (ZuMessageBufferUnits units with the NUL).
    virtual void getDriverResourceStr(std::uint16_t id, char* buffer);
    virtual void getDriverResourceStrW(std::uint16_t id, char16_t* buffer);
    // The escape translation of an SQL text in place: native-SQL flag, parameter-marker
    // counter and return-value marker out (either may be null), a reserved word, and the
    // procedure-call kind out (0 none, 1 call, 3 call with a return value).
    virtual int translateEscapes(BaseSqlStringW& sql, int nativeSql, std::uint16_t* markers, int* returnValueMarker,
                                 std::int32_t reserved, int* callKind);
    // Rewrites an outer-join text for an older dialect into out.
    virtual int translateOuterJoin(const char16_t* text, std::uint32_t length, ZuStringW& out, int form);
    // The driver's replacement of one escape: the writer stands at the escape's value; the
    // clause names its kind and function and takes the hook's keep-next-unit answer, so that
    // answer belongs to this call alone.
    virtual int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause);
    virtual int translateDriverEscape(ZuReplaceString& writer, std::uint32_t valueLength, BaseEscapeClause& clause);
    virtual int beginTransaction();
    // Commit (0) or roll back.
    virtual int endTransaction(std::int16_t completion);
    // Answers the types whose entry says to ask the driver: a number or a text by kind. A
    // text answered with BaseInfoText is a zuMalloc'd UTF-16 text the caller frees.
    virtual int getDriverInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind);
    virtual int getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                     std::int32_t* outLength);
    virtual int setDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t length);
    // Why the connection offers no transactions, in words an application's user can act on
    // (appended to the refusal of autocommit off); null says nothing more.
    virtual const char* noTransactionsReason() const { return nullptr; }
    // Non-zero when the attribute may be applied (before or after connect).
    virtual int canApplyConnectAttr(int connected, std::int32_t attribute);
    virtual int acceptsDriverSqlType(std::int16_t sqlType);
    virtual int supportsFunction(std::uint16_t functionId, std::uint16_t* out);
    virtual int initialize();
    virtual int modifyBrowse(const char16_t* keyword, ZuStringW* out);
    virtual int processBrowseW(ZuValueParserW& options);
    virtual int processBrowse(ZuValueParser& options);
    virtual int preConnectPromptW(ZuHwnd window, std::uint16_t completion, int* cancelled, ZuStringW& text);
    virtual int preConnectPrompt(ZuHwnd window, std::uint16_t completion, int* cancelled, ZuString& text);
    virtual int getDriverOptionDefaultW(ZuValueParserW** out);
    virtual int getDriverOptionDefault(ZuValueParser** out);
    virtual int getXaOpenInfo(ZuStringW* openString, ZuStringW* library);
    virtual int enlistInDtc(void* transaction);
    virtual int checkXaSwitch();
    virtual int onDtcTransactionEnd();
    virtual int onXaOpened(const char16_t* text);
    virtual int onXaBranchEnlisted();
    virtual int beforeDtcUnenlist();
    virtual int onEnterFunction();
    virtual int onLeaveFunction();
    virtual int lockForDtc();
    virtual int unlockForDtc();
    virtual int startXaThread();
    virtual int afterXaThreadCall();
    virtual int onDtcAbort();
    virtual void* getXaThread();
    virtual int enlistInXa();
    virtual int unenlistFromXa();
    // Lists of NUL-terminated texts ended by an empty one; '*' marks an optional keyword.
    virtual const char16_t* getAlternateServerHostKey();
    virtual const char16_t* getAlternateServerHostAlias();
    virtual const char16_t* getAlternateServerPortKey();
    // The server-loop options: the AlternateServers text (a new block to zuFree, null for
    // none), the retry count, the retry delay in seconds and whether to balance the load.
    virtual int parseAlternateServers(char16_t** servers, std::uint32_t* retryCount, std::uint32_t* retryDelay,
                                      std::uint32_t* loadBalancing, ZuValueParserW* options);
    // Streams of the driver's own kinds (4 and above); null after posting.
    virtual ZuDataSink* createDriverSink(std::uint32_t kind);
    virtual ZuDataSource* createDriverSource(std::uint32_t kind);
    virtual void* reservedNotCapableA(void* argument);
    virtual void* reservedNotCapableB(void* argument);
    virtual int resetForReuse();
    virtual int onConnectionReset();
    // -1: no default of the driver.
    virtual std::int32_t getDefaultSendBufferSize();
    virtual std::int32_t getDefaultReceiveBufferSize();
    virtual int onFailoverFailure();
    // Bulk load from a file (texts UTF-16): table, data file, error and warning tolerances,
    // configuration, log and discard files, first row (1-based), row count, read buffer size
    // in KB. 0, or non-zero after posting; 1 without a record: not supported.
    virtual int loadTableFromFile(const char16_t* table, const char16_t* file, std::uint32_t errorTolerance,
                                  std::uint32_t warningTolerance, const char16_t* config, const char16_t* logFile,
                                  const char16_t* discardFile, std::uint32_t start, std::uint32_t count,
                                  std::uint32_t bufferSize);
    // The kind of statement the bulk load sends; the framework has none (HYC00).
    virtual std::int16_t getBulkOperation(std::int32_t* mode);
    virtual std::int16_t setBulkOperation(std::int32_t mode);
    // The third argument is not read.
    virtual std::int32_t getColumnSizeForType(std::int16_t sqlType, std::int32_t defaultSize, std::int32_t unused,
                                              std::int32_t bigIntMode, int binaryPrecision);
    virtual int preprocessSql(BaseInStringW& sql);
    virtual int postprocessNativeSql(const char16_t* text, std::uint32_t length);
    // The transaction resource of distributed enlistment; not part of this build: null.
    virtual ZuObject* createTransactionResource();

    // ---- the call bracket
    // 0, or 1 when onEnterFunction or lockForDtc failed; the caller then leaves with -1.
    int enterFunction(std::uint16_t apiId);
    std::int16_t leaveFunction(std::int16_t result);
    // The handle's API lock for the statement side, unless it is disabled or the caller is
    // the handle's marked owner.
    void lockHandle();
    void unlockHandle();
    // The list a call of this connection reports on: the handle's, else the environment's.
    BaseErrorList* callList();

    // ---- the body of a disconnect: 0, or 1 after posting.
    int disconnectDriver();

    // ---- connecting (baseconnect.cpp, baseservers.cpp)
    // The user id and password unprotected into out (empty when the store is); a stored
    // password form is decoded on the way out. 0, or 1 after posting.
    int getUserId(ZuMemoryBuffer& out);
    int getPassword(ZuMemoryBuffer& out);
    // Stored protected; what a caller gives or a user types, so it may be echoed in the output
    // connection string. A null or empty text empties the store.
    int setUserId(const char16_t* text, std::int32_t length);
    int setUserIdNts(const char16_t* text);
    int setPassword(const char16_t* text);
    // What a driver's prompt calls once it has what it needs: the buffered events, the
    // physical connect and the set-up after it.
    int completeConnect();
    // The catalog tables, the driver's physical connect and its wide types; with ignoreFailure
    // a failing connect is not reported as one.
    int openWithCatalogTables(int ignoreFailure);
    // What the framework learns from the driver once connected.
    int afterConnectSetup();
    // An empty or null name unloads the current library.
    int loadTranslationLibrary(const char16_t* name);
    int buildOutConnectionString(ZuStringW& out, ZuValueParserW& parser);
    // The name becomes the data source name when the profile names a driver for it; no name
    // is the default data source.
    int lookupDsnDriver(const char16_t* name, std::uint32_t length);
    // A 6015 warning for every keyword nobody read.
    void warnUnusedKeywords(ZuValueParserW& parser);
    // Tries the primary server and the alternate servers, round after round. Without a parser
    // (SQLConnect) each attempt connects directly, otherwise through connectWithPrompt. An
    // 8-bit driver's parser copy and its text live in the two slots, which a reset renews.
    int connectToServers(const char16_t* servers, std::uint32_t retryCount, std::uint32_t retryDelay,
                         std::uint32_t loadBalancing, const char16_t* text, std::int32_t length, ZuHwnd window,
                         std::uint16_t completion, ZuValueParserW* options, ZuValueParser** narrowOptions,
                         ZuString* narrowText);

    // ---- services
    // New letters of the connection key (connect, driver connect, a new browse session).
    int makeConnectionKey();
    void foldConnectionKey(unsigned char key[ZuMemoryBuffer::KeyBytes]) const;
    // The data source name in the connection's encoding, cached; "Default" when empty.
    const char* getDataSourceName();
    void getDriverMessage(std::uint16_t id, char16_t* buffer);
    void noteWideTypes();
    int supportsWideTypeOf(std::int16_t sqlType) const;

    // ---- connection-owned resources (baseres.cpp)
    ZuDataSink* acquireSink(std::uint32_t kind);
    ZuDataSource* acquireSource(std::uint32_t kind);
    // A kind-1 sink over the buffer (null: one the sink allocates and owns) and capacity.
    ZuMemorySink* acquireMemorySink(void* buffer, std::size_t capacity);
    void cacheSink(ZuDataSink* sink, std::uint32_t kind);
    void cacheSource(ZuDataSource* source, std::uint32_t kind);
    void cacheSpool(BaseSpool* spool, std::uint32_t kind);
    void freeBufferCaches();
    BaseBufferedEvent* recordEvent(std::uint32_t kind, std::int32_t attribute, SQLPOINTER value, std::int32_t length,
                                   bool owned, ZuObject* target);
    // A successful connection attribute set: without active failover an earlier event of
    // the attribute goes first, with it every set is kept for the replay.
    BaseBufferedEvent* recordConnectAttrEvent(std::int32_t attribute, SQLPOINTER value, std::int32_t length,
                                              bool owned);
    void removeBufferedEvents(ZuObject* target);
    int bufferEventsToHandle();
    // Installs a private copy of a catalog column table with its REMARKS column changed
    // when the options ask for it; 0, or 1 on out of memory.
    int overrideRemarksColumn(const BaseCatalogColumn* defaults, std::uint16_t count,
                              const BaseCatalogColumn** installed, std::uint16_t* installedCount,
                              std::uint16_t remarksIndex);
    // The four tables the catalog code reads through the connection, before the driver's
    // physical connect.
    int installCatalogTables();
    // At disconnect: private copies get their REMARKS column back to VARCHAR 254.
    void restoreRemarksColumns();

    // Back to the defaults when a pooled connection is given back with its physical
    // connection. 0, or 1 after posting.
    int resetToDefaults();
    // Forgets what one session set: translation library, failover state, buffered events,
    // workarounds, autocommit and the statement defaults.
    void clearSessionState();

    // ---- hooks of later work that do nothing yet
    // Starts a failover after a call that lost its connection. Not part of this build.
    int recoverLostConnection(std::int16_t result);
    // Closes the open result of every statement. Not part of this build: no statements.
    int closeStatementResults();
    // Leaves a distributed transaction at disconnect. Not part of this build.
    int leaveDistributedTransaction();

    // 1. buffer caches
    BaseCache<ZuDataSink, 1, 4> sinkCache;
    BaseCache<ZuDataSource, 1, 4> sourceCache;
    BaseCache<BaseSpool, 1, 6> spoolCache;
    // 2. converters of the connection's statements
    ZuConverterPool converterPool;
    // What steers the escape translation that no other field holds: quote characters, nested
    // comments, fractional times, the no-blank and return-value rules.
    BaseEscapeSettings escapeOptions;
    // 3. statement-attribute defaults every new statement copies
    struct StatementDefaults {
        std::uint32_t queryTimeout = 0;
        std::uint32_t interruptTimeout = 0;
        std::uint32_t connectionTimeout = 0;
        std::uint32_t cursorType = 0;
        std::uint32_t concurrency = 1;
        std::uint32_t cursorScrollable = 0;
        std::uint32_t cursorSensitivity = 0;
        std::uint32_t pendingConcurrency = 0;
    } statementDefaults;
    // 4. compatibility words
    std::uint16_t driverCompatibility = 0;
    std::uint32_t workarounds = 0;
    std::uint32_t workarounds2 = 0;
    std::uint32_t workarounds3 = 0;
    std::uint32_t catalogOptions = 0;
    std::uint32_t staticCursorLongColBuffLen = 0;
    // 5. bulk settings
    std::uint32_t bulkLoadOptions = 0;
    std::uint32_t supportedBulkLoadOptions = 0;
    std::uint32_t defaultBulkLoadOptions = 0;
    std::uint32_t bulkBatchSize = 0;
    std::uint32_t bulkReadBufferSize = 0;
    std::uint32_t bulkBinaryThreshold = 0;
    std::uint32_t bulkCharacterThreshold = 0;
    std::uint32_t bulkLoadThreshold = 0;
    std::uint32_t tmpFileBlockSize = 65536;
    std::int32_t catalogRemarksColumnSize = 0;
    std::int32_t catalogRemarksDataType = 0;
    // 6. distributed transactions
    std::uint32_t distributedState = NotEnlisted;
    ZuCriticalSection ownLock;
    std::uint32_t pendingEnlistment = 0;
    std::uint32_t distributedPhase = 0;
    void* dtcTransaction = nullptr;
    // 7. code-page errors and TLS
    std::uint32_t reportCodePageConversionErrors = 0;
    std::uint32_t encryptionMethod = 0;
    std::uint32_t opensslOptions = 0;
    std::uint32_t opensslMode = 0;
    char* cipherList = nullptr;
    std::uint32_t tlsTunnel = 0;
    // 8. packet log
    ZuTracing* packetLog = nullptr;
    std::uint32_t packetLogOptions = 0;
    // 9. assorted options
    std::uint32_t enableBulkLoad = 0;
    std::uint8_t columnSizeAsCharacter[2] = {};
    std::uint8_t reportBinaryPrecision = 0;
    std::uint8_t keptOpenInPool = 0;
    std::int32_t poolNumber = -1;
    std::int32_t poolSlot = -1;
    std::uint32_t failoverRetry = 0;
    std::uint32_t socketSendBufferSize = 0;
    std::uint32_t socketReceiveBufferSize = 0;
    std::uint32_t socketMaxReadSize = 0;
    std::uint32_t bulkLoadProtocol = 0;
    // 10. back pointers
    BaseEnv* environment;
    BaseStubConnection* handle = nullptr;
    // 11. statements and explicit descriptors. The statement list changes only under both
    // the connection's call lock and statementsLock: a connection call walks it under its
    // call lock, a statement call (which in threading model 0 holds only its statement's
    // lock) under statementsLock, which is taken last and holds no other lock.
    ZuList statements;
    ZuList descriptors;
    ZuCriticalSection statementsLock;
    void linkStatement(ZuNode* statement);
    void unlinkStatement(ZuNode* statement);
    // 12. the data source name ("Default" is reported when it is empty) and its 8-bit copy
    ZuStringW dataSourceName;
    char* dataSourceNameA = nullptr;
    // 13. user id, current server, password
    ZuMemoryBuffer userIdStore;
    char* serverNameA = nullptr;
    ZuStringW serverName;
    ZuMemoryBuffer passwordStore;
    // 14. the driver's tables
    const void* driverTable = nullptr;
    const DriverTypeRow* typeInfoTable = nullptr;
    std::uint16_t typeInfoCount = 0;
    const BaseCatalogColumn* tablesColumns;
    std::uint16_t tablesColumnCount;
    const BaseCatalogColumn* proceduresColumns;
    std::uint16_t proceduresColumnCount;
    const BaseCatalogColumn* columnsColumns;
    std::uint16_t columnsColumnCount;
    const BaseCatalogColumn* procedureColumnsColumns;
    std::uint16_t procedureColumnsColumnCount;
    // 15.
    std::uint32_t serverNameBehavior = 0;
    char16_t* driverSection = nullptr;
    ZuCharConverter* charConverter = nullptr;
    std::uint32_t maxRowsetSize = 0;
    std::uint32_t constant65535 = 65535;
    std::uint32_t browseLevel = 0;
    ZuValueParserW* browseParser = nullptr;
    std::uint32_t autocommit = 1;
    std::uint32_t loginTimeout = 15;
    std::uint32_t isolationLevel = 0;
    std::uint32_t utf16CodePage = 1014;
    std::uint32_t maxBytesPerChar = 4;
    std::uint32_t minBytesPerChar = 1;
    std::uint32_t constant2 = 2;
    std::uint32_t defaultLoginTimeout = 15;
    std::uint32_t bulkLoadThresholdDefault = 2;
    // 16. browse keywords, and whether (and at which level) the password is asked for
    const BaseBrowseKeyword* browseKeywords = nullptr;
    std::uint32_t browseKeywordCount = 0;
    std::uint32_t browsePasswordPrompt = 0;
    std::uint32_t browsePasswordOptional = 0;
    std::uint32_t browsePasswordLevel = 0;
    // 17.
    std::uint32_t encodingMode = HookTextAnsi;
    std::uint16_t packetLoggingOn = 0;
    std::uint16_t doubleDigits = 22;
    char connectionKey[BaseKeyLetters] = {};
    // 18.
    ZuObject* transactionResource = nullptr;
    ZuStringW initializationString;
    std::uint32_t getDataLengthMode = 0;
    // 19. flag and capability words
    std::uint32_t flagsA = 0;
    std::uint32_t capabilitiesB = 0;
    std::uint16_t supportedEncryptionMethods = 0;
    std::uint32_t capabilitiesC = 0;
    std::uint32_t identifierCaseSensitive = 1;
    std::uint32_t metadataIdOffCaseInsensitive = 0;
    std::uint32_t flagsD = 0;
    std::uint8_t ansiApplication = 0;
    std::uint16_t octetSizeCalculation = 0;
    std::uint32_t timestampTruncation = 0;
    std::uint32_t allowDiskCaching = 0;
    std::uint8_t usePositiveScale = 0;
    // The driver flag word.
    std::uint32_t driverFlags = 0;
    // 20. translation library
    void* translationModule = nullptr;
    std::uint32_t translationOption = 0;
    void* dataSourceToDriver = nullptr;
    void* driverToDataSource = nullptr;
    // 21.
    char16_t* browseParameters = nullptr;
    char16_t* dbmsName = nullptr;
    ZuDList bufferedEvents;
    BaseConnectionThreadingModel threadingModel = BaseConnectionThreadingModel::PerHandle;
    std::uint32_t emulationMask = 0x1FE40;
    std::uint32_t constant32776 = 32776;
    std::uint32_t keysetCursorCapabilities = 0;
    std::uint32_t dynamicCursorCapabilities = 0;
    std::uint32_t staticCursorCapabilities = 0;
    std::uint32_t forwardOnlyCursorCapabilities = 0;
    std::uint32_t defaultLongDataBufferLength = 0;
    std::uint32_t codePage;
    // 22. TLS files and names, proxy, pooling, failover and the remaining options
    char* trustStore = nullptr;
    // The store and key passwords, protected with the connection key like the password.
    ZuMemoryBuffer trustStorePassword;
    char* keyStore = nullptr;
    ZuMemoryBuffer keyStorePassword;
    ZuMemoryBuffer keyPassword;
    char* sslLibraryName = nullptr;
    char* cryptoLibraryName = nullptr;
    char* hostNameInCertificate = nullptr;
    char* proxyHost = nullptr;
    std::uint32_t proxyPort = 0;
    char* proxyUser = nullptr;
    ZuMemoryBuffer proxyPassword;
    std::uint32_t proxyMode = 0;
    std::uint16_t validateServerCertificate = 1;
    std::uint8_t loginTimeoutMinusOne = 0;
    std::uint8_t queryTimeoutMinusOne = 0;
    std::uint8_t pooling = 0;
    std::uint32_t connectionReset = 0;
    std::uint32_t loadBalanceTimeout = 0;
    std::uint32_t maxPoolSize = 0;
    std::uint32_t minPoolSize = 0;
    std::uint32_t failoverPreConnect = 0;
    std::uint32_t configuredFailoverMode = 0;
    std::uint32_t activeFailoverMode = 0;
    std::uint32_t failoverGranularity = 0;
    std::uint32_t failoverCacheSize = 0;
    std::uint32_t keepAlive = 0;
    std::uint32_t useBlockingConnect = 0;
    std::uint32_t constant29 = 29;
    std::uint8_t bulkFieldDelimiter = 0;
    std::uint8_t bulkRecordDelimiter = 0;
    std::uint8_t doubleToStringPrecision = 0;
    std::uint8_t roundingMode = 0;
    std::uint8_t allowHH24 = 0;
    std::uint8_t autoTune = 0;
    std::uint32_t varcharThreshold = 0;
    std::uint32_t wvarcharThreshold = 0;
    std::uint32_t minLongVarcharSize = 0;
    std::uint32_t minWLongVarcharSize = 0;
    std::uint32_t longDataDescriptorLimit = 0;
    // 23. options read for later work that no other group holds
    std::uint32_t enlistRetryTimeout = 30000;
    char16_t* translationLibrary = nullptr;
    std::uint32_t packetLoggingMode = 0;
    // 24. connection attributes and information answers
    std::uint16_t accessMode = 0;
    std::uint32_t packetSize = 0;
    void* quietModeWindow = nullptr;
    // The encoding of wide text as attribute 1061 chose it: 2 UTF-16, 3 UTF-8, 1 code page.
    std::uint32_t wideTextMode = HookTextUtf16;
    std::uint32_t selector = 0;
    // While set, SQL_ATTR_LOGIN_TIMEOUT is accepted and ignored.
    std::uint32_t loginTimeoutLocked = 0;
    // 1: SQL_QUERY_TIMEOUT set on the connection is accepted and changes nothing.
    std::uint32_t queryTimeoutHandling = 0;
    // The driver's maxima (0: none); the rowset size's is maxRowsetSize.
    std::uint32_t maxQueryTimeout = 0;
    std::uint32_t maxRows = 0;
    std::uint32_t maxLength = 0;
    std::uint32_t maxParamsetSize = 0;
    std::uint32_t driverFlags2 = 0;
    std::uint32_t scrollFlags = 0;
    // Positioned-statement bits of static cursors.
    std::uint32_t staticPositioned[2] = {};
    // SQL_DATABASE_NAME when no table answers it.
    ZuStringW databaseName;
    // Statement attributes 0..16 and SQL_ATTR_METADATA_ID set on the connection, for the
    // ones statementDefaults holds no field of.
    // A statement starts with one row per rowset and data retrieval on.
    static constexpr std::uintptr_t InitialStatementAttrDefaults[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    std::uintptr_t statementAttrDefaults[18] = {};
    // 24. the server loop: the AlternateServers text of the last connect
    ZuStringW alternateServerText;

    // ---- parameters and execution
    // The driver's capability word for parameters and execution (output parameters, data
    // at execution, literals, streaming) and the connection's option flags of the same road;
    // set by the driver's constructor. The bits are named where they are read
    // (BaseStatement).
    std::uint32_t driverCapabilities = 0;
    std::uint32_t executionOptions = 0;

    // The application said it calls from one thread only: the lock of the threading model is
    // switched off for good. Within a call, once that call has left by the lock it holds.
    void disableModelLock();

private:
    // An entry whose body later work fills: HYC00 through the bracket.
    std::int16_t entryNotBuilt(std::uint16_t apiId);
    // The lock the threading model takes for this connection; null for none. Calls on the
    // connection itself are serialised in every model: in model 0 only statement calls run
    // side by side, each under its statement's own lock.
    ZuCriticalSection* modelLock();
    // The locks the calls under way on this connection took, innermost last. A call leaves
    // by the lock it entered by, whatever the threading model has become meanwhile (a
    // connect reads THREADCAPABILITY in the middle of its call). Calls beyond the depth
    // are nested ones of the same thread, which hold the lock already.
    static constexpr std::uint32_t MaxNestedCalls = 8;
    ZuCriticalSection* callLocks[MaxNestedCalls] = {};
    std::uint32_t callDepth = 0;
    bool modelLockToDisable = false;
    int askFunction(std::uint16_t functionId, std::uint16_t* value);

public:
    // ---- local transactions
    // WORKAROUNDS: a commit or rollback that deletes cursors leaves the statements prepared.
    static constexpr std::uint32_t KeepPreparedAtTransactionEnd = 0x1u;
    // Opens the local transaction before the first work that needs one (manual commit, none
    // open, not enlisted). 0, or 1 with the driver's diagnostics.
    int ensureTransaction();
    // Ends the open local transaction (0 commit, 1 rollback) and applies the cursor
    // behaviour the driver declares for it to every statement. 0, or 1 when the driver
    // failed (the transaction stays open) or a statement could not be closed.
    int finishTransaction(std::int16_t completion);
    // The lock a call on this connection takes by its threading model; null for none.
    ZuCriticalSection* callLock() { return modelLock(); }
    // ---- cursor names
public:
    // The first statement of the connection whose cursor name is this one, compared without
    // regard to case as identifiers are; null when none.
    BaseStatement* findStatementByCursorName(const ZuSubStringW& name) const;
    // Numbers the generated cursor names of the connection's statements.
    std::uint32_t nextCursorNumber = 0;
};

// One entry call: enters in the constructor and leaves in finish() or, on any other way
// out, in the destructor with SQL_ERROR, so that every early return gives back the lock,
// the call's list and the thread's previous current list.
class BaseConnectionCall {
public:
    BaseConnectionCall(BaseConnection& connection, std::uint16_t apiId)
        : connection(connection), entered(connection.enterFunction(apiId) == 0) {}
    ~BaseConnectionCall() {
        if (!finished) {
            connection.leaveFunction(SQL_ERROR);
        }
    }
    BaseConnectionCall(const BaseConnectionCall&) = delete;
    BaseConnectionCall& operator=(const BaseConnectionCall&) = delete;

    // False when entering failed: the operation does no work and finishes with SQL_ERROR.
    bool ok() const { return entered; }
    std::int16_t finish(std::int16_t result) {
        finished = true;
        return connection.leaveFunction(entered ? result : std::int16_t(SQL_ERROR));
    }

private:
    BaseConnection& connection;
    bool entered;
    bool finished = false;
};
