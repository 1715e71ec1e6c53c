// The proxy of java/lang/String.
#pragma once

#include "Object.h"

class java_lang_String : public java_lang_Object {
public:
    // A new Java string of the n units; null when Java could not make one.
    static java_lang_String* fromWide(JNIEnv* env, const char16_t* text, std::uint32_t n);
    // A new Java string of the NUL-terminated 8-bit text, decoded by the VM's default charset.
    static java_lang_String* fromNarrow(JNIEnv* env, const char* text);
    static java_lang_String* wrap(JNIEnv* env, jstring reference);

    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;

    jint length(JNIEnv* env);
    jchar charAt(JNIEnv* env, jint index);
    // Units begin..end into target from targetBegin; 1 when Java refused.
    int getChars(JNIEnv* env, jint begin, jint end, CharArray& target, jint targetBegin);
    // 0 when the texts are equal. A comparison that could not be made is never "equal".
    jint compareTo(JNIEnv* env, java_lang_String* other);
};

// A new NUL-terminated UTF-16 copy of the string (zuFree it), its units in length when given;
// null for no string, when a Java exception is pending or memory runs out.
char16_t* javaStringToWideChars(JNIEnv* env, java_lang_String* string, std::uint32_t* length = nullptr);

// The class cache shared by the String proxies and their methods.
JniClassCache& javaStringClass();
