#include "System.h"

#include "zuobject.h"

ZU_IDENT("System.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache systemClass{"java/lang/System"};
JniMethodCache getPropertyMethod{"getProperty", "(Ljava/lang/String;)Ljava/lang/String;", true};
} // namespace

java_lang_String* java_lang_System::getProperty(JNIEnv* env, java_lang_String* name) {
    env->ExceptionClear();
    jclass cls = cachedJavaClass(env, systemClass);
    jmethodID id = cls ? cachedJavaMethod(env, systemClass, getPropertyMethod) : nullptr;
    if (!id) {
        return nullptr;
    }
    jobject local = env->CallStaticObjectMethod(cls, id, name ? name->ref : nullptr);
    if (env->ExceptionCheck()) {
        deleteLocal(env, local);
        return nullptr;
    }
    return adoptJavaResult<java_lang_String>(env, local);
}
