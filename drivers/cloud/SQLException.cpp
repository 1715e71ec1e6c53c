#include "SQLException.h"

#include "baseerr.h"

ZU_IDENT("SQLException.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache sqlExceptionClass{"java/sql/SQLException"};
JniMethodCache getSqlStateMethod{"getSQLState", "()Ljava/lang/String;", false};
JniMethodCache getErrorCodeMethod{"getErrorCode", "()I", false};
JniMethodCache getNextExceptionMethod{"getNextException", "()Ljava/sql/SQLException;", false};

// The exception's SQLSTATE: its first five characters, HY000 for none, "null*" when its
// characters cannot be read.
void setJavaSqlState(JNIEnv* env, java_sql_SQLException& exception, ZuError* record) {
    java_lang_String* state = exception.getSQLState(env);
    if (!state) {
        record->setSqlState(ZuSqlStateIndex::SHY000);
        return;
    }
    std::uint32_t n = 0;
    char16_t* units = javaStringToWideChars(env, state, &n);
    state->release(env);
    if (!units) {
        record->setSqlStateText("null*");
        return;
    }
    char narrow[6] = {};
    for (std::uint32_t i = 0; i < 5 && i < n; ++i) {
        narrow[i] = units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
    }
    zuFree(units);
    record->setSqlStateText(narrow);
}
} // namespace

java_sql_SQLException* java_sql_SQLException::wrap(JNIEnv* env, jobject local) {
    env->ExceptionClear();
    return makeJavaProxy<java_sql_SQLException>(env, local);
}

jclass java_sql_SQLException::javaClass(JNIEnv* env) { return cachedJavaClass(env, sqlExceptionClass); }
jclass java_sql_SQLException::getJClass(JNIEnv* callEnv) { return javaClass(callEnv); }
const char* java_sql_SQLException::getJniClassName() const { return sqlExceptionClass.name; }

java_lang_String* java_sql_SQLException::getSQLState(JNIEnv* callEnv) {
    return adoptJavaResult<java_lang_String>(callEnv,
                                             callJavaObjectMethod(callEnv, ref, sqlExceptionClass, getSqlStateMethod));
}

jint java_sql_SQLException::getErrorCode(JNIEnv* callEnv) {
    return callJavaIntMethod(callEnv, ref, sqlExceptionClass, getErrorCodeMethod, 0);
}

java_sql_SQLException* java_sql_SQLException::getNextException(JNIEnv* callEnv) {
    return adoptJavaResult<java_sql_SQLException>(
        callEnv, callJavaObjectMethod(callEnv, ref, sqlExceptionClass, getNextExceptionMethod));
}

void postSqlExceptionChain(JNIEnv* env, java_sql_SQLException* exception, const char16_t* component) {
    // Java lets a chain come back to an exception already in it, and lets it grow without
    // end: the walk stops at the first exception met again and after the records the
    // diagnostics can take. The exceptions taken are held until the walk ends, so that each
    // later one can be told apart from them.
    java_sql_SQLException* taken[SforceMaxExceptionRecords];
    std::uint32_t n = 0;
    while (exception && n < SforceMaxExceptionRecords) {
        bool again = false;
        for (std::uint32_t i = 0; i < n && !again; ++i) {
            again = env->IsSameObject(taken[i]->ref, exception->ref) == JNI_TRUE;
        }
        if (again) {
            break;
        }
        taken[n++] = exception;
        exception = exception->getNextException(env);
    }
    releaseProxy(env, exception);
    for (std::uint32_t i = 0; i < n; ++i) {
        postSqlException(env, taken[i], component);
    }
}

void postSqlException(JNIEnv* env, java_sql_SQLException* exception, const char16_t* component) {
    java_lang_String* message = exception->getMessage(env);
    char16_t* described = javaStringToWideChars(env, message);
    releaseProxy(env, message);
    char16_t* text = javaDiagnosticText(component, described ? described : u"null*");
    zuFree(described);
    if (text) {
        ZuError* record = postErrorText(ZuSqlStateIndex::SHY000, exception->getErrorCode(env), text);
        zuFree(text);
        setJavaSqlState(env, *exception, record);
        if (!record->isStatic()) {
            record->flags |= BaseError::NoServerPart;
        }
        addJavaStackTrace(env, exception, record);
    }
    exception->release(env);
}
