// The base of the driver's proxies over Java objects, the process-wide caches of Java classes
// and method identifiers, and the Java arrays the engine calls trade in.
//
// Every proxy holds one global reference, so it outlives the native frame that made it; the
// local references that JNI hands out are deleted before a call returns, which keeps a
// thread that never returns to Java (an application thread attached once) from piling them
// up. A proxy is used by one thread at a time, with that thread's environment.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class JNIObject {
public:
    JNIObject() = default;
    // Deletes the global reference through the environment it was taken with: only safe on
    // that thread. Other threads go through release.
    virtual ~JNIObject();
    virtual void release(JNIEnv* releasingEnv);
    virtual jclass getJClass(JNIEnv* env);
    virtual const char* getJniClassName() const;

    // 0, or 1 when no global reference could be made (the proxy then holds nothing).
    int attach(JNIEnv* env, jobject local);

    JNIObject(const JNIObject&) = delete;
    JNIObject& operator=(const JNIObject&) = delete;
    // Proxies come from the libraries' allocator, which never throws.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    JNIEnv* env = nullptr;
    jobject ref = nullptr;
};

// One Java class, looked up by name on first use. A failed lookup caches nothing, so the
// next use tries again.
struct JniClassCache {
    const char* name;
    std::atomic<jclass> cls{nullptr};
};

// One method of a class. Two threads filling an entry at once store the same identifier.
struct JniMethodCache {
    const char* name;
    const char* signature;
    bool isStatic;
    std::atomic<jmethodID> id{nullptr};
};

// The class of the cache, null with the lookup's exception left pending.
jclass cachedJavaClass(JNIEnv* env, JniClassCache& cache);
// The identifier of a method of the cache's class, 0 with the lookup's exception left pending.
jmethodID lookupJavaMethod(JNIEnv* env, JniClassCache& classCache, const char* methodName, const char* signature,
                           bool isStatic);
// The cached identifier, resolved through lookupJavaMethod on first use.
jmethodID cachedJavaMethod(JNIEnv* env, JniClassCache& classCache, JniMethodCache& method);
// Class and method lookups made by this process so far (cache fills, failed ones included).
std::uint32_t jniLookupCount();

class JNIArray : public JNIObject {
public:
    jint length(JNIEnv* env);
};

class ByteArray : public JNIArray {
public:
    // A new Java array holding the n bytes; null when Java could not make it.
    static ByteArray* create(JNIEnv* env, const void* bytes, jint n);
    static ByteArray* wrap(JNIEnv* env, jbyteArray local);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override { return "[B"; }
    // n bytes between the array (from start) and buffer + offset: 0, or 1 with the Java
    // exception (a range outside the array) left pending.
    int getRegion(JNIEnv* env, jint start, jint n, void* buffer, std::size_t offset);
    int setRegion(JNIEnv* env, jint start, jint n, const void* buffer, std::size_t offset);
};

class CharArray : public JNIArray {
public:
    static CharArray* create(JNIEnv* env, jint n);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override { return "[C"; }
    // n UTF-16 units from start into buffer + offset units.
    int getRegion(JNIEnv* env, jint start, jint n, char16_t* buffer, std::size_t offset);
};

class ObjectArray : public JNIArray {
public:
    static ObjectArray* wrap(JNIEnv* env, jobjectArray local);
    // A plain proxy of element index; null for a null element or when Java refused.
    JNIObject* getElement(JNIEnv* env, jint index);
};

// Deletes a local reference; null is allowed.
inline void deleteLocal(JNIEnv* env, jobject local) {
    if (local) {
        env->DeleteLocalRef(local);
    }
}
// An instance method call that returns an object: clears any pending exception, resolves the
// method, calls it. Null (nothing called) when the method cannot be had; the local result
// belongs to the caller.
template <class... Args>
jobject callJavaObjectMethod(JNIEnv* env, jobject target, JniClassCache& cls, JniMethodCache& method, Args... args) {
    env->ExceptionClear();
    jmethodID id = target ? cachedJavaMethod(env, cls, method) : nullptr;
    jobject result = id ? env->CallObjectMethod(target, id, args...) : nullptr;
    if (env->ExceptionCheck()) {
        deleteLocal(env, result);
        return nullptr;
    }
    return result;
}
// The same for an int result; failed when nothing could be called or Java raised.
template <class... Args>
jint callJavaIntMethod(JNIEnv* env, jobject target, JniClassCache& cls, JniMethodCache& method, jint failed,
                       Args... args) {
    env->ExceptionClear();
    jmethodID id = target ? cachedJavaMethod(env, cls, method) : nullptr;
    if (!id) {
        return failed;
    }
    jint value = env->CallIntMethod(target, id, args...);
    return env->ExceptionCheck() ? failed : value;
}

// Releases a proxy when there is one.
inline void releaseProxy(JNIEnv* env, JNIObject* proxy) {
    if (proxy) {
        proxy->release(env);
    }
}
