// The cloud driver's connection: the framework's connection with the driver's options, the
// two engine messages and their byte streams, and what the in-process engine needs (the
// proxy of its communicator object and the Java array requests travel in).
//
// Lock order of the driver, below the framework's handle lock: the process-wide JVM lock
// (finding or creating the VM) and a connection's engine lock are never held together.
#pragma once

#include "hsqlbytearrayinputstream.h"
#include "hsqlbytearrayoutputstream.h"
#include "result.h"

#include "baseconn.h"
#include "basesock.h"
#include "zulock.h"

#include <cstdint>

class ByteArray;
struct JNIEnv_;
class com_pelmar_cloud_sql_JniCommunicator;
struct DriverTypeRow;
class SforceStatement;

// Messages of the option reader (driver messages: their texts are the driver's).
namespace SforceMessage {
// The web-service fetch size is above its limit: the value, the limit, the keyword.
constexpr std::uint16_t FetchSizeTooLarge = 1252;
// An option outside its range: the keyword, the value as given, the lowest and the highest.
constexpr std::uint16_t OptionOutOfRange = 1253;
// A scrollable-results value that is taken as 1: the value.
constexpr std::uint16_t ScrollableResultsChanged = 1256;
// The completion mode allows no prompt and the user id or the password is missing.
constexpr std::uint16_t CannotPrompt = 6013;
// An escape clause or scalar function the engine has no form of.
constexpr std::uint16_t UnsupportedEscape = 6022;
// A CONVERT escape without its comma or its type: an empty text.
constexpr std::uint16_t BadConvert = 6045;
} // namespace SforceMessage

// The driver's version text (the version exports give it, and SQL_DRIVER_VER ends it with the
// engine's version).
extern const char SforceVersionText[];
extern const char16_t SforceVersionTextW[];

// The driver's SQLGetInfo answers; what it does not hold the framework answers.
extern const BaseInfoTable sforceInfoTable;

// A connection attribute the engine takes as a savepoint name (a UTF-16 text, not kept).
constexpr std::int32_t SforceSavepointAttribute = 10027;

// The logon dialog of the resource library and its controls.
namespace SforceLogon {
constexpr std::uint16_t Template = 1;
constexpr int UserId = 301;
constexpr int Password = 302;
constexpr int Database = 303;
constexpr int Host = 305;
constexpr int DataSourceName = 30002;
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Help = 9;
} // namespace SforceLogon

// The largest number of rows one web-service call may ask for; 0 asks for this many.
constexpr std::uint32_t SforceMaxWsFetchSize = 2000;

// The class path of a Java VM the driver creates when no JVMClasspath is given: the engine's
// jar (java/lib/sforce.jar under the parent of the driver's directory) first, so that no
// other jar can shadow the engine's classes, then each entry of the JarFile value of the
// driver's own ODBCINST.INI section (entries separated by ':'; empty ones and the engine's
// jar itself are left out). 0 with a new text in out (zuFree it), or 1 after posting the
// general error " Unable to get install directory" when the directory has no parent.
int sforceDefaultClassPath(const char* driverDirectory, const char16_t* jarFiles, char16_t** out);

class SforceConnection : public BaseConnection {
public:
    explicit SforceConnection(BaseEnv* env);
    ~SforceConnection() override;

