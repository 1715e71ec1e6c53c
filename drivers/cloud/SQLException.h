// The proxy of java/sql/SQLException and the posting of its chain of next exceptions.
#pragma once

#include "Exception.h"

class java_sql_SQLException : public java_lang_Exception {
public:
    static java_sql_SQLException* wrap(JNIEnv* env, jobject local);
    // The class for instance tests; null with the lookup's exception pending.
    static jclass javaClass(JNIEnv* env);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;

    java_lang_String* getSQLState(JNIEnv* env);
    jint getErrorCode(JNIEnv* env);
    java_sql_SQLException* getNextException(JNIEnv* env);
};

// The most records one chain of next exceptions posts.
inline constexpr std::uint32_t SforceMaxExceptionRecords = 32;

// One record per exception of the chain, in chain order, each exception once however the
// chain comes back to it, and no more than SforceMaxExceptionRecords; releases every proxy.
void postSqlExceptionChain(JNIEnv* env, java_sql_SQLException* exception, const char16_t* component);
// One record: the message, the exception's native code and SQLSTATE, the stack trace.
// Releases the proxy.
void postSqlException(JNIEnv* env, java_sql_SQLException* exception, const char16_t* component);
