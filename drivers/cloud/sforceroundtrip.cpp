// The road of every engine request: the request written into the output stream, handed to
// the engine (one Java call in the process, or one send and one frame read on the engine
// server's socket), the answer read into the reply, and an engine error reply posted.
#include "sforceconnection.h"

#include "Exception.h"
#include "JString.h"
#include "JniCommunicator.h"
#include "System.h"
#include "sforcediag.h"
#include "sforcejvm.h"
#include "sforcestatement.h"
#include "sforcewatch.h"

#include "zuerror.h"
#include "zustring.h"

#include <sys/socket.h>

ZU_IDENT("sforceroundtrip.cpp", "1.1", "2027-01-20");

namespace {

constexpr const char* ShortReply = " returned data < 16 bytes";
// Where the connect request's first text begins: header, option word, its byte count.
constexpr std::uint32_t ConnectSecretsAt = 24;

std::uint32_t bigEndianAt(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool given(const char16_t* text) { return text && *text; }

// Time-outs beyond this (about 31 years) are taken as this.
constexpr std::uint64_t MaxTimeoutSeconds = 1000000000;

} // namespace

// The engine's own error: its text, its native code and, when it gave a well-formed one,
// its SQLSTATE.
void sforcePostEngineError(ZuErrorList* list, const Result& reply) {
    if (!list) {
        return;
    }
    ZuError* record =
        list->newError(zuIndex(ZuSqlStateIndex::SHY000), reply.text1 ? reply.text1 : u"", false, 0, reply.statementId);
    if (!record) {
        return;
    }
    if (list->add(record)) {
        delete record;
        return;
    }
    if (reply.text2 && strLenW(reply.text2) == 5) {
        char state[6] = {};
        bool ascii = true;
        for (int i = 0; i < 5; ++i) {
            ascii = ascii && reply.text2[i] < 0x80;
            state[i] = static_cast<char>(reply.text2[i]);
        }
        if (ascii) {
            record->setSqlStateText(state);
        }
    }
}

int SforceConnection::sendRequest(std::int32_t mode) {
    ZuLock exchange(engineLock);
    request.mode = mode;
    return runRequest(currentErrorList(), nullptr);
}

int SforceConnection::runRequest(ZuErrorList* list, const SforceStatement* statement) {
    ZuLock exchange(engineLock);
    if (roundTrip(statement)) {
        return 1;
    }
    if (reply.mode == HsqlMode::Error) {
        postReplyError(list);
        return 1;
    }
    return 0;
}

void SforceConnection::postReplyError(ZuErrorList* list) {
    sforcePostEngineError(list, reply);
    for (char16_t** text : {&reply.text1, &reply.text2, &reply.text3}) {
        zuFree(*text);
        *text = nullptr;
    }
}

ZuDeadline SforceConnection::requestDeadline(const SforceStatement* statement) const {
    ZuDeadline deadline = loginDeadline;
    ZuDeadline now = 0;
    auto within = [&](std::uint64_t seconds) {
        if (!seconds) {
            return;
        }
        if (!now) {
            now = zuNow();
        }
        if (seconds > MaxTimeoutSeconds) {
            seconds = MaxTimeoutSeconds;
        }
        ZuDeadline end = now + ZuDeadline(seconds) * 1000000;
        if (end < deadline) {
            deadline = end;
        }
    };
    within(statementDefaults.connectionTimeout);
    if (statement) {
        within(statement->attributes.queryTimeout);
    }
    return deadline;
}

int SforceConnection::roundTrip(const SforceStatement* statement) {
    ZuLock exchange(engineLock);
    request.callLimitBehavior = std::int32_t(callLimitBehavior);
    request.callLimit = std::int32_t(statement ? statement->callLimit : callLimit);
    request.readOnly = std::int32_t(readOnly);
    outputStream.reset();
    if (request.write(outputStream)) {
        return 1;
    }
    // A cancel that came between two requests of one call ends the call before the next one;
    // closing an engine statement is never refused, a cancel may itself close the cursor.
    if (statement && statement->cancelFlag.load() && request.mode != HsqlMode::CloseStatement) {
        postSforceError(ZuSqlStateIndex::SHY008, nullptr);
        return 1;
    }
    ZuDeadline deadline = requestDeadline(statement);
    return serverMode ? socketRoundTrip(statement, deadline) : inProcessRoundTrip(statement, deadline);
}

void SforceConnection::beginFlight(const SforceStatement* statement) {
    ZuLock guard(flightLock);
    inFlight = true;
    flightStatement = statement;
    interruption = Interruption::None;
}

SforceConnection::Interruption SforceConnection::endFlight() {
    ZuLock guard(flightLock);
    inFlight = false;
    flightStatement = nullptr;
    Interruption why = interruption;
    interruption = Interruption::None;
    return why;
}

void SforceConnection::interruptRequest(const SforceStatement* statement, Interruption why) {
    ZuLock guard(flightLock);
    if (!inFlight || (statement && statement != flightStatement) || interruption != Interruption::None) {
        return;
    }
    interruption = why;
    if (serverMode) {
        // The waiting call wakes to a closed socket; the descriptor stays open until that call
        // has left the flight, so it cannot be another socket's by then.
        auto* tcp = static_cast<ZuTCPIP*>(socket.transport);
        if (tcp && tcp->isOpen()) {
            ::shutdown(tcp->descriptor(), SHUT_RDWR);
        }
        return;
    }
    if (communicator) {
        // This thread's own diagnostics are not the interrupted call's business.
        ZuErrorList quiet;
        quiet.pushCurrent();
        if (JNIEnv* env = sforceThreadJniEnv()) {
            // Calls out into the engine under the flight lock; the engine only flags the request.
            communicator->cancel(env);
        }
        quiet.popCurrent();
    }
}

bool SforceConnection::linkAlive() const {
    return !serverMode || (socket.transport && socket.transport->connected);
}

void SforceConnection::dropLink() {
    ZuLock guard(flightLock);
    if (serverMode && socket.transport) {
        socket.transport->abort();
    }
}

int SforceConnection::failRequest(std::uint32_t recordsBefore, Interruption why, bool timedOut, bool linkSpoiled) {
    if (why != Interruption::None || timedOut) {
        // What the socket or the engine said of the broken wait gives way to why it broke.
        discardRecordsFrom(recordsBefore);
        postSforceError(why == Interruption::Cancel ? ZuSqlStateIndex::SHY008 : ZuSqlStateIndex::SHYT00, nullptr);
    }
    if (linkSpoiled) {
        // Part of a reply may have arrived, or may still come: either way the link is out of
        // step with the engine, and a later request must not read this reply as its own.
        dropLink();
    }
    return 1;
}

int SforceConnection::socketRoundTrip(const SforceStatement* statement, ZuDeadline deadline) {
    ZuSock* transport = socket.transport;
    if (!transport || !transport->connected) {
        postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
        return 1;
    }
    if (request.mode == HsqlMode::Connect && outputStream.count >= ConnectSecretsAt) {
        // The password and the user id stay out of a packet log.
        std::uint32_t secrets = bigEndianAt(outputStream.data + ConnectSecretsAt - 4);
        std::uint32_t properties = ConnectSecretsAt + secrets;
        transport->markNextSendSecret(ConnectSecretsAt, secrets);
        if (properties + 4 <= outputStream.count) {
            transport->markNextSendSecret(properties + 4, bigEndianAt(outputStream.data + properties));
        }
    }
    ZuErrorList* list = currentErrorList();
    std::uint32_t before = list ? list->count : 0;
    // The send waits for room at most until the deadline.
    if (deadline == ZuNoDeadline) {
        transport->setReadTimeout(0, 0);
    } else {
        ZuDeadline left = deadline - zuNow();
        left = left > 0 ? left : 1;
        transport->setReadTimeout(std::int32_t(left / 1000000), std::int32_t(left % 1000000));
    }
    beginFlight(statement);
    int rc = transport->send(outputStream.data, outputStream.count, false);
    int failed = 0;
    if (rc == ZuSock::Success) {
        failed = receiveSocketReply(deadline);
    } else {
        failed = 1;
        if (rc == ZuSock::ConnectionLost && socket.state < 3) {
            if (list && list->count > before) {
                discardCurrentError();
            }
            postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
        }
    }
    Interruption why = endFlight();
    if (failed || why != Interruption::None) {
        // A frame that could not be read whole, or not be read at all, leaves the link out
        // of step with the engine. An interruption that came only after the whole reply has
        // still shut the socket: the request ends as the cancel or time-out says, as it would
        // have a moment earlier, and the connection says its link is gone.
        bool timedOut = deadline != ZuNoDeadline && zuNow() >= deadline;
        return failRequest(before, why, timedOut, true);
    }
    return 0;
}

int SforceConnection::receiveSocketReply(ZuDeadline deadline) {
    HsqlSockReader reader(*socket.transport, reinterpret_cast<const std::int32_t*>(&socket.state), deadline);
    return inputStream.fillFromSocket(reader) || reply.process(inputStream) ? 1 : 0;
}

// The engine's classes not found: where the VM looked for them is the first thing to know.
void SforceConnection::appendEngineClassPath(JNIEnv* env) {
    ZuErrorList* list = currentErrorList();
    ZuError* last = list ? list->last() : nullptr;
    if (!last) {
        return;
    }
    java_lang_String* name = java_lang_String::fromNarrow(env, "java.class.path");
    java_lang_String* path = name ? java_lang_System::getProperty(env, name) : nullptr;
    env->ExceptionClear();
    char16_t* text = path ? javaStringToWideChars(env, path) : nullptr;
    releaseProxy(env, path);
    releaseProxy(env, name);
    last->appendTextA(" The engine's classes were looked for on the class path ")
        ->appendText(text ? text : u"(unknown)")
        ->appendTextA(".");
    zuFree(text);
}

int SforceConnection::inProcessRoundTrip(const SforceStatement* statement, ZuDeadline deadline) {
    JNIEnv* env = sforceThreadJniEnv();
    if (!env) {
        return 1;
    }
    if (!communicator) {
        java_lang_String* logFile =
            given(logConfigFile) ? java_lang_String::fromWide(env, logConfigFile, std::uint32_t(strLenW(logConfigFile)))
                                 : nullptr;
        const char16_t* name = database ? database : u"";
        java_lang_String* databaseName = java_lang_String::fromWide(env, name, std::uint32_t(strLenW(name)));
        if (databaseName) {
            // Calls out into the engine under the connection's locks.
            communicator = com_pelmar_cloud_sql_JniCommunicator::create(env, databaseName, logFile);
        }
        bool raised = env->ExceptionCheck();
        if (raised) {
            checkJavaException(env, SforceJavaComponent);
            appendEngineClassPath(env);
        }
        releaseProxy(env, logFile);
        releaseProxy(env, databaseName);
        if (raised) {
            releaseProxy(env, communicator);
            communicator = nullptr;
            return 1;
        }
        if (!databaseName) {
            postSforceFailure(" dbName not created");
            return 1;
        }
        if (!communicator) {
            postSforceFailure(" JniCommunicator not created");
            return 1;
        }
    }
    jint n = jint(outputStream.count);
    if (requestArray && outputStream.count <= requestArrayLength) {
        if (requestArray->setRegion(env, 0, n, outputStream.data, 0)) {
            checkJavaException(env, SforceJavaComponent);
            return 1;
        }
    } else {
        releaseProxy(env, requestArray);
        requestArrayLength = 0;
        requestArray = ByteArray::create(env, outputStream.data, n);
        if (!requestArray) {
            checkJavaException(env, SforceJavaComponent);
            return 1;
        }
        requestArrayLength = outputStream.count;
    }
    ZuErrorList* list = currentErrorList();
    std::uint32_t before = list ? list->count : 0;
    // No socket wait can time out here: past the deadline the watchdog asks the engine to
    // cancel the request.
    std::uint64_t ticket = deadline != ZuNoDeadline ? SforceWatchdog::arm(this, deadline) : 0;
    beginFlight(statement);
    // Calls out into the engine under the connection's locks.
    ByteArray* answer = communicator->execute(env, requestArray);
    Interruption why = endFlight();
    SforceWatchdog::disarm(ticket);
    if (env->ExceptionCheck()) {
        releaseProxy(env, answer);
        checkJavaException(env, SforceJavaComponent);
        return why == Interruption::None ? 1 : failRequest(before, why, false, false);
    }
    if (!answer && outOfMemoryPending()) {
        // The reply came, but its proxy could not be made: HY001, not a short reply.
        return 1;
    }
    jint got = answer ? answer->length(env) : 0;
    if (got < jint(HsqlByteArrayInputStream::MinReplyLength)) {
        releaseProxy(env, answer);
        postSforceFailure(ShortReply);
        return 1;
    }
    if (std::uint32_t(got) > replyBufferCapacity) {
        auto* grown = static_cast<unsigned char*>(zuMalloc(std::size_t(got)));
        if (!grown) {
            releaseProxy(env, answer);
            return 1;
        }
        zuFree(replyBuffer);
        replyBuffer = grown;
        replyBufferCapacity = std::uint32_t(got);
    }
    int copied = answer->getRegion(env, 0, got, replyBuffer, 0);
    releaseProxy(env, answer);
    if (copied) {
        checkJavaException(env, SforceJavaComponent);
        return 1;
    }
    std::uint32_t length = bigEndianAt(replyBuffer);
    if (length < 12) {
        postSforceFailure(ShortReply);
        return 1;
    }
    std::uint32_t usable = length - 4 < std::uint32_t(got) - 4 ? length - 4 : std::uint32_t(got) - 4;
    HsqlByteArrayInputStream in;
    in.truncateFractions = truncateFractionalSeconds;
    in.attach(replyBuffer + 4, usable);
    int rc = reply.process(in);
    // An interrupted request that the engine still finished keeps its answer.
    if (why != Interruption::None && (rc || reply.mode == HsqlMode::Error)) {
        return failRequest(before, why, false, false);
    }
    return rc;
}
