#include "JniCommunicator.h"

#include "zuobject.h"

ZU_IDENT("JniCommunicator.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache communicatorClass{"com/pelmar/sforcecloud/sql/JniCommunicator"};
JniMethodCache constructor{"<init>", "(Ljava/lang/String;Ljava/lang/String;)V", false};
JniMethodCache executeMethod{"execute", "([B)[B", false};
JniMethodCache cancelMethod{"cancel", "()V", false};
// Set once the engine's class was seen without a cancel method, so that every later cancel
// does not pay for a failed lookup.
std::atomic<bool> noCancelMethod{false};
} // namespace

com_pelmar_cloud_sql_JniCommunicator* com_pelmar_cloud_sql_JniCommunicator::create(JNIEnv* env,
                                                                                   java_lang_String* databaseName,
                                                                                   java_lang_String* logConfigFile) {
    env->ExceptionClear();
    jclass cls = cachedJavaClass(env, communicatorClass);
    jmethodID id = cls ? cachedJavaMethod(env, communicatorClass, constructor) : nullptr;
    if (!id) {
        return nullptr;
    }
    jobject local = env->NewObject(cls, id, databaseName ? databaseName->ref : nullptr,
                                   logConfigFile ? logConfigFile->ref : nullptr);
    if (env->ExceptionCheck()) {
        deleteLocal(env, local);
        return nullptr;
    }
    return adoptJavaResult<com_pelmar_cloud_sql_JniCommunicator>(env, local);
}

jclass com_pelmar_cloud_sql_JniCommunicator::getJClass(JNIEnv* callEnv) {
    return cachedJavaClass(callEnv, communicatorClass);
}
const char* com_pelmar_cloud_sql_JniCommunicator::getJniClassName() const { return communicatorClass.name; }

ByteArray* com_pelmar_cloud_sql_JniCommunicator::execute(JNIEnv* callEnv, ByteArray* request) {
    jobject local =
        callJavaObjectMethod(callEnv, ref, communicatorClass, executeMethod, request ? request->ref : nullptr);
    if (callEnv->ExceptionCheck()) {
        deleteLocal(callEnv, local);
        return nullptr;
    }
    ByteArray* reply = ByteArray::wrap(callEnv, static_cast<jbyteArray>(local));
    deleteLocal(callEnv, local);
    return reply;
}

bool com_pelmar_cloud_sql_JniCommunicator::cancel(JNIEnv* callEnv) {
    if (!ref || noCancelMethod.load()) {
        return false;
    }
    callEnv->ExceptionClear();
    jmethodID id = cachedJavaMethod(callEnv, communicatorClass, cancelMethod);
    if (!id) {
        callEnv->ExceptionClear();
        noCancelMethod.store(true);
        return false;
    }
    callEnv->CallVoidMethod(ref, id);
    bool raised = callEnv->ExceptionCheck();
    callEnv->ExceptionClear();
    return !raised;
}