    int createStatement(BaseStatement** out) override;
    int getDriverModuleName(const char** name) override;
    // Reads the driver's options in their fixed order and stops at the first that fails;
    // the options read before it keep their new values.
    int readDriverOptionsW(ZuValueParserW* options) override;
    int openDriverConnection() override;
    int closeDriverConnection() override;
    // Prompts with the logon dialog when the completion mode asks for it, or allows it and the
    // user id or the password is missing; the dialog connects, so that a failed logon can be
    // corrected in it. 1 only when the connect failed without a dialog or the dialog could
    // not be shown; a cancelled dialog leaves the connection unconnected.
    int connectWithPromptW(ZuHwnd window, std::uint16_t completion, ZuValueParserW* options) override;
    int getDriverInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind) override;
    int setDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t length) override;
    const char* noTransactionsReason() const override;
    int beginTransaction() override;
    int endTransaction(std::int16_t completion) override;
    int translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength, BaseEscapeClause& clause) override;
    void getDriverResourceStrW(std::uint16_t id, char16_t* buffer) override;
    int initialize() override;
    // Browse-connect is not offered.
    int modifyBrowse(const char16_t* keyword, ZuStringW* out) override;
    int processBrowseW(ZuValueParserW& options) override;
    int processBrowse(ZuValueParser& options) override;
    const char16_t* getAlternateServerHostKey() override;
    const char16_t* getAlternateServerHostAlias() override;
    const char16_t* getAlternateServerPortKey() override;
    int resetForReuse() override;

    // ---- the engine round trip (0, or 1 after posting)
    // Sets the request's mode and runs it with the current list; the request's other fields
    // are the caller's.
    int sendRequest(std::int32_t mode);
    // An engine error reply is posted into list. statement is the statement the request is
    // made for (its call limit and query time-out apply, and its cancel stops it); null for a
    // request of the connection itself.
    int runRequest(ZuErrorList* list, const SforceStatement* statement);
    // Hands the request to the engine and reads its answer into the reply.
    int roundTrip(const SforceStatement* statement);
    void postReplyError(ZuErrorList* list);
    int receiveSocketReply(ZuDeadline deadline);

    // ---- what ends a request that does not come back
    enum class Interruption : int { None = 0, Cancel = 1, TimeOut = 2 };
    // Called from another thread: stops the request in flight when it is made for statement
    // (any request when statement is null). Over TCP the socket is shut down under the
    // waiting call, whose link then ends (the engine protocol has no cancel request); in the
    // process the engine is asked to cancel the request, when it offers that.
    void interruptRequest(const SforceStatement* statement, Interruption why);
    // Whether a request can reach the engine: a TCP link can be lost or ended.
    bool linkAlive() const;
    // Ends a TCP link that was lost or is out of step with the engine. The connection stays
    // connected for the framework; its requests report the lost link, and its disconnect
    // and cursor closes finish without the engine.
    void dropLink();
    // The end of the login time-out while a connect runs; ZuNoDeadline otherwise.
    ZuDeadline loginDeadline = ZuNoDeadline;
    int getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                             std::int32_t* outLength) override;

    // Held across filling the request, the round trip and reading the reply: with threading
    // model 0 two statements of one connection may run at once, and they share the one
    // request, reply, streams and Java array. Recursive, so runRequest takes it again.
    ZuCriticalSection engineLock;

    BaseSocket socket{*this};
    // Texts are NUL-terminated UTF-16 owned by the connection (null when not given).
    char16_t* engineModeText = nullptr;
    char16_t* serverHost = nullptr;
    char16_t* serverPort = nullptr;
    char16_t* database = nullptr;
    // Wiped before it is freed.
    char16_t* securityToken = nullptr;
    char16_t* hostName = nullptr;
    std::uint32_t wsTimeout = 0;
    std::uint32_t wsFetchSize = 0;
    char16_t* wsCompression = nullptr;
    std::uint32_t wsRetryCount = 0;
    std::uint32_t bulkConcurrencyMode = 0;
    std::uint32_t bulkPollInterval = 0;
    std::uint32_t bulkAsync = 0;
    std::uint32_t refreshDirtyCache = 0;
    std::uint32_t fetchSize = 0;
    char16_t* cloudUser = nullptr;
    char16_t* dbmsVersion = nullptr;
    char16_t* engineVersion = nullptr;
    HsqlByteArrayInputStream inputStream;
    HsqlByteArrayOutputStream outputStream;
    Result request{HsqlMode::Error};
    Result reply{HsqlMode::Error};
    // 0 or 1 once read; kept for the engine, nothing else reads it.
    std::uint32_t scrollableResults = 0;
    std::uint32_t callLimitBehavior = 0;
    std::uint32_t callLimit = 0;
    std::uint32_t bulkTimeout = 0;
    std::uint32_t transactionMode = 0;
    std::uint32_t createDatabase = 0;
    std::uint32_t appWorkarounds = 0;
    // Of the next bulk load: 1 insert, 2 update, 3 delete, 4 upsert.
    std::uint32_t bulkOperation = 1;
    std::uint32_t readOnly = 0;
    std::uint32_t wideCharacters = 0;
    std::uint32_t httpChunking = 0;
    std::uint32_t refreshSchema = 0;
    char16_t* configOptions = nullptr;
    char16_t* initializationText = nullptr;
    char16_t* jvmArguments = nullptr;
    char16_t* jvmClassPath = nullptr;
    char16_t* logConfigFile = nullptr;
    char16_t* proxyHostText = nullptr;
    char16_t* proxyPortText = nullptr;
    char16_t* proxyUserText = nullptr;
    // Wiped before it is freed.
    char16_t* proxyPasswordText = nullptr;
    char16_t* logonDomain = nullptr;
    // UppercaseIdentifiers of ConfigOptions.
    char16_t* uppercaseIdentifiers = nullptr;
    // TransactionMode of ConfigOptions as given; null when it gives none. The engine's
    // session takes its transaction mode from there, so the connect passes the driver's own
    // TransactionMode there and refuses one that disagrees with it.
    char16_t* configTransactionMode = nullptr;
    // The copy of the type table refined by the engine's type information, leading rows
    // included; null while the built-in table is in use.
    DriverTypeRow* typeTableCopy = nullptr;
    com_pelmar_cloud_sql_JniCommunicator* communicator = nullptr;
    ByteArray* requestArray = nullptr;
    std::uint32_t requestArrayLength = 0;
    unsigned char* replyBuffer = nullptr;
    std::uint32_t replyBufferCapacity = 0;
    std::uint32_t serverMode = 0;
    std::uint32_t serializeCreateColumns = 0;
    // 0 no check, 1 a changed VM is an error, 2 a warning.
    std::uint32_t checkJvmChanged = 0;
    std::uint32_t truncateFractionalSeconds = 0;
    std::uint32_t maxSoqlLength = 0;

    // The logon dialog's OK: the fields into the profile and the connection, then the
    // connect. 0 connected, 1 not (the dialog shows why).
    int logOnFromDialog(ZuHwnd dialog);

    // 0, or 1 after posting when ConfigOptions gives the engine a transaction mode other than
    // the driver's.
    int checkTransactionModes() const;

