// The proxy of the engine's in-process entry: one request frame in, one reply frame out.
#pragma once

#include "JString.h"

class com_pelmar_cloud_sql_JniCommunicator : public java_lang_Object {
public:
    // Null when the class, its constructor or the object could not be had; the Java
    // exception, if any, is left pending for checkJavaException. logConfigFile may be null.
    static com_pelmar_cloud_sql_JniCommunicator* create(JNIEnv* env, java_lang_String* databaseName,
                                                        java_lang_String* logConfigFile);
    jclass getJClass(JNIEnv* env) override;
    const char* getJniClassName() const override;

    // The reply frame, or null with the engine's exception (if any) left pending. The
    // request array may be longer than its frame.
    ByteArray* execute(JNIEnv* env, ByteArray* request);
    // Asks the engine to stop the request that runs on this communicator now, from another
    // thread than the one waiting in execute. False when the engine offers no cancel (an
    // engine without the method is not an error: its requests run to their end).
    bool cancel(JNIEnv* env);
};
