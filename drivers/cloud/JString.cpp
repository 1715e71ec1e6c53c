#include "JString.h"

#include "zuobject.h"

#include <cstring>

ZU_IDENT("JString.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache stringClass{"java/lang/String"};
JniMethodCache fromCharsCtor{"<init>", "([C)V", false};
JniMethodCache fromBytesCtor{"<init>", "([B)V", false};
JniMethodCache lengthMethod{"length", "()I", false};
JniMethodCache charAtMethod{"charAt", "(I)C", false};
JniMethodCache getCharsMethod{"getChars", "(II[CI)V", false};
JniMethodCache compareToMethod{"compareTo", "(Ljava/lang/String;)I", false};

// A new String from a primitive array through the constructor that takes it.
java_lang_String* construct(JNIEnv* env, JniMethodCache& ctor, jarray array) {
    jclass cls = cachedJavaClass(env, stringClass);
    jmethodID id = cls ? cachedJavaMethod(env, stringClass, ctor) : nullptr;
    if (!id) {
        return nullptr;
    }
    jobject local = env->NewObject(cls, id, array);
    if (env->ExceptionCheck()) {
        deleteLocal(env, local);
        return nullptr;
    }
    return adoptJavaResult<java_lang_String>(env, local);
}
} // namespace

JniClassCache& javaStringClass() { return stringClass; }

java_lang_String* java_lang_String::fromWide(JNIEnv* env, const char16_t* text, std::uint32_t n) {
    env->ExceptionClear();
    if (n > 0x7FFFFFFFu) {
        return nullptr;
    }
    jcharArray chars = env->NewCharArray(static_cast<jsize>(n));
    if (env->ExceptionCheck() || !chars) {
        deleteLocal(env, chars);
        return nullptr;
    }
    if (n > 0) {
        env->SetCharArrayRegion(chars, 0, static_cast<jsize>(n), reinterpret_cast<const jchar*>(text));
    }
    if (env->ExceptionCheck()) {
        env->DeleteLocalRef(chars);
        return nullptr;
    }
    java_lang_String* string = construct(env, fromCharsCtor, chars);
    env->DeleteLocalRef(chars);
    return string;
}

java_lang_String* java_lang_String::fromNarrow(JNIEnv* env, const char* text) {
    env->ExceptionClear();
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > 0x7FFFFFFFu) {
        return nullptr;
    }
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(n));
    if (env->ExceptionCheck() || !bytes) {
        deleteLocal(env, bytes);
        return nullptr;
    }
    if (n > 0) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(n), reinterpret_cast<const jbyte*>(text));
    }
    if (env->ExceptionCheck()) {
        env->DeleteLocalRef(bytes);
        return nullptr;
    }
    java_lang_String* string = construct(env, fromBytesCtor, bytes);
    env->DeleteLocalRef(bytes);
    return string;
}

java_lang_String* java_lang_String::wrap(JNIEnv* env, jstring reference) {
    return makeJavaProxy<java_lang_String>(env, reference);
}

jclass java_lang_String::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, stringClass); }
const char* java_lang_String::getJniClassName() const { return stringClass.name; }

jint java_lang_String::length(JNIEnv* callEnv) { return callJavaIntMethod(callEnv, ref, stringClass, lengthMethod, 0); }

jchar java_lang_String::charAt(JNIEnv* callEnv, jint index) {
    callEnv->ExceptionClear();
    jmethodID id = ref ? cachedJavaMethod(callEnv, stringClass, charAtMethod) : nullptr;
    if (!id) {
        return 0;
    }
    jchar unit = callEnv->CallCharMethod(ref, id, index);
    return callEnv->ExceptionCheck() ? 0 : unit;
}

int java_lang_String::getChars(JNIEnv* callEnv, jint begin, jint end, CharArray& target, jint targetBegin) {
    callEnv->ExceptionClear();
    jmethodID id = ref && target.ref ? cachedJavaMethod(callEnv, stringClass, getCharsMethod) : nullptr;
    if (!id) {
        return 1;
    }
    callEnv->CallVoidMethod(ref, id, begin, end, target.ref, targetBegin);
    return callEnv->ExceptionCheck() ? 1 : 0;
}

jint java_lang_String::compareTo(JNIEnv* callEnv, java_lang_String* other) {
    // The answer decides whether two option texts match: a failed call must not read as 0.
    if (!other || !other->ref) {
        return 1;
    }
    return callJavaIntMethod(callEnv, ref, stringClass, compareToMethod, 1, other->ref);
}

char16_t* javaStringToWideChars(JNIEnv* env, java_lang_String* string, std::uint32_t* length) {
    if (!string || !string->ref) {
        return nullptr;
    }
    jint n = string->length(env);
    if (env->ExceptionCheck() || n < 0) {
        return nullptr;
    }
    CharArray* chars = CharArray::create(env, n);
    if (!chars) {
        return nullptr;
    }
    auto* text = static_cast<char16_t*>(zuMalloc((std::size_t(n) + 1) * sizeof(char16_t)));
    if (text && (string->getChars(env, 0, n, *chars, 0) != 0 || chars->getRegion(env, 0, n, text, 0) != 0)) {
        zuFree(text);
        text = nullptr;
    }
    chars->release(env);
    if (!text) {
        return nullptr;
    }
    text[n] = 0;
    if (length) {
        *length = static_cast<std::uint32_t>(n);
    }
    return text;
}