private:
    int readConfigOptions();
    // Closes the TCP link, or lets go of one that was lost.
    void endLink();
    // Commits what the connect's own statements began. 0, or 1 after posting.
    int endConnectTransaction();
    // Drops the current list's records after the first count.
    void discardRecordsFrom(std::uint32_t count);
    int checkRunningJvm(const ZuStringW& signature);
    int connectToEngine(const char16_t* secrets, const char16_t* engineProperties);
    // The type information load and the initialization SQL, through one internal statement.
    int runConnectStatements();
    int runInitializationSql(SforceStatement& statement);

public:
    // ---- the type table
    // Makes firstInUse (the two leading rows lie before it) and count the connection's type
    // table, also for the engine messages.
    void useTypeTable(const DriverTypeRow* firstInUse, std::uint16_t count);
    void useBuiltInTypeTable();
    // Refines a copy of the built-in table with the engine's type information. 0, or 1 with
    // the statement's diagnostics moved to the connection and the built-in table in use.
    int loadTypeInfo(SforceStatement& statement);

private:
    int inProcessRoundTrip(const SforceStatement* statement, ZuDeadline deadline);
    void appendEngineClassPath(JNIEnv_* env);
    int socketRoundTrip(const SforceStatement* statement, ZuDeadline deadline);
    // The request's deadline: the connection time-out, the statement's query time-out and
    // the login time-out of a connect, whichever ends first.
    ZuDeadline requestDeadline(const SforceStatement* statement) const;
    // Marks the request in flight (for interruptRequest) and unmarks it, giving back why it
    // was interrupted, if it was.
    void beginFlight(const SforceStatement* statement);
    Interruption endFlight();
    // A request that failed: the records it posted give way to what ended it (a cancel, a
    // time-out), and a TCP link that may be out of step with the engine is ended.
    int failRequest(std::uint32_t recordsBefore, Interruption why, bool timedOut, bool linkSpoiled);

    // Guards the request in flight against an interruption from another thread; never held
    // while waiting for the engine, so an interruption never waits for the request.
    ZuCriticalSection flightLock;
    bool inFlight = false;
    const SforceStatement* flightStatement = nullptr;
    Interruption interruption = Interruption::None;
};

// Posts an engine error message (a reply, or one message of a multi reply) into list: its
// text, its native code and, when it gave a well-formed one, its SQLSTATE.
void sforcePostEngineError(ZuErrorList* list, const Result& reply);

// The cloud user of a user id: the part before the first '@', from its first ASCII letter,
// '$' or '_' on, keeping only ASCII letters, digits, '$' and '_' (not yet upper-cased).
int sforceCloudUser(const char16_t* userId, ZuStringW& out);
// The options signature a VM started for these options carries: the proxy password only as
// a one-way digest, so that Java code of the process cannot read it from the property.
int sforceJvmSignature(const char16_t* jvmArgs, const char16_t* proxyHost, const char16_t* proxyPort,
                       const char16_t* proxyUser, const char16_t* proxyPassword, const char16_t* classPath,
                       ZuStringW& out);
// The three property texts of the connect request. 0, or 1 after posting (a value that the
// engine's property syntax cannot carry is refused).
int sforceSecretProperties(const char16_t* password, const char16_t* securityToken, const char16_t* proxyPassword,
                           ZuStringWEx& out);
int sforceWebServiceProperties(const SforceConnection& c, const char16_t* userId, ZuStringW& out);
int sforceEngineProperties(const SforceConnection& c, const ZuStringW& webService, const char16_t* databaseName,
                           ZuStringW& out);
