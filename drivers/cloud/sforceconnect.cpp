// The physical connect and disconnect of the cloud connection: reaching the engine (a TCP
// connection to the engine server, or the process's Java VM), the connect request with its
// property texts and what its acknowledgement gives back, and the disconnect request.
#include "sforceconnection.h"

#include "Exception.h"
#include "JString.h"
#include "JniCommunicator.h"
#include "System.h"
#include "sforcediag.h"
#include "sforcedigest.h"
#include "sforcejvm.h"
#include "sforcetypes.h"

#include "baseerr.h"
#include "zumembuf.h"
#include "zustate.h"
#include "zutext.h"

#include <string.h>

ZU_IDENT("sforceconnect.cpp", "1.1", "2027-01-20");

namespace {

constexpr std::int32_t ConnectOptionWord = 6;
constexpr std::uint16_t MsgOptionValueChanged = 158;
constexpr const char* VerifyService = " Verify that the Salesforce service is running.";

bool isIdentifierStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'$' || c == u'_';
}
bool isIdentifierPart(char16_t c) { return isIdentifierStart(c) || (c >= u'0' && c <= u'9'); }

bool holdsAny(const char16_t* text, const char16_t* units) {
    for (; text && *text; ++text) {
        for (const char16_t* u = units; *u; ++u) {
            if (*text == *u) {
                return true;
            }
        }
    }
    return false;
}

// The engine reads a value up to the next ';' unless it begins with an apostrophe; between
// apostrophes a doubled one stands for itself. A value that holds any of the characters the
// syntax gives a meaning to goes between apostrophes, so that it cannot end itself early and
// add properties of its own (another database, no shutdown).
int appendValue(ZuStringW& out, const char16_t* value) {
    if (!holdsAny(value, u"'\"=;")) {
        return out.appendText(value);
    }
    ZuSubStringW view(value, std::uint32_t(strLenW(value)));
    return out.appendQuoted(view, u'\'');
}

int appendProperty(ZuStringW& out, const char16_t* key, const char16_t* value) {
    if (!value) {
        return 0;
    }
    return out.appendText(key) || out.appendChar(u'=') || appendValue(out, value) || out.appendChar(u';');
}

int appendNumber(ZuStringW& out, const char16_t* key, std::uint32_t value) {
    return out.appendText(key) || out.appendChar(u'=') || out.appendUnsigned(value) || out.appendChar(u';');
}

bool given(const char16_t* text) { return text && *text; }

// The builders append without a terminator; the texts are read up to their NUL.
int terminate(ZuStringW& text) {
    if (text.appendChar(0)) {
        return 1;
    }
    --text.length;
    return 0;
}

// A text that travels inside one of the double-quoted nested texts: the engine ends the
// nested text at the next double quote whatever surrounds it, so none may be inside.
int refuseDoubleQuote(const char16_t* value, const char* keyword) {
    if (!holdsAny(value, u"\"")) {
        return 0;
    }
    postSforceFailure(" the value of ")->appendTextA(keyword)->appendTextA(" may not hold a double quote character");
    return 1;
}

void appendHex(ZuStringW& out, const unsigned char* bytes, std::size_t n, int& rc) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < n && rc == 0; ++i) {
        rc = out.appendChar(digits[bytes[i] >> 4]) || out.appendChar(digits[bytes[i] & 0xF]);
    }
}

int appendLabel(ZuStringW& out, const char16_t* label, const char16_t* value) {
    return out.appendText(label) || (given(value) && out.appendText(value));
}

char16_t* takeText(char16_t*& from) {
    char16_t* taken = from;
    from = nullptr;
    return taken;
}

} // namespace

int sforceCloudUser(const char16_t* userId, ZuStringW& out) {
    out.reset();
    if (out.assign(u"", 0)) {
        return 1;
    }
    const char16_t* p = userId ? userId : u"";
    while (*p && *p != u'@' && !isIdentifierStart(*p)) {
        ++p;
    }
    for (; *p && *p != u'@'; ++p) {
        if (isIdentifierPart(*p) && out.appendChar(*p)) {
            return 1;
        }
    }
    return terminate(out);
}

