#include "StackTraceElement.h"

#include "zuobject.h"

ZU_IDENT("StackTraceElement.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache elementClass{"java/lang/StackTraceElement"};
JniMethodCache getClassNameMethod{"getClassName", "()Ljava/lang/String;", false};
JniMethodCache getMethodNameMethod{"getMethodName", "()Ljava/lang/String;", false};
JniMethodCache getLineNumberMethod{"getLineNumber", "()I", false};
} // namespace

java_lang_StackTraceElement* java_lang_StackTraceElement::wrap(JNIEnv* env, jobject reference) {
    return makeJavaProxy<java_lang_StackTraceElement>(env, reference);
}

jclass java_lang_StackTraceElement::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, elementClass); }
const char* java_lang_StackTraceElement::getJniClassName() const { return elementClass.name; }

java_lang_String* java_lang_StackTraceElement::getClassName(JNIEnv* callEnv) {
    return adoptJavaResult<java_lang_String>(callEnv,
                                             callJavaObjectMethod(callEnv, ref, elementClass, getClassNameMethod));
}

java_lang_String* java_lang_StackTraceElement::getMethodName(JNIEnv* callEnv) {
    return adoptJavaResult<java_lang_String>(callEnv,
                                             callJavaObjectMethod(callEnv, ref, elementClass, getMethodNameMethod));
}

jint java_lang_StackTraceElement::getLineNumber(JNIEnv* callEnv) {
    return callJavaIntMethod(callEnv, ref, elementClass, getLineNumberMethod, 0);
}
