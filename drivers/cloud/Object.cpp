#include "Object.h"

#include "zuobject.h"

ZU_IDENT("Object.cpp", "1.1", "2027-01-05");

namespace {
JniClassCache objectClass{"java/lang/Object"};
}

jclass java_lang_Object::getJClass(JNIEnv* callEnv) { return cachedJavaClass(callEnv, objectClass); }
const char* java_lang_Object::getJniClassName() const { return objectClass.name; }
