#include "testconn.h"

#include "testdrv.h"
#include "teststmt.h"

#include "basedispatch.h"
#include "zuerror.h"

#include <sqlext.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {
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
        types.push_back(BaseTypeInfo{u"T", 0, std::int16_t(type), nullptr, nullptr, 0, 0, 0});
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

std::int16_t TestDriverConnection::connect(const char16_t* dsn, std::int16_t dsnLength, const char16_t*, std::int16_t,
                                           const char16_t*, std::int16_t) {
    BaseConnectionCall call(*this, ApiConnect);
    if (!call.ok()) {
        return call.finish(SQL_ERROR);
    }
    note("connect");
    if (workarounds & NoConnectDisconnect) {
        return call.finish(SQL_SUCCESS);
    }
    if (makeConnectionKey()) {
        return call.finish(SQL_ERROR);
    }
    if (dsn &&
        dataSourceName.assign(dsn, dsnLength == SQL_NTS ? std::uint32_t(strLenW(dsn)) : std::uint32_t(dsnLength))) {
        return call.finish(SQL_ERROR);
    }
    if (installCatalogTables() || openDriverConnection()) {
        return call.finish(SQL_ERROR);
    }
    flagsA |= Connected;
    if (script.transaction) {
        flagsA |= LocalTransactionOpen;
    }
    typeInfoTable = types.empty() ? nullptr : types.data();
    typeInfoCount = std::uint16_t(types.size());
    noteWideTypes();
    return call.finish(SQL_SUCCESS);
}

std::int16_t TestDriverConnection::driverConnect(ZuHwnd, const char16_t*, std::int16_t, char16_t* out,
                                                 std::int16_t outCapacity, std::int16_t* outLength, std::uint16_t) {
    if (out && outCapacity > 0) {
        out[0] = 0;
    }
    if (outLength) {
        *outLength = 0;
    }
    return connect(nullptr, 0, nullptr, 0, nullptr, 0);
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
    return call.finish(SQL_SUCCESS);
}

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
    note("open");
    return script.open;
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
