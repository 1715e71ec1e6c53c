#include "sforceconnection.h"

#include "JniCommunicator.h"
#include "sforcediag.h"
#include "sforcejvm.h"
#include "sforcestatement.h"
#include "sforcetypes.h"

#include "baseopt.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zuresour.h"
#include "zustate.h"
#include "zutext.h"
#include "zuvaluep.h"

#include <cstring>
#include <string.h>

ZU_IDENT("sforceconnection.cpp", "1.1", "2027-01-18");

namespace {

constexpr const char* NoInstallDirectory = " Unable to get install directory";
// Where the engine's jar lies below the parent of the driver's directory.
constexpr const char16_t EngineJar[] = u"/java/lib/sforce.jar";
constexpr char16_t ClassPathSeparator = u':';
// Room for one JarFile value: a list of paths.
constexpr int JarFileUnits = 8192;

// A new terminated copy of n units; null after the out-of-memory handler.
char16_t* copyUnits(const char16_t* text, std::size_t n) {
    auto* copy = static_cast<char16_t*>(zuMalloc((n + 1) * sizeof(char16_t)));
    if (copy) {
        copyBytes(copy, text, n * sizeof(char16_t));
        copy[n] = 0;
    }
    return copy;
}

void freeText(char16_t*& text) {
    zuFree(text);
    text = nullptr;
}

// Secrets leave no copy in freed memory.
void wipeText(char16_t*& text) {
    if (text) {
        explicit_bzero(text, strLenW(text) * sizeof(char16_t));
    }
    freeText(text);
}

// One option's value as the lookup gave it: freed (wiped when secret) unless taken.
class OptionValue {
public:
    explicit OptionValue(bool secret) : secret(secret) {}
    ~OptionValue() { secret ? wipeText(text) : freeText(text); }
    OptionValue(const OptionValue&) = delete;
    OptionValue& operator=(const OptionValue&) = delete;
    char16_t* take() {
        char16_t* taken = text;
        text = nullptr;
        return taken;
    }
    const char16_t* orEmpty() const { return text ? text : u""; }
    char16_t* text = nullptr;

private:
    bool secret;
};

enum class OptionKind {
    // On when absent, empty or not beginning with 0.
    FlagOnUnlessZero,
    // On only when given, not empty and not beginning with 0.
    FlagOffUnlessSet,
    Number,
    // A number within the row's bounds; a text that is no number is out of range too.
    Bounded,
    // A number within the row's bounds; a text that is no number keeps the parse message.
    BoundedParsed,
    CheckJvm,
    WsFetchSize,
    Scrollable,
    Text,
    // A text that may come in the stored protected form; wiped when freed.
    SecretText,
    EngineMode,
    ConfigOptions,
    ClassPath,
    TruncateFractions,
};

struct OptionRow {
    const char16_t* longKeyword;
    const char16_t* shortKeyword;
    const char16_t* defaultValue;
    OptionKind kind;
    std::uint32_t SforceConnection::*word;
    char16_t* SforceConnection::*text;
    std::uint32_t low;
    std::uint32_t high;
};

using C = SforceConnection;
using K = OptionKind;

// In the order they are read.
const OptionRow optionRows[] = {
    {u"EnableWCharSupport", u"EWS", nullptr, K::FlagOnUnlessZero, &C::wideCharacters, nullptr, 0, 0},
    {u"SerializeCreateColumns", u"SCC", nullptr, K::FlagOffUnlessSet, &C::serializeCreateColumns, nullptr, 0, 0},
    {u"CheckJVMChanged", u"CJVMC", u"1", K::CheckJvm, &C::checkJvmChanged, nullptr, 0, 0},
    {u"EnableHTTPChunking", u"EHC", nullptr, K::FlagOnUnlessZero, &C::httpChunking, nullptr, 0, 0},
    {u"ReadOnly", u"RO", nullptr, K::FlagOffUnlessSet, &C::readOnly, nullptr, 0, 0},
    {u"RefreshSchema", u"RS", nullptr, K::FlagOffUnlessSet, &C::refreshSchema, nullptr, 0, 0},
    {u"ServerHostName", u"SHN", u"localhost", K::Text, nullptr, &C::serverHost, 0, 0},
    {u"ServerPortNumber", u"SPN", u"19928", K::Text, nullptr, &C::serverPort, 0, 0},
    {u"LogonDomain", u"LD", nullptr, K::Text, nullptr, &C::logonDomain, 0, 0},
    {u"SecurityToken", u"STK", nullptr, K::SecretText, nullptr, &C::securityToken, 0, 0},
    {u"SQLEngineMode", u"SEM", nullptr, K::EngineMode, &C::serverMode, &C::engineModeText, 0, 0},
    {u"HostName", u"Host", u"login.salesforce.com", K::Text, nullptr, &C::hostName, 0, 0},
    {u"WSTimeout", u"WST", u"120", K::Number, &C::wsTimeout, nullptr, 0, 0},
    {u"WSCompressData", u"WSCD", u"1", K::Text, nullptr, &C::wsCompression, 0, 0},
    {u"WSFetchSize", u"WSFS", u"0", K::WsFetchSize, &C::wsFetchSize, nullptr, 0, 0},
    {u"WSRetryCount", u"WSRC", u"0", K::Number, &C::wsRetryCount, nullptr, 0, 0},
    {u"FetchSize", u"FS", u"100", K::Number, &C::fetchSize, nullptr, 0, 0},
    {u"MaxSoqlLength", u"MSL", u"0", K::Number, &C::maxSoqlLength, nullptr, 0, 0},
    {u"BulkLoadPollInterval", u"BLPI", u"10", K::Number, &C::bulkPollInterval, nullptr, 0, 0},
    {u"BulkLoadConcurrencyMode", u"BLCM", u"1", K::Bounded, &C::bulkConcurrencyMode, nullptr, 0, 1},
    {u"CreateDB", u"CDB", u"2", K::Bounded, &C::createDatabase, nullptr, 0, 2},
    {u"BulkLoadAsync", u"BLA", u"0", K::Number, &C::bulkAsync, nullptr, 0, 0},
    {u"BulkLoadTimeout", u"BLTO", u"0", K::Number, &C::bulkTimeout, nullptr, 0, 0},
    {u"RefreshDirtyCache", u"RDC", u"1", K::Number, &C::refreshDirtyCache, nullptr, 0, 0},
    {u"TransactionMode", u"TM", u"0", K::Bounded, &C::transactionMode, nullptr, 0, 2},
    {u"StmtCallLimit", u"SCL", u"20", K::Number, &C::callLimit, nullptr, 0, 0},
    {u"StmtCallLimitBehavior", u"SCLB", u"1", K::BoundedParsed, &C::callLimitBehavior, nullptr, 1, 2},
    {u"ScrollableResults", u"SR", u"0", K::Scrollable, &C::scrollableResults, nullptr, 0, 3},
    {u"AppWorkarounds", u"AWA", u"0", K::Number, &C::appWorkarounds, nullptr, 0, 0},
    {u"ConfigOptions", u"CO", nullptr, K::ConfigOptions, nullptr, &C::configOptions, 0, 0},
    {u"LogConfigFile", u"LCF", nullptr, K::Text, nullptr, &C::logConfigFile, 0, 0},
    {u"InitializationString", u"IS", nullptr, K::Text, nullptr, &C::initializationText, 0, 0},
    {u"JVMArgs", u"JVMA", u"-Xmx256m", K::Text, nullptr, &C::jvmArguments, 0, 0},
    {u"JVMClasspath", u"JVMC", nullptr, K::ClassPath, nullptr, &C::jvmClassPath, 0, 0},
    {u"ProxyHost", u"PXHN", nullptr, K::Text, nullptr, &C::proxyHostText, 0, 0},
    {u"ProxyPort", u"PXPT", nullptr, K::Text, nullptr, &C::proxyPortText, 0, 0},
    {u"ProxyUser", u"PXU", nullptr, K::Text, nullptr, &C::proxyUserText, 0, 0},
    {u"ProxyPassword", u"PXPW", nullptr, K::SecretText, nullptr, &C::proxyPasswordText, 0, 0},
    {u"Database", u"DB", nullptr, K::Text, nullptr, &C::database, 0, 0},
    {u"TSTruncateFractionalSeconds", u"TSTFS", u"1", K::TruncateFractions, &C::truncateFractionalSeconds, nullptr, 0,
     0},
};
static_assert(sizeof optionRows / sizeof optionRows[0] == 40);

bool isSecret(OptionKind kind) { return kind == K::SecretText || kind == K::EngineMode; }

int postOutOfRange(const OptionRow& row, const char16_t* value) {
    postErrorMessage(ZuSqlStateIndex::S08001, SforceMessage::OptionOutOfRange)
        ->addParam(row.longKeyword)
        ->addParam(value)
        ->addNumberParam(row.low)
        ->addNumberParam(row.high);
    return 1;
}

// The module's path in UTF-8 into a wide text.
int widen(const char* text, std::size_t n, ZuStringW& out) {
    return out.assignFromNarrow(text, std::uint32_t(n), ZuCharSetUtf8);
}

// The engine's jar of a driver in the directory: 0, or 1 after posting.
int engineJarOf(const char* driverDirectory, ZuStringW& jar) {
    const char* slash = driverDirectory ? std::strrchr(driverDirectory, '/') : nullptr;
    if (!slash) {
        postSforceFailure(NoInstallDirectory);
        return 1;
    }
    if (widen(driverDirectory, std::size_t(slash - driverDirectory), jar)) {
        return 1;
    }
    return jar.appendText(EngineJar);
}

} // namespace

