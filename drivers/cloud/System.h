// The one static method of java/lang/System the driver calls.
#pragma once

#include "JString.h"

class java_lang_System {
public:
    // The system property, null when it is not set or the call failed.
    static java_lang_String* getProperty(JNIEnv* env, java_lang_String* name);
};