int sforceJvmSignature(const char16_t* jvmArgs, const char16_t* proxyHost, const char16_t* proxyPort,
                       const char16_t* proxyUser, const char16_t* proxyPassword, const char16_t* classPath,
                       ZuStringW& out) {
    out.reset();
    int rc = out.assign(u"{JVMArgs=") || (given(jvmArgs) && out.appendText(jvmArgs)) ||
             appendLabel(out, u" ProxyHost=", proxyHost) || appendLabel(out, u" ProxyPort=", proxyPort) ||
             appendLabel(out, u" ProxyUser=", proxyUser) || out.appendText(u" ProxyPassword=");
    if (rc == 0 && given(proxyPassword)) {
        unsigned char digest[SforceDigestBytes];
        sforceSha256(proxyPassword, strLenW(proxyPassword) * sizeof(char16_t), digest);
        appendHex(out, digest, sizeof digest, rc);
        explicit_bzero(digest, sizeof digest);
    }
    return rc || appendLabel(out, u" JVMClasspath=", classPath) || out.appendChar(u'}') || terminate(out);
}

int sforceSecretProperties(const char16_t* password, const char16_t* securityToken, const char16_t* proxyPassword,
                           ZuStringWEx& out) {
    out.reset();
    return out.assign(u"", 0) || appendProperty(out, u"password", password) ||
           appendProperty(out, u"securitytoken", securityToken) ||
           appendProperty(out, u"ProxyPassword", given(proxyPassword) ? proxyPassword : nullptr) || terminate(out);
}

int sforceWebServiceProperties(const SforceConnection& c, const char16_t* userId, ZuStringW& out) {
    struct Checked {
        const char16_t* value;
        const char* keyword;
    } nested[] = {{userId, "UID"},
                  {c.logonDomain, "LogonDomain"},
                  {c.proxyHostText, "ProxyHost"},
                  {c.proxyPortText, "ProxyPort"},
                  {c.proxyUserText, "ProxyUser"},
                  {c.hostName, "HostName"}};
    for (const Checked& value : nested) {
        if (refuseDoubleQuote(value.value, value.keyword)) {
            return 1;
        }
    }
    out.reset();
    ZuStringWEx user;
    if (user.assign(userId ? userId : u"") ||
        (given(c.logonDomain) && (user.appendChar(u'@') || user.appendText(c.logonDomain) || terminate(user)))) {
        return 1;
    }
    bool compress = !(c.wsCompression && c.wsCompression[0] == u'0');
    int rc = out.assign(u"\"") || appendProperty(out, u"userid", user.data) ||
             (given(c.proxyHostText) && appendProperty(out, u"ProxyHost", c.proxyHostText)) ||
             (given(c.proxyPortText) && appendProperty(out, u"ProxyPort", c.proxyPortText)) ||
             (given(c.proxyUserText) && appendProperty(out, u"ProxyUser", c.proxyUserText)) ||
             appendProperty(out, u"loginhost", c.hostName ? c.hostName : u"") ||
             appendNumber(out, u"wstimeout", c.wsTimeout) ||
             appendProperty(out, u"wscompressdata", compress ? u"compress" : u"none") ||
             appendNumber(out, u"wsfetchsize", c.wsFetchSize) || appendNumber(out, u"wsretrycount", c.wsRetryCount) ||
             appendNumber(out, u"bulkloadpollinterval", c.bulkPollInterval) ||
             appendProperty(out, u"bulkloadconcurrencymode", c.bulkConcurrencyMode == 1 ? u"Parallel" : u"Serial");
    if (rc == 0 && c.enableBulkLoad) {
        rc = appendProperty(out, u"enablebulkload", u"true") ||
             appendNumber(out, u"bulkloadthreshold", c.bulkLoadThreshold);
    }
    rc = rc || appendNumber(out, u"bulkloadasync", c.bulkAsync) ||
         appendNumber(out, u"refreshdirtycache", c.refreshDirtyCache) ||
         appendNumber(out, u"SerializeCreateColumns", c.serializeCreateColumns ? 1 : 0) ||
         (c.refreshSchema && appendProperty(out, u"refreshschema", u"true")) ||
         (!c.httpChunking && appendProperty(out, u"enablehttpchunking", u"false")) ||
         (c.maxSoqlLength > 0 && appendNumber(out, u"MaxSoqlLength", c.maxSoqlLength));
    return rc || out.appendChar(u'"') || terminate(out);
}

