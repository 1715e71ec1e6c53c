// The proxy of java/lang/Object, the root of the proxies of Java objects.
#pragma once

#include "jni2cpp.h"

class java_lang_Object : public JNIObject {
public:
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;
};

// Makes a proxy of type T holding a global reference of local (which stays the caller's):
// null for a null reference, or when the proxy or the reference cannot be made.
template <class T> T* makeJavaProxy(JNIEnv* env, jobject local) {
    if (!local) {
        return nullptr;
    }
    T* proxy = new T;
    if (proxy && proxy->attach(env, local) != 0) {
        delete proxy;
        proxy = nullptr;
    }
    return proxy;
}

// The same for a local reference that the result of a Java call returned: it is deleted.
template <class T> T* adoptJavaResult(JNIEnv* env, jobject local) {
    T* proxy = makeJavaProxy<T>(env, local);
    deleteLocal(env, local);
    return proxy;
}
