// The proxy of java/lang/StackTraceElement.
#pragma once

#include "JString.h"

class java_lang_StackTraceElement : public java_lang_Object {
public:
    static java_lang_StackTraceElement* wrap(JNIEnv* env, jobject reference);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;

    java_lang_String* getClassName(JNIEnv* env);
    java_lang_String* getMethodName(JNIEnv* env);
    // Negative for a native method or an unknown line.
    jint getLineNumber(JNIEnv* env);
};