int sforceEngineProperties(const SforceConnection& c, const ZuStringW& webService, const char16_t* databaseName,
                           ZuStringW& out) {
    if (refuseDoubleQuote(c.configOptions, "ConfigOptions")) {
        return 1;
    }
    out.reset();
    const char16_t* create = c.createDatabase == 2 ? u"NotExist" : c.createDatabase == 1 ? u"ForceNew" : u"No";
    int rc = out.assign(u"", 0) || appendProperty(out, u"cloudschema", u"SFORCE") ||
             appendProperty(out, u"cloudcreatedb", create) || appendProperty(out, u"hsqldb.script_format", u"2") ||
             appendProperty(out, u"clouduser", c.cloudUser ? c.cloudUser : u"") ||
             appendProperty(out, u"sql.enforce_strict_size", u"true") || appendProperty(out, u"hsqldb.applog", u"2") ||
             appendProperty(out, u"shutdown", u"true") || appendProperty(out, u"cloudadapter", u"Salesforce") ||
             (c.appWorkarounds != 0 && appendNumber(out, u"cloudappworkarounds", c.appWorkarounds));
    // The engine's session keeps work pending by the transaction mode of these options: it is
    // the driver's, whose SQLEndTran ends that work.
    bool addMode = c.transactionMode != 0 && !c.configTransactionMode;
    if (rc == 0 && (given(c.configOptions) || addMode)) {
        // A list of pairs of its own: its ';' and '=' are meant, only its end is fixed.
        rc = out.appendText(u"cloudconfigoptions=\"") || (given(c.configOptions) && out.appendText(c.configOptions));
        if (rc == 0 && addMode) {
            bool separate = given(c.configOptions) && c.configOptions[strLenW(c.configOptions) - 1] != u';';
            rc = (separate && out.appendChar(u';')) || out.appendText(u"TransactionMode=") ||
                 out.appendUnsigned(c.transactionMode);
        }
        rc = rc || out.appendText(u"\";");
    }
    // The nested text is quoted as a whole; what it holds was checked when it was built.
    rc = rc || out.appendText(u"cloudconnectionstring=") || out.append(webService.data, webService.length) ||
         out.appendChar(u';') || appendProperty(out, u"database", databaseName ? databaseName : u"") || terminate(out);
    return rc;
}

