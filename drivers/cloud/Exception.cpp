#include "Exception.h"

#include "SQLException.h"
#include "baseerr.h"

ZU_IDENT("Exception.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache exceptionClass{"java/lang/Exception"};
}

java_lang_Exception* java_lang_Exception::wrap(JNIEnv* env, jobject local) {
    env->ExceptionClear();
    return makeJavaProxy<java_lang_Exception>(env, local);
}

jclass java_lang_Exception::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, exceptionClass); }
const char* java_lang_Exception::getJniClassName() const { return exceptionClass.name; }

void checkJavaException(JNIEnv* env, const char16_t* component) {
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    if (!pending) {
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceNoJavaExceptionMessage);
        return;
    }
    jclass sqlException = java_sql_SQLException::javaClass(env);
    // A failed lookup of the SQL exception class leaves its own exception behind; the one
    // being reported is still the one taken above.
    env->ExceptionClear();
    if (sqlException && env->IsInstanceOf(pending, sqlException)) {
        if (java_sql_SQLException* chain = java_sql_SQLException::wrap(env, pending)) {
            postSqlExceptionChain(env, chain, component);
        } else {
            postErrorMessage(ZuSqlStateIndex::SHY000, SforceNoJavaExceptionMessage);
        }
    } else if (java_lang_Exception* throwable = java_lang_Exception::wrap(env, pending)) {
        postJavaThrowable(env, throwable, component);
    } else {
        postErrorMessage(ZuSqlStateIndex::SHY000, SforceNoJavaExceptionMessage);
    }
    env->DeleteLocalRef(pending);
}