int sforceDefaultClassPath(const char* driverDirectory, const char16_t* jarFiles, char16_t** out) {
    *out = nullptr;
    ZuStringW path;
    if (engineJarOf(driverDirectory, path)) {
        return 1;
    }
    ZuStringW jar;
    if (jar.assign(path.data, path.length)) {
        return 1;
    }
    const char16_t* entry = jarFiles ? jarFiles : u"";
    while (*entry) {
        const char16_t* end = entry;
        while (*end && *end != ClassPathSeparator) {
            ++end;
        }
        std::uint32_t n = std::uint32_t(end - entry);
        bool isEngineJar = n == jar.length && equalBytes(entry, jar.data, n * sizeof(char16_t));
        if (n && !isEngineJar && (path.appendChar(ClassPathSeparator) || path.append(entry, n))) {
            return 1;
        }
        entry = *end ? end + 1 : end;
    }
    *out = copyUnits(path.data, path.length);
    return *out ? 0 : 1;
}

SforceConnection::SforceConnection(BaseEnv* env) : BaseConnection(env) {
    // Wide hooks, bits 3 and 4 of the driver capability word.
    flagsD |= WideHooks | (1u << 3) | (1u << 4);
    // The login, connection and query time-outs bound the engine's requests.
    capabilitiesC |= LoginTimeoutSupported | ConnectionTimeoutSupported | QueryTimeoutAtConnection | (1u << 7);
    flagsA |= (1u << 10) | (1u << 31);
    threadingModel = BaseConnectionThreadingModel::PerHandle;
    bulkLoadThresholdDefault = 4000;
    escapeOptions.quoteChars[0] = u'\'';
    driverTable = &sforceInfoTable;
}