int SforceConnection::openDriverConnection() {
    ZuMemoryBuffer userId;
    ZuMemoryBuffer password;
    if (getUserId(userId) || getPassword(password)) {
        return 1;
    }
    if (!userId.data || !userId.length) {
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::NoUserId);
        return 1;
    }
    if (!password.data || !password.length) {
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::NoPassword);
        return 1;
    }
    if (checkTransactionModes()) {
        return 1;
    }
    ZuStringW identifier;
    ZuStringWEx fullUserId;
    if (sforceCloudUser(userId.data, identifier) || fullUserId.assign(userId.data, userId.length)) {
        return 1;
    }
    if (!given(database)) {
        zuFree(database);
        database = static_cast<char16_t*>(zuMalloc((std::size_t(identifier.length) + 1) * sizeof(char16_t)));
        if (!database) {
            return 1;
        }
        copyBytes(database, identifier.data, (std::size_t(identifier.length) + 1) * sizeof(char16_t));
    }
    upperCaseW(identifier.buffer(), identifier.length);
    zuFree(cloudUser);
    cloudUser = static_cast<char16_t*>(zuMalloc((std::size_t(identifier.length) + 1) * sizeof(char16_t)));
    if (!cloudUser) {
        return 1;
    }
    copyBytes(cloudUser, identifier.data, (std::size_t(identifier.length) + 1) * sizeof(char16_t));

    // Every step of the connect ends by the login time-out: reaching the server, the connect
    // request and the connect statements.
    struct LoginWindow {
        SforceConnection& c;
        ~LoginWindow() { c.loginDeadline = ZuNoDeadline; }
    } window{*this};
    loginDeadline = loginTimeout ? zuNow() + ZuDeadline(loginTimeout) * 1000000 : ZuNoDeadline;
    ZuErrorList* list = currentErrorList();
    std::uint32_t before = list ? list->count : 0;

    if (serverMode) {
        std::uint16_t port = 0;
        const char16_t* digits = serverPort ? serverPort : u"";
        while (*digits == u' ') {
            ++digits;
        }
        bool number = *digits >= u'0' && *digits <= u'9';
        for (const char16_t* p = digits; number && *p && *p != u' '; ++p) {
            number = *p >= u'0' && *p <= u'9';
        }
        if (!number || BaseSocket::parsePort(digits, &port) || port == 0) {
            postSqlStateError(ZuSqlStateIndex::S08001)
                ->appendTextA(" ServerPortNumber ")
                ->appendText(serverPort ? serverPort : u"")
                ->appendTextA(" is not a port number (1 to 65535).");
            return 1;
        }
        if (!given(serverHost)) {
            postSqlStateError(ZuSqlStateIndex::S08001)->appendTextA(" ServerHostName is empty.");
            return 1;
        }
        socket.state = 4;
        if (socket.createTransport()) {
            return 1;
        }
        ZuSockTimeout limit;
        if (loginDeadline != ZuNoDeadline) {
            ZuDeadline left = loginDeadline - zuNow();
            limit.seconds = std::int32_t(left / 1000000);
            limit.microseconds = std::int32_t(left % 1000000);
        }
        if (socket.connect(serverHost, serverPort, nullptr, loginDeadline != ZuNoDeadline ? &limit : nullptr) != 0) {
            if (loginDeadline != ZuNoDeadline && zuNow() >= loginDeadline) {
                discardRecordsFrom(before);
                postSqlStateError(ZuSqlStateIndex::SHYT00);
            } else if (list && list->last()) {
                list->last()
                    ->appendTextA(" (ServerHostName ")
                    ->appendText(serverHost)
                    ->appendTextA(", ServerPortNumber ")
                    ->appendText(serverPort)
                    ->appendTextA(")")
                    ->appendTextA(VerifyService);
            }
            return 1;
        }
        socket.state = 0;
    } else {
        ZuStringW signature;
        if (checkJvmChanged && sforceJvmSignature(jvmArguments, proxyHostText, proxyPortText, proxyUserText,
                                                  proxyPasswordText, jvmClassPath, signature)) {
            return 1;
        }
        bool created = false;
        if (sforceFindOrCreateJvm(jvmClassPath, jvmArguments, checkJvmChanged ? signature.data : nullptr, &created)) {
            return 1;
        }
        if (!created && checkJvmChanged && checkRunningJvm(signature)) {
            return 1;
        }
    }

    ZuStringWEx secrets;
    ZuStringWEx webService;
    ZuStringWEx engine;
    if (sforceSecretProperties(password.data, securityToken, proxyPasswordText, secrets) ||
        sforceWebServiceProperties(*this, fullUserId.data, webService) ||
        sforceEngineProperties(*this, webService, database, engine) ||
        connectToEngine(secrets.buffer(), engine.buffer())) {
        endLink();
        return 1;
    }
    // With transactions on, the connect's own statements would leave the engine's session a
    // transaction open that the application never began, and every other session's change of
    // a table waits for it: they end here.
    if (runConnectStatements() || (transactionMode != 0 && endConnectTransaction())) {
        // The engine holds a session for this connection, which no disconnect would end:
        // the failed connect ends it, and its own records stay the only ones.
        if (linkAlive()) {
            ZuErrorList quiet;
            quiet.pushCurrent();
            {
                ZuLock exchange(engineLock);
                request.clear();
                sendRequest(HsqlMode::Disconnect);
            }
            quiet.popCurrent();
        }
        request.sessionId1 = 0;
        request.sessionId2 = 0;
        endLink();
        return 1;
    }
    return 0;
}

int SforceConnection::endConnectTransaction() {
    ZuLock exchange(engineLock);
    request.clear();
    request.argument = 0;
    return sendRequest(HsqlMode::EndTransaction);
}

void SforceConnection::endLink() {
    if (socket.transport) {
        if (socket.transport->connected) {
            socket.state = 3;
            socket.transport->close();
        } else {
            // Lost already: only the descriptor is left to let go of.
            dropLink();
        }
    }
    socket.state = 4;
}

void SforceConnection::discardRecordsFrom(std::uint32_t count) {
    if (ZuErrorList* list = currentErrorList()) {
        while (list->count > count) {
            list->deleteLast();
        }
    }
}

