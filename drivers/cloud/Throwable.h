// The proxy of java/lang/Throwable, and the posting of a throwable as a diagnostic.
#pragma once

#include "JString.h"

class ZuError;

class java_lang_Throwable : public java_lang_Object {
public:
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;

    java_lang_String* getMessage(JNIEnv* env);
    java_lang_String* toString(JNIEnv* env);
    ObjectArray* getStackTrace(JNIEnv* env);
};

// Posts the throwable (its toString) as a general error, native code 0, and releases the proxy.
void postJavaThrowable(JNIEnv* env, java_lang_Throwable* throwable, const char16_t* component);
// Appends one line per frame of the throwable's stack trace to the record's message.
void addJavaStackTrace(JNIEnv* env, java_lang_Throwable* throwable, ZuError* record);
// "[component]" + text, or the text alone without a component; zuFree it.
char16_t* javaDiagnosticText(const char16_t* component, const char16_t* text);