SforceConnection::~SforceConnection() {
    for (char16_t** text :
         {&engineModeText, &serverHost, &serverPort, &database, &hostName, &wsCompression, &cloudUser, &dbmsVersion,
          &engineVersion, &configOptions, &initializationText, &jvmArguments, &jvmClassPath, &logConfigFile,
          &proxyHostText, &proxyPortText, &proxyUserText, &logonDomain, &uppercaseIdentifiers,
          &configTransactionMode}) {
        freeText(*text);
    }
    wipeText(securityToken);
    wipeText(proxyPasswordText);
    zuFree(typeTableCopy);
    zuFree(replyBuffer);
    // A thread other than the one that made the proxies may end the connection: the global
    // references are given back through its own environment, attaching it when need be.
    JNIEnv* env = static_cast<JNIEnv*>(getThreadJniEnv());
    if (!env && (communicator || requestArray) && sforceJavaVm()) {
        env = sforceThreadJniEnv();
    }
    if (env) {
        releaseProxy(env, communicator);
        releaseProxy(env, requestArray);
    } else {
        // Without the thread's Java environment the global references cannot be given back;
        // the proxies go without touching Java.
        for (JNIObject* proxy : {static_cast<JNIObject*>(communicator), static_cast<JNIObject*>(requestArray)}) {
            if (proxy) {
                proxy->ref = nullptr;
                delete proxy;
            }
        }
    }
}

