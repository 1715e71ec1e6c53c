// The proxy of java/lang/Exception, and the turning of a pending Java exception into
// diagnostics of the calling thread's current list.
#pragma once

#include "Throwable.h"

class java_lang_Exception : public java_lang_Throwable {
public:
    // Clears any pending exception first, as the reference usually is the one just taken.
    static java_lang_Exception* wrap(JNIEnv* env, jobject local);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;
};

// The name under which the driver reports the engine's Java exceptions.
inline constexpr const char16_t* SforceJavaComponent = u"DOZO Dazev Ovoze";
// The driver's message for a Java call that failed without leaving an exception behind.
inline constexpr std::uint16_t SforceNoJavaExceptionMessage = 1254;

// Called after a Java call that may have raised: takes and clears the pending exception and
// posts it (an SQL exception as its chain of next exceptions, each once and at most 32); with none pending,
// error 1254.
void checkJavaException(JNIEnv* env, const char16_t* component);