int SforceConnection::checkRunningJvm(const ZuStringW& signature) {
    JNIEnv* env = sforceThreadJniEnv();
    if (!env) {
        return 1;
    }
    java_lang_String* name = java_lang_String::fromNarrow(env, SforceJvmOptionsProperty);
    if (!name) {
        postSforceFailure(" ODBCoptions not created");
        return 1;
    }
    java_lang_String* running = java_lang_System::getProperty(env, name);
    name->release(env);
    if (env->ExceptionCheck()) {
        releaseProxy(env, running);
        checkJavaException(env, SforceJavaComponent);
        return 1;
    }
    bool warnOnly = checkJvmChanged == 2;
    if (!running) {
        if (warnOnly) {
            postWarningMessage(ZuSqlStateIndex::S01000, SforceMessage::JvmOptionsMissing);
            return 0;
        }
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::JvmOptionsMissing);
        return 1;
    }
    bool same = false;
    if (running->length(env) == jint(signature.length)) {
        java_lang_String* wanted = java_lang_String::fromWide(env, signature.data, signature.length);
        if (!wanted) {
            running->release(env);
            postSforceFailure(" joptions not created");
            return 1;
        }
        same = running->compareTo(env, wanted) == 0;
        wanted->release(env);
    }
    if (same) {
        running->release(env);
        return 0;
    }
    char16_t* value = javaStringToWideChars(env, running);
    running->release(env);
    ZuError* record = warnOnly ? postWarningMessage(ZuSqlStateIndex::S01000, SforceMessage::JvmOptionsChanged)
                               : postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::JvmOptionsChanged);
    record->addParam(signature.data)->addParam(value ? value : u"");
    zuFree(value);
    return warnOnly ? 0 : 1;
}

int SforceConnection::connectToEngine(const char16_t* secrets, const char16_t* engineProperties) {
    ZuLock exchange(engineLock);
    request.clear();
    request.typeTable = typeInfoTable;
    reply.typeTable = typeInfoTable;
    request.argument = ConnectOptionWord;
    // Borrowed for the one request: taken back below whatever happens.
    request.text1 = const_cast<char16_t*>(secrets);
    request.text2 = const_cast<char16_t*>(engineProperties);
    request.text3 = database ? database : const_cast<char16_t*>(u"");
    request.readOnly = std::int32_t(readOnly);
    request.sessionId1 = 0;
    request.sessionId2 = 0;
    int rc = sendRequest(HsqlMode::Connect);
    request.text1 = request.text2 = request.text3 = nullptr;
    // The frame held the password: it does not stay in the buffer for later requests to
    // overwrite only in part.
    if (outputStream.data) {
        explicit_bzero(outputStream.data, outputStream.count);
        JNIEnv* env = serverMode ? nullptr : static_cast<JNIEnv*>(getThreadJniEnv());
        if (env && requestArray && outputStream.count <= requestArrayLength) {
            // Nor in the Java array, which is kept for the next request.
            requestArray->setRegion(env, 0, jint(outputStream.count), outputStream.data, 0);
        }
    }
    outputStream.reset();
    if (rc) {
        return 1;
    }
    if (reply.mode == HsqlMode::Connect) {
        // The second form of the connect reply carries an error in the error layout.
        postReplyError(currentErrorList());
        return 1;
    }
    if (reply.mode != HsqlMode::ConnectAck) {
        postSforceFailureNumber(" unexpected reply to the connect request: ", reply.mode);
        return 1;
    }
    request.sessionId1 = reply.sessionId1;
    request.sessionId2 = reply.sessionId2;
    zuFree(dbmsVersion);
    dbmsVersion = takeText(reply.text2);
    zuFree(engineVersion);
    engineVersion = takeText(reply.text3);
    if ((reply.readOnly != 0) != (readOnly != 0)) {
        postWarningMessage(ZuSqlStateIndex::S01000, MsgOptionValueChanged);
    }
    return 0;
}

int SforceConnection::closeDriverConnection() {
    bulkOperation = 1;
    if (flagsA & Connected) {
        ZuLock exchange(engineLock);
        ZuErrorList* list = currentErrorList();
        std::uint32_t before = list ? list->count : 0;
        request.clear();
        // The connection is disconnected whatever the engine answers: a link that is lost or
        // fails now ends the engine's session with it (pending work is rolled back there).
        if (!linkAlive() || sendRequest(HsqlMode::Disconnect)) {
            discardRecordsFrom(before);
            postSqlStateWarning(ZuSqlStateIndex::S01002)
                ->appendTextA(" The engine could not be told; its session ends with the link.");
        }
        request.sessionId1 = 0;
        request.sessionId2 = 0;
    }
    endLink();
    return 0;
}