int SforceConnection::initialize() {
    if (inputStream.init(HsqlByteArrayInputStream::InitialCapacity)) {
        return 1;
    }
    return outputStream.init(HsqlByteArrayOutputStream::InitialCapacity);
}

int SforceConnection::readDriverOptionsW(ZuValueParserW* options) {
    for (const OptionRow& row : optionRows) {
        OptionValue value(isSecret(row.kind));
        if (getConnectOption(*this, options, row.shortKeyword, row.longKeyword, row.defaultValue, &value.text, nullptr,
                             isSecret(row.kind))) {
            return 1;
        }
        const char16_t* given = value.orEmpty();
        std::uint32_t number = 0;
        switch (row.kind) {
        case K::FlagOnUnlessZero:
            this->*row.word = given[0] != u'0';
            break;
        case K::FlagOffUnlessSet:
            this->*row.word = given[0] && given[0] != u'0';
            break;
        case K::Number:
            if (parseUInt32W(given, &number)) {
                return 1;
            }
            this->*row.word = number;
            break;
        case K::Bounded:
            if (parseUInt32W(given, &number)) {
                discardCurrentError();
                return postOutOfRange(row, given);
            }
            if (number < row.low || number > row.high) {
                return postOutOfRange(row, given);
            }
            this->*row.word = number;
            break;
        case K::BoundedParsed:
            if (parseUInt32W(given, &number)) {
                return 1;
            }
            if (number < row.low || number > row.high) {
                return postOutOfRange(row, given);
            }
            this->*row.word = number;
            break;
        case K::CheckJvm:
            if (parseUInt32W(given, &number)) {
                return 1;
            }
            this->*row.word = number > 2 ? 1 : number;
            break;
        case K::WsFetchSize:
            if (parseUInt32W(given, &number)) {
                return 1;
            }
            if (number > SforceMaxWsFetchSize) {
                postErrorMessage(ZuSqlStateIndex::S08001, SforceMessage::FetchSizeTooLarge)
                    ->addParam(given)
                    ->addNumberParam(SforceMaxWsFetchSize)
                    ->addParam(row.longKeyword);
                return 1;
            }
            this->*row.word = number ? number : SforceMaxWsFetchSize;
            break;
        case K::Scrollable:
            if (parseUInt32W(given, &number)) {
                return 1;
            }
            if (number > row.high) {
                return postOutOfRange(row, given);
            }
            if (number > 1) {
                postWarningMessage(ZuSqlStateIndex::S01000, SforceMessage::ScrollableResultsChanged)->addParam(given);
                number = 1;
            }
            this->*row.word = number;
            break;
        case K::Text:
            freeText(this->*row.text);
            this->*row.text = value.take();
            break;
        case K::SecretText:
            wipeText(this->*row.text);
            this->*row.text = value.take();
            break;
        case K::EngineMode:
            this->*row.word = given[0] && given[0] != u'0';
            wipeText(this->*row.text);
            this->*row.text = value.take();
            break;
        case K::ConfigOptions:
            freeText(this->*row.text);
            this->*row.text = value.take();
            if (readConfigOptions()) {
                return 1;
            }
            break;
        case K::ClassPath:
            freeText(this->*row.text);
            if (given[0]) {
                this->*row.text = value.take();
                break;
            }
            {
                char directory[ZuModulePathMax];
                if (getModuleDirectory(zuOwnModule(), directory, nullptr)) {
                    postSforceFailure(NoInstallDirectory);
                    return 1;
                }
                // Only the driver's own section: a jar named for another driver has no
                // place in this driver's VM.
                OptionValue jarFiles(false);
                if (driverSection) {
                    jarFiles.text = static_cast<char16_t*>(zuMalloc(JarFileUnits * sizeof(char16_t)));
                    if (!jarFiles.text) {
                        return 1;
                    }
                    getProfileStringW(driverSection, u"JarFile", u"", jarFiles.text, JarFileUnits, u"ODBCINST.INI");
                }
                if (sforceDefaultClassPath(directory, jarFiles.text, &(this->*row.text))) {
                    return 1;
                }
            }
            break;
        case K::TruncateFractions:
            this->*row.word = !equalStrW(given, u"0");
            inputStream.truncateFractions = this->*row.word;
            outputStream.truncateFractions = this->*row.word;
            break;
        }
    }
    // Options read again select the built-in table until the next connect refines it.
    useBuiltInTypeTable();
    return 0;
}

