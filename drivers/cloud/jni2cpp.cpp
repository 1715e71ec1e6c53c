#include "jni2cpp.h"

#include "zuobject.h"

ZU_IDENT("jni2cpp.cpp", "1.1", "2027-01-05");

namespace {
std::atomic<std::uint32_t> lookups{0};

JniClassCache byteArrayClass{"[B"};
JniClassCache charArrayClass{"[C"};
} // namespace

void* JNIObject::operator new(std::size_t size) noexcept { return zuMalloc(size); }
void JNIObject::operator delete(void* block) noexcept { zuFree(block); }

JNIObject::~JNIObject() {
    if (ref && env) {
        env->DeleteGlobalRef(ref);
    }
}

void JNIObject::release(JNIEnv* releasingEnv) {
    if (ref && releasingEnv) {
        releasingEnv->DeleteGlobalRef(ref);
    }
    ref = nullptr;
    delete this;
}

jclass JNIObject::getJClass(JNIEnv*) { return nullptr; }
const char* JNIObject::getJniClassName() const { return nullptr; }

int JNIObject::attach(JNIEnv* newEnv, jobject local) {
    env = newEnv;
    ref = local ? newEnv->NewGlobalRef(local) : nullptr;
    return local && !ref ? 1 : 0;
}

std::uint32_t jniLookupCount() { return lookups.load(); }

jclass cachedJavaClass(JNIEnv* env, JniClassCache& cache) {
    if (jclass known = cache.cls.load(std::memory_order_acquire)) {
        return known;
    }
    lookups.fetch_add(1);
    jclass local = env->FindClass(cache.name);
    if (env->ExceptionCheck() || !local) {
        deleteLocal(env, local);
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global) {
        return nullptr;
    }
    jclass expected = nullptr;
    if (!cache.cls.compare_exchange_strong(expected, global, std::memory_order_acq_rel)) {
        // Another thread filled it first with the same class.
        env->DeleteGlobalRef(global);
        return expected;
    }
    return global;
}

jmethodID lookupJavaMethod(JNIEnv* env, JniClassCache& classCache, const char* methodName, const char* signature,
                           bool isStatic) {
    jclass cls = cachedJavaClass(env, classCache);
    if (!cls) {
        return nullptr;
    }
    lookups.fetch_add(1);
    jmethodID id =
        isStatic ? env->GetStaticMethodID(cls, methodName, signature) : env->GetMethodID(cls, methodName, signature);
    return env->ExceptionCheck() ? nullptr : id;
}

jmethodID cachedJavaMethod(JNIEnv* env, JniClassCache& classCache, JniMethodCache& method) {
    if (jmethodID known = method.id.load(std::memory_order_acquire)) {
        return known;
    }
    jmethodID id = lookupJavaMethod(env, classCache, method.name, method.signature, method.isStatic);
    if (id) {
        method.id.store(id, std::memory_order_release);
    }
    return id;
}

jint JNIArray::length(JNIEnv* callEnv) {
    callEnv->ExceptionClear();
    return ref ? callEnv->GetArrayLength(static_cast<jarray>(ref)) : 0;
}

ByteArray* ByteArray::create(JNIEnv* env, const void* bytes, jint n) {
    env->ExceptionClear();
    jbyteArray local = env->NewByteArray(n);
    if (env->ExceptionCheck() || !local) {
        deleteLocal(env, local);
        return nullptr;
    }
    if (n > 0 && bytes) {
        env->SetByteArrayRegion(local, 0, n, static_cast<const jbyte*>(bytes));
        if (env->ExceptionCheck()) {
            env->DeleteLocalRef(local);
            return nullptr;
        }
    }
    ByteArray* array = wrap(env, local);
    env->DeleteLocalRef(local);
    return array;
}

ByteArray* ByteArray::wrap(JNIEnv* env, jbyteArray local) {
    if (!local) {
        return nullptr;
    }
    auto* array = new ByteArray;
    if (array && array->attach(env, local) != 0) {
        delete array;
        array = nullptr;
    }
    return array;
}

jclass ByteArray::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, byteArrayClass); }

int ByteArray::getRegion(JNIEnv* callEnv, jint start, jint n, void* buffer, std::size_t offset) {
    callEnv->ExceptionClear();
    if (!ref) {
        return 1;
    }
    callEnv->GetByteArrayRegion(static_cast<jbyteArray>(ref), start, n, static_cast<jbyte*>(buffer) + offset);
    return callEnv->ExceptionCheck() ? 1 : 0;
}

int ByteArray::setRegion(JNIEnv* callEnv, jint start, jint n, const void* buffer, std::size_t offset) {
    callEnv->ExceptionClear();
    if (!ref) {
        return 1;
    }
    callEnv->SetByteArrayRegion(static_cast<jbyteArray>(ref), start, n, static_cast<const jbyte*>(buffer) + offset);
    return callEnv->ExceptionCheck() ? 1 : 0;
}

CharArray* CharArray::create(JNIEnv* env, jint n) {
    env->ExceptionClear();
    jcharArray local = env->NewCharArray(n);
    if (env->ExceptionCheck() || !local) {
        deleteLocal(env, local);
        return nullptr;
    }
    auto* array = new CharArray;
    if (array && array->attach(env, local) != 0) {
        delete array;
        array = nullptr;
    }
    env->DeleteLocalRef(local);
    return array;
}

jclass CharArray::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, charArrayClass); }

int CharArray::getRegion(JNIEnv* callEnv, jint start, jint n, char16_t* buffer, std::size_t offset) {
    callEnv->ExceptionClear();
    if (!ref) {
        return 1;
    }
    callEnv->GetCharArrayRegion(static_cast<jcharArray>(ref), start, n, reinterpret_cast<jchar*>(buffer + offset));
    return callEnv->ExceptionCheck() ? 1 : 0;
}

ObjectArray* ObjectArray::wrap(JNIEnv* env, jobjectArray local) {
    if (!local) {
        return nullptr;
    }
    auto* array = new ObjectArray;
    if (array && array->attach(env, local) != 0) {
        delete array;
        array = nullptr;
    }
    return array;
}

JNIObject* ObjectArray::getElement(JNIEnv* callEnv, jint index) {
    callEnv->ExceptionClear();
    if (!ref) {
        return nullptr;
    }
    jobject local = callEnv->GetObjectArrayElement(static_cast<jobjectArray>(ref), index);
    if (callEnv->ExceptionCheck() || !local) {
        deleteLocal(callEnv, local);
        return nullptr;
    }
    auto* element = new JNIObject;
    if (element && element->attach(callEnv, local) != 0) {
        delete element;
        element = nullptr;
    }
    callEnv->DeleteLocalRef(local);
    return element;
}
