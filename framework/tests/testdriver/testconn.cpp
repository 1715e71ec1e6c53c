#include "testconn.h"

#include "testdrv.h"
#include "teststmt.h"

#include "basedispatch.h"
#include "baseopt.h"
#include "zuerror.h"
#include "zuresour.h"
#include "zuscript.h"
#include "zuvaluep.h"

#include <sqlext.h>

#include <chrono>
#include <fstream>
#include <thread>

std::string narrowText(const std::u16string& text);

namespace {
// The browse keywords: where the server is, then who connects to which database.
const BaseBrowseKeyword browseTable[] = {
    {u"HostName", BaseBrowseKeyword::AnyValue, nullptr, u"HOST", 1, 0},
    {u"PortNumber", BaseBrowseKeyword::AnyValue, nullptr, u"PORT", 1, 1},
    {u"Login ID", BaseBrowseKeyword::AnyValue, nullptr, u"UID", 2, 0},
    {u"Database", BaseBrowseKeyword::ValueList, u"main,test", u"DB", 2, 0},
};
void appendLine(const std::string& path, const std::string& line) {
    if (!path.empty()) {
        std::ofstream(path, std::ios::app) << line << "\n";
    }
}
} // namespace

// ---------------------------------------------------------------- connection

TestDriverConnection::TestDriverConnection(BaseEnv* env, const Script& s) : BaseConnection(env), script(s) {
    flagsD |= WideHooks;
    threadingModel = static_cast<BaseConnectionThreadingModel>(script.threading);
    workarounds = std::uint32_t(script.workarounds);
    activeFailoverMode = script.failover;
    catalogRemarksColumnSize = script.remarksSize;
    catalogRemarksDataType = script.remarksType;
    failoverRetry = script.pooled ? 1 : 0;
    for (int type : script.typeTable) {
        types.push_back(DriverTypeRow{u"T", 0, std::int16_t(type), 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // Connections made without the initialize hook still answer the information the
    // framework asks while connecting.
    installInfoTable();
    if (script.connecting.browse) {
        browseKeywords = browseTable;
        browseKeywordCount = sizeof browseTable / sizeof browseTable[0];
        browsePasswordPrompt = 1;
        browsePasswordLevel = 2;
    }
}

TestDriverConnection::~TestDriverConnection() = default;

void TestDriverConnection::note(const std::string& line) {
    {
        std::lock_guard<std::mutex> hold(linesLock);
        noted.push_back(line);
    }
    appendLine(script.log, line);
}

std::vector<std::string> TestDriverConnection::lines() {
    std::lock_guard<std::mutex> hold(linesLock);
    return noted;
}

int TestDriverConnection::createStatement(BaseStatement** out) {
    *out = TestStatement::create(this);
    return *out ? 0 : 1;
}

// ---------------------------------------------------------------- statement

TestDriverStatement::TestDriverStatement(TestDriverConnection* connection)
    : BaseStatement(connection), owner(*connection) {}

SQLRETURN TestDriverStatement::scripted(std::uint16_t apiId) {
    BaseStatementCall call(*this, apiId);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    owner.note("statement " + std::to_string(apiId));
    int n = ++calls;
    if (n <= owner.script.statementRepeat) {
        return call.finish(BaseRepeatCall);
    }
    if (n - owner.script.statementRepeat <= owner.script.statementFails) {
        owner.script.postAt("statement");
        return call.finish(SQL_ERROR);
    }
    return call.finish(scriptedSucceeded(apiId) ? SQL_ERROR : SQL_SUCCESS);
}

int TestDriverStatement::scriptedSucceeded(std::uint16_t) { return 0; }

SQLRETURN TestDriverStatement::execDirect(const char16_t*, SQLINTEGER) { return scripted(ApiExecDirect); }
SQLRETURN TestDriverStatement::execute() { return scripted(ApiExecute); }
SQLRETURN TestDriverStatement::fetch() { return scripted(ApiFetch); }
SQLRETURN TestDriverStatement::tables(const char16_t*, SQLSMALLINT, const char16_t*, SQLSMALLINT, const char16_t*,
                                      SQLSMALLINT, const char16_t*, SQLSMALLINT) {
    return scripted(ApiTables);
}
bool TestDriverStatement::executionMayBeRepeated() { return owner.script.repeatable; }

int TestDriverConnection::getDriverModuleName(const char** name) {
    *name = "libtestdrv.so";
    return 0;
}

int TestDriverConnection::openDriverConnection() {
    note("connect");
    if (!host.empty()) {
        note("server " + narrowText(host));
    }
    note("open");
    ++opens;
    const Script::Connecting& c = script.connecting;
    auto refused = c.refuseHosts.find(host);
    if (refused != c.refuseHosts.end()) {
        postSqlStateError(static_cast<ZuSqlStateIndex>(refused->second));
        return 1;
    }
    if (c.refuseState && (c.refuseCount < 0 || opens <= c.refuseCount)) {
        postSqlStateError(static_cast<ZuSqlStateIndex>(c.refuseState));
        return 1;
    }
    if (c.checkPassword) {
        ZuMemoryBuffer password;
        if (getPassword(password)) {
            return 1;
        }
        std::u16string given = password.data ? std::u16string(password.data, password.length) : std::u16string();
        if (given != c.password) {
            postSqlStateError(ZuSqlStateIndex::S28000);
            return 1;
        }
    }
    if (script.open) {
        return script.open;
    }
    if (script.transaction) {
        flagsA |= LocalTransactionOpen;
    }
    typeInfoTable = types.empty() ? nullptr : types.data();
    typeInfoCount = std::uint16_t(types.size());
    return 0;
}

// ---------------------------------------------------------------- connecting

namespace {

constexpr std::uint16_t LogonDialog = 100;
constexpr int UserIdControl = 1001;
constexpr int PasswordControl = 1002;

// An option that cannot be read is taken as absent, unless memory ran out: that fails the
// connect (1).
int optionOf(BaseConnection& c, ZuValueParserW* options, const char16_t* shortKeyword, const char16_t* longKeyword,
             std::u16string& out) {
    char16_t* value = nullptr;
    if (getConnectOption(c, options, shortKeyword, longKeyword, nullptr, &value, nullptr, false)) {
        if (outOfMemoryPending()) {
            return 1;
        }
        discardCurrentError();
    }
    out = value ? value : u"";
    zuFree(value);
    return 0;
}

std::u16string controlText(ZuHwnd dialog, int id) {
    char16_t buffer[256] = {};
    zuGetDlgItemText(dialog, id, buffer, 256);
    return buffer;
}

ZuLResult logonProcedure(ZuHwnd dialog, std::uint32_t message, ZuWParam wParam, ZuLParam lParam) {
    if (message == ZU_WM_INITDIALOG) {
        zuSetProp(dialog, "connection", reinterpret_cast<void*>(lParam));
        auto* c = reinterpret_cast<TestDriverConnection*>(lParam);
        ZuMemoryBuffer user;
        if (c->getUserId(user) == 0 && user.data) {
            zuSetDlgItemText(dialog, UserIdControl, user.data);
        }
        return 1;
    }
    if (message != ZU_WM_COMMAND || zuHighWord(wParam) != ZU_BN_CLICKED) {
        return 0;
    }
    auto* c = static_cast<TestDriverConnection*>(zuGetProp(dialog, "connection"));
    if (zuLowWord(wParam) == ZU_IDCANCEL) {
        zuEndDialog(dialog, 0);
    } else if (zuLowWord(wParam) == ZU_IDOK) {
        std::u16string user = controlText(dialog, UserIdControl);
        std::u16string password = controlText(dialog, PasswordControl);
        // A failed logon leaves the dialog open for another try.
        if (c->logOn(user.c_str(), password.c_str()) == 0) {
            zuEndDialog(dialog, 1);
        }
    }
    return 1;
}

} // namespace

std::string narrowText(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 128 ? char(c) : '?');
    }
    return out;
}

int TestDriverConnection::readDriverOptionsW(ZuValueParserW* options) {
    if (optionOf(*this, options, u"Host", u"HostName", host) ||
        optionOf(*this, options, u"Port", u"PortNumber", port) ||
        optionOf(*this, options, u"DB", u"Database", database)) {
        return 1;
    }
    // The script's words stand over the defaults the option reader has just applied.
    workarounds |= std::uint32_t(script.workarounds);
    if (script.failover) {
        activeFailoverMode = script.failover;
    }
    if (script.remarksSize || script.remarksType) {
        catalogRemarksColumnSize = script.remarksSize;
        catalogRemarksDataType = script.remarksType;
    }
    note("options " + narrowText(host));
    return 0;
}

const char16_t* TestDriverConnection::getAlternateServerHostKey() { return u"HostName\0*PortNumber\0*Database\0"; }
const char16_t* TestDriverConnection::getAlternateServerHostAlias() { return u"Host\0*Port\0*DB\0"; }
const char16_t* TestDriverConnection::getAlternateServerPortKey() { return u"\0\0\0"; }

int TestDriverConnection::logOn(const char16_t* user, const char16_t* password) {
    if (setUserIdNts(user) || setPassword(password)) {
        return 1;
    }
    if (completeConnect()) {
        note("logon failed");
        // The user reads why in a box, which takes the records with it.
        showThreadErrors(0);
        return 1;
    }
    return 0;
}

int TestDriverConnection::connectWithPromptW(ZuHwnd window, std::uint16_t completion, ZuValueParserW*) {
    note("prompt " + std::to_string(completion));
    bool missing = script.connecting.login && (!userIdStore.data || !passwordStore.data);
    bool ask = completion == SQL_DRIVER_PROMPT ||
               ((completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED) && missing);
    if (!ask) {
        if (missing) {
            postSqlStateError(ZuSqlStateIndex::S28000);
            return 1;
        }
        return completeConnect();
    }
    // No window of the application: there is nothing to show a dialog on.
    if (!window) {
        postSqlStateError(ZuSqlStateIndex::SIM008);
        return 1;
    }
    note("dialog");
    ZuScriptedHost user;
    for (const Script::Connecting::Action& action : script.connecting.hostActions) {
        if (action.click) {
            user.click(action.id);
        } else {
            user.setText(action.id, action.text);
        }
    }
    int failed;
    if (script.connecting.host) {
        ZuHostScope scope(&user);
        failed = runDialog(window, LogonDialog, logonProcedure, reinterpret_cast<ZuLParam>(this));
    } else {
        failed = runDialog(window, LogonDialog, logonProcedure, reinterpret_cast<ZuLParam>(this));
    }
    if (failed) {
        // The dialog could not be shown.
        if (ZuError* record = currentError()) {
            record->setSqlState(ZuSqlStateIndex::SIM008);
        }
        return 1;
    }
    // Cancelled: not connected, which the framework reports as no data.
    return 0;
}

int TestDriverConnection::processBrowseW(ZuValueParserW& options) {
    note("browse " + std::to_string(browseLevel));
    if (readDriverOptionsW(&options)) {
        return 1;
    }
    if (browseLevel < 2 && browseKeywordCount) {
        return 0;
    }
    return openWithCatalogTables(0);
}

int TestDriverConnection::closeDriverConnection() {
    note("close");
    if (script.close == 0) {
        flagsA &= ~std::uint32_t(LocalTransactionOpen);
    }
    return script.close;
}

void TestDriverConnection::getDriverResourceStrW(std::uint16_t id, char16_t* buffer) {
    // The driver's texts are in its resource library beside the framework's.
    loadMessageText(buffer, id);
    if (!buffer[0]) {
        BaseConnection::getDriverResourceStrW(id, buffer);
    }
}

int TestDriverConnection::supportsFunction(std::uint16_t functionId, std::uint16_t* out) {
    note("function " + std::to_string(functionId) + " begin");
    if (script.delayMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
    }
    script.postAt("function");
    int failed = 0;
    if (script.failingFunctions.count(functionId)) {
        postSqlStateError(ZuSqlStateIndex::SHY000);
        failed = 1;
    } else {
        auto found = script.functions.find(functionId);
        *out = std::uint16_t(found == script.functions.end() ? script.functionsDefault : found->second);
    }
    note("function " + std::to_string(functionId) + " end");
    return failed;
}

int TestDriverConnection::onEnterFunction() {
    note("enter " + std::to_string(callList()->apiId));
    if (script.onEnterApi && script.onEnterApi != callList()->apiId) {
        return 0;
    }
    script.postAt("enter");
    return script.onEnter;
}

int TestDriverConnection::onLeaveFunction() {
    note("leave " + std::to_string(callList()->apiId));
    script.postAt("leave");
    return script.onLeave;
}

int TestDriverConnection::getDriverConnectAttr(std::int32_t attribute, void* value, std::int32_t bufferLength,
                                               std::int32_t* outLength) {
    if (attribute == ConnectionDeadAttribute) {
        note("dead");
        std::int32_t answer = script.dead ? SQL_CD_TRUE : SQL_CD_FALSE;
        copyBytes(value, &answer, sizeof answer);
        return 0;
    }
    return BaseConnection::getDriverConnectAttr(attribute, value, bufferLength, outLength);
}

int TestDriverConnection::preprocessSql(BaseInStringW&) {
    note("preprocess");
    script.postAt("preprocess");
    return currentErrorList() && currentErrorList()->hasErrors() ? 1 : 0;
}

int TestDriverConnection::translateDriverEscapeW(ZuReplaceStringW& writer, std::uint32_t valueLength,
                                                 BaseEscapeClause& clause) {
    note("escape " + std::to_string(static_cast<std::uint32_t>(clause.kind)) + " " +
         std::to_string(clause.functionNumber));
    writer.keepChars(valueLength);
    return 0;
}

// ---------------------------------------------------------------- attributes and information

int TestDriverConnection::initialize() {
    capabilitiesB |= std::uint32_t(script.capabilitiesB);
    capabilitiesC |= std::uint32_t(script.capabilitiesC);
    flagsA |= std::uint32_t(script.stateFlags);
    driverFlags = std::uint32_t(script.driverFlags);
    driverFlags2 = std::uint32_t(script.driverFlags2);
    scrollFlags = std::uint32_t(script.scrollFlags);
    forwardOnlyCursorCapabilities = std::uint32_t(script.cursors[0]);
    keysetCursorCapabilities = std::uint32_t(script.cursors[1]);
    dynamicCursorCapabilities = std::uint32_t(script.cursors[2]);
    staticCursorCapabilities = std::uint32_t(script.cursors[3]);
    maxQueryTimeout = std::uint32_t(script.maxima[0]);
    maxRows = std::uint32_t(script.maxima[1]);
    maxLength = std::uint32_t(script.maxima[2]);
    maxRowsetSize = std::uint32_t(script.maxima[3]);
    maxParamsetSize = std::uint32_t(script.maxima[4]);
    if (!script.database.empty() &&
        databaseName.assign(script.database.data(), std::uint32_t(script.database.size()))) {
        return 1;
    }
    installInfoTable();
    return 0;
}

void TestDriverConnection::installInfoTable() {
    // A driver tells its isolation levels; the script may say otherwise.
    script.info.emplace(SQL_DEFAULT_TXN_ISOLATION, Script::Info{BaseInfoMask, SQL_TXN_READ_COMMITTED, {}});
    script.info.emplace(SQL_TXN_ISOLATION_OPTION, Script::Info{BaseInfoMask, 15, {}});
    infoEntries.clear();
    for (const auto& [type, entry] : script.info) {
        std::uintptr_t v = entry.kind == BaseInfoText ? reinterpret_cast<std::uintptr_t>(entry.text.c_str())
                                                      : std::uintptr_t(entry.number);
        infoEntries.push_back(BaseInfoEntry{std::uint16_t(type), v, std::uint32_t(entry.kind)});
    }
    infoTable = BaseInfoTable{std::uint16_t(infoEntries.size()), nullptr, infoEntries.data()};
    driverTable = &infoTable;
}

int TestDriverConnection::beginTransaction() {
    note("begintran");
    return 0;
}

int TestDriverConnection::endTransaction(std::int16_t completion) {
    note("endtran " + std::to_string(completion));
    if (script.endTran) {
        postSqlStateError(ZuSqlStateIndex::SHY000);
    }
    return script.endTran;
}

int TestDriverConnection::getDriverInfo(std::uint16_t infoType, std::uintptr_t* value, std::uint32_t* kind) {
    auto found = script.driverInfo.find(infoType);
    if (found == script.driverInfo.end()) {
        return BaseConnection::getDriverInfo(infoType, value, kind);
    }
    *kind = std::uint32_t(found->second.kind);
    if (*kind != BaseInfoText) {
        *value = std::uintptr_t(found->second.number);
        return 0;
    }
    const std::u16string& text = found->second.text;
    auto* copy = static_cast<char16_t*>(zuMalloc((text.size() + 1) * sizeof(char16_t)));
    if (!copy) {
        return 1;
    }
    copyBytes(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    *value = reinterpret_cast<std::uintptr_t>(copy);
    return 0;
}

// ---------------------------------------------------------------- environment

TestDriverEnv::TestDriverEnv() : TestDriverEnv(readScript()) {}

TestDriverEnv::TestDriverEnv(const Script& s) : BaseEnv(TestDriverNumber), script(s) {}

void TestDriverEnv::note(const std::string& line) { appendLine(script.log, line); }

int TestDriverEnv::initialize() {
    note("initialize");
    return script.initialize;
}

int TestDriverEnv::createConnection(BaseConnection** out, int skipInitialize) {
    *out = nullptr;
    if (script.anyAt("connect")) {
        script.postAt("connect");
        return -1;
    }
    auto* connection = new TestDriverConnection(this, script);
    if (!connection) {
        return -1;
    }
    if (!skipInitialize && connection->initialize()) {
        delete connection;
        return -1;
    }
    *out = connection;
    return 0;
}

std::int16_t TestDriverEnv::setEnvAttr(std::int32_t attribute, void* value, std::int32_t length) {
    if (attribute != TestDriverPostAttribute) {
        note("setEnvAttr " + std::to_string(attribute) + " " + std::to_string(reinterpret_cast<std::intptr_t>(value)));
        return BaseEnv::setEnvAttr(attribute, value, length);
    }
    enterFunction(std::uint16_t(script.api));
    ++calls;
    if (repeatsDone < script.repeat) {
        ++repeatsDone;
        return leaveFunction(BaseRepeatCall);
    }
    script.postAt("");
    std::int16_t rc = script.hasReturn        ? std::int16_t(script.returnCode)
                      : errorList.hasErrors() ? std::int16_t(SQL_ERROR)
                                              : std::int16_t(SQL_SUCCESS);
    return leaveFunction(rc);
}

std::int16_t TestDriverEnv::getEnvAttr(std::int32_t attribute, void* value, std::int32_t length,
                                       std::int32_t* outLength) {
    if (attribute != TestDriverCallsAttribute) {
        return BaseEnv::getEnvAttr(attribute, value, length, outLength);
    }
    enterFunction(BaseApi::GetEnvAttr);
    std::int32_t n = calls;
    if (value) {
        copyBytes(value, &n, sizeof n);
    }
    return leaveFunction(SQL_SUCCESS);
}