int SforceConnection::readConfigOptions() {
    freeText(uppercaseIdentifiers);
    freeText(configTransactionMode);
    if (!configOptions || !configOptions[0]) {
        return 0;
    }
    ZuValueParserW parser(ZuSubStringW(configOptions), u';', nullptr, 0);
    unsigned char key[ZuMemoryBuffer::KeyBytes];
    foldConnectionKey(key);
    int rc = parser.parse(key);
    explicit_bzero(key, sizeof key);
    if (rc) {
        return 1;
    }
    ZuStringW* found = nullptr;
    if (parser.getValueOfEither(u"UppercaseIdentifiers", u"UI", found)) {
        return 1;
    }
    if (found && found->length) {
        uppercaseIdentifiers = copyUnits(found->data, found->length);
        if (!uppercaseIdentifiers) {
            return 1;
        }
    }
    if (ZuStringW* mode = parser.getValue(u"TransactionMode")) {
        configTransactionMode = copyUnits(mode->data, mode->length);
        if (!configTransactionMode) {
            return 1;
        }
    }
    return 0;
}

int SforceConnection::checkTransactionModes() const {
    if (!configTransactionMode) {
        return 0;
    }
    const char16_t* given = configTransactionMode;
    while (*given == u' ') {
        ++given;
    }
    std::uint32_t units = std::uint32_t(strLenW(given));
    while (units && given[units - 1] == u' ') {
        --units;
    }
    if (units == 1 && given[0] == u'0' + char16_t(transactionMode)) {
        return 0;
    }
    // The engine would keep work pending that SQLEndTran never ends, or commit what
    // SQLEndTran says it rolled back.
    postSforceFailure(" TransactionMode=")
        ->appendTextA(transactionMode == 2 ? "2" : transactionMode == 1 ? "1" : "0")
        ->appendTextA(" and the TransactionMode of ConfigOptions (")
        ->appendText(configTransactionMode)
        ->appendTextA(") disagree: set TransactionMode alone, the engine's session follows it.");
    return 1;
}

int SforceConnection::createStatement(BaseStatement** out) {
    *out = new SforceStatement(this);
    if (!*out) {
        recordOutOfMemory();
        return 1;
    }
    return 0;
}

int SforceConnection::getDriverModuleName(const char** name) {
    static char moduleName[ZuModulePathMax];
    static const bool found = getModuleDirectory(zuOwnModule(), nullptr, moduleName) == 0;
    if (!found) {
        *name = "";
        postSforceFailure(NoInstallDirectory);
        return 1;
    }
    *name = moduleName;
    return 0;
}

void SforceConnection::getDriverResourceStrW(std::uint16_t id, char16_t* buffer) { loadMessageText(buffer, id); }

int SforceConnection::modifyBrowse(const char16_t*, ZuStringW*) {
    postSqlStateError(ZuSqlStateIndex::SHY000)->appendTextA(" modifyBrowse");
    return 1;
}

int SforceConnection::processBrowseW(ZuValueParserW&) {
    postSqlStateError(ZuSqlStateIndex::SHY000)->appendTextA(" processBrowse");
    return 1;
}

int SforceConnection::processBrowse(ZuValueParser&) {
    postSqlStateError(ZuSqlStateIndex::SHY000)->appendTextA(" processBrowse");
    return 1;
}

// Parallel lists, each ended by an empty text; '*' marks a keyword an entry may leave out.
const char16_t* SforceConnection::getAlternateServerHostKey() { return u"HostName\0*PortNumber\0*Database\0"; }
const char16_t* SforceConnection::getAlternateServerHostAlias() { return u"Host\0*Port\0*DB\0"; }
// No defaults: three empty texts.
const char16_t* SforceConnection::getAlternateServerPortKey() { return u"\0\0\0"; }

int SforceConnection::resetForReuse() {
    bulkOperation = 1;
    return BaseConnection::resetForReuse();
}
