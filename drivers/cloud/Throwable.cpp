#include "Throwable.h"

#include "StackTraceElement.h"
#include "baseerr.h"
#include "zunumber.h"
#include "zustring.h"

ZU_IDENT("Throwable.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache throwableClass{"java/lang/Throwable"};
JniMethodCache getMessageMethod{"getMessage", "()Ljava/lang/String;", false};
JniMethodCache toStringMethod{"toString", "()Ljava/lang/String;", false};
JniMethodCache getStackTraceMethod{"getStackTrace", "()[Ljava/lang/StackTraceElement;", false};

// Appends the Java string (nothing for none); 1 when memory ran out.
int appendJavaString(JNIEnv* env, ZuStringW& target, java_lang_String* string) {
    std::uint32_t n = 0;
    char16_t* units = javaStringToWideChars(env, string, &n);
    int rc = units ? target.append(units, n) : 0;
    zuFree(units);
    return rc;
}

// One frame: CR LF, class, ".", method, " at line ", the line number.
int appendFrame(JNIEnv* env, ZuStringW& trace, java_lang_StackTraceElement& frame) {
    char16_t number[16];
    java_lang_String* className = frame.getClassName(env);
    java_lang_String* methodName = frame.getMethodName(env);
    jint line = frame.getLineNumber(env);
    std::uint32_t digits = int32ToStrW(line, number);
    int rc = trace.appendText(u"\r\n") || appendJavaString(env, trace, className) || trace.appendChar(u'.') ||
             appendJavaString(env, trace, methodName) || trace.appendText(u" at line ") || trace.append(number, digits);
    releaseProxy(env, className);
    releaseProxy(env, methodName);
    return rc;
}
} // namespace

jclass java_lang_Throwable::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, throwableClass); }
const char* java_lang_Throwable::getJniClassName() const { return throwableClass.name; }

java_lang_String* java_lang_Throwable::getMessage(JNIEnv* callEnv) {
    return adoptJavaResult<java_lang_String>(callEnv,
                                             callJavaObjectMethod(callEnv, ref, throwableClass, getMessageMethod));
}

java_lang_String* java_lang_Throwable::toString(JNIEnv* callEnv) {
    return adoptJavaResult<java_lang_String>(callEnv,
                                             callJavaObjectMethod(callEnv, ref, throwableClass, toStringMethod));
}

ObjectArray* java_lang_Throwable::getStackTrace(JNIEnv* callEnv) {
    jobject local = callJavaObjectMethod(callEnv, ref, throwableClass, getStackTraceMethod);
    ObjectArray* trace = ObjectArray::wrap(callEnv, static_cast<jobjectArray>(local));
    deleteLocal(callEnv, local);
    return trace;
}

char16_t* javaDiagnosticText(const char16_t* component, const char16_t* text) {
    ZuStringW out;
    int rc = 0;
    if (component) {
        rc = out.appendChar(u'[') || out.appendText(component) || out.appendChar(u']');
    }
    rc = rc || out.appendText(text) || out.appendChar(0);
    if (rc) {
        return nullptr;
    }
    // The caller takes the block over.
    char16_t* block = out.buffer();
    out.ownsBuffer = 0;
    return block;
}

void addJavaStackTrace(JNIEnv* env, java_lang_Throwable* throwable, ZuError* record) {
    ObjectArray* frames = throwable ? throwable->getStackTrace(env) : nullptr;
    if (!frames) {
        return;
    }
    ZuStringW trace;
    int rc = 0;
    jint n = frames->length(env);
    for (jint i = 0; i < n && rc == 0; ++i) {
        JNIObject* element = frames->getElement(env, i);
        java_lang_StackTraceElement* frame = element ? java_lang_StackTraceElement::wrap(env, element->ref) : nullptr;
        if (frame) {
            rc = appendFrame(env, trace, *frame);
        }
        releaseProxy(env, frame);
        releaseProxy(env, element);
    }
    frames->release(env);
    if (rc == 0 && trace.length > 0 && trace.appendChar(0) == 0) {
        record->appendText(trace.data);
    }
}

void postJavaThrowable(JNIEnv* env, java_lang_Throwable* throwable, const char16_t* component) {
    java_lang_String* description = throwable->toString(env);
    char16_t* described = javaStringToWideChars(env, description);
    releaseProxy(env, description);
    char16_t* text = javaDiagnosticText(component, described ? described : u"null*");
    zuFree(described);
    if (text) {
        ZuError* record = postErrorText(ZuSqlStateIndex::SHY000, 0, text);
        zuFree(text);
        addJavaStackTrace(env, throwable, record);
    }
    throwable->release(env);
}
