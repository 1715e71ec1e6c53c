// The road of every engine request: the request written into the output stream, handed to
// the engine (one Java call in the process, or one send and one frame read on the engine
// server's socket), the answer read into the reply, and an engine error reply posted.
#include "sforceconnection.h"

#include "Exception.h"
#include "JString.h"
#include "JniCommunicator.h"
#include "sforcediag.h"
#include "sforcejvm.h"

#include "zuerror.h"
#include "zustring.h"

ZU_IDENT("sforceroundtrip.cpp", "1.1", "2027-01-20");

namespace {

constexpr const char* ShortReply = " returned data < 16 bytes";
// Where the connect request's first text begins: header, option word, its byte count.
constexpr std::uint32_t ConnectSecretsAt = 24;

std::uint32_t bigEndianAt(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool given(const char16_t* text) { return text && *text; }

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

int SforceConnection::runRequest(ZuErrorList* list, const std::uint32_t* statementCallLimit) {
    ZuLock exchange(engineLock);
    if (roundTrip(statementCallLimit)) {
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

int SforceConnection::roundTrip(const std::uint32_t* statementCallLimit) {
    ZuLock exchange(engineLock);
    request.callLimitBehavior = std::int32_t(callLimitBehavior);
    request.callLimit = std::int32_t(statementCallLimit ? *statementCallLimit : callLimit);
    request.readOnly = std::int32_t(readOnly);
    outputStream.reset();
    if (request.write(outputStream)) {
        return 1;
    }
    if (!serverMode) {
        return inProcessRoundTrip();
    }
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
    int rc = transport->send(outputStream.data, outputStream.count, false);
    if (rc == ZuSock::Success) {
        return receiveSocketReply();
    }
    if (rc == ZuSock::ConnectionLost && socket.state < 3) {
        if (list && list->count > before) {
            discardCurrentError();
        }
        postSforceError(ZuSqlStateIndex::S08S01, " connection lost");
    }
    return 1;
}

int SforceConnection::receiveSocketReply() {
    HsqlSockReader reader(*socket.transport, reinterpret_cast<const std::int32_t*>(&socket.state));
    if (inputStream.fillFromSocket(reader)) {
        // Part of a frame may have arrived, or may still come: either way the stream is out
        // of step with the engine, and a later request must not read this reply as its own.
        socket.transport->abort();
        return 1;
    }
    return reply.process(inputStream);
}

int SforceConnection::inProcessRoundTrip() {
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
    // Calls out into the engine under the connection's locks.
    ByteArray* answer = communicator->execute(env, requestArray);
    if (env->ExceptionCheck()) {
        releaseProxy(env, answer);
        checkJavaException(env, SforceJavaComponent);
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
    return reply.process(in);
}
