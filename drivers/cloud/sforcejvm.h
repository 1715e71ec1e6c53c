// The process's Java VM as the cloud driver sees it: found or created by the first in-process
// connect under the process-wide JVM lock, never destroyed; and the Java environment of each
// thread that talks to it.
//
// A thread the driver attaches is detached again when it ends: a native thread that exits
// while attached leaves a Java thread behind that never terminates. Threads that were
// attached before the driver saw them (by the application, or Java threads calling in) are
// left as they are.
#pragma once

#include <jni.h>

#include <cstdint>

// The property of a VM the driver created that carries its creator's options signature.
inline constexpr char SforceJvmOptionsProperty[] = "pelmar.ODBCoptions";

// Driver messages of the start-up.
namespace SforceMessage {
// A Java invocation call failed: its result, its name.
constexpr std::uint16_t JvmCallFailed = 1255;
// The running VM has no options signature.
constexpr std::uint16_t JvmOptionsMissing = 1259;
// The running VM was started with other options: the signature wanted, the VM's.
constexpr std::uint16_t JvmOptionsChanged = 1260;
constexpr std::uint16_t NoPassword = 1261;
constexpr std::uint16_t NoUserId = 1262;
// The initialization SQL failed: the SQL text.
constexpr std::uint16_t InitializationFailed = 1263;
} // namespace SforceMessage

// The options of a VM the driver creates, as the VM takes them (UTF-8): the class path, each
// white-space-separated word of the VM arguments, and the options signature when given.
class SforceJvmOptions {
public:
    SforceJvmOptions() = default;
    ~SforceJvmOptions();
    SforceJvmOptions(const SforceJvmOptions&) = delete;
    SforceJvmOptions& operator=(const SforceJvmOptions&) = delete;

    // Any text may be null. 0, or 1 after the out-of-memory handler.
    int build(const char16_t* classPath, const char16_t* jvmArgs, const char16_t* signature);

    JavaVMOption* options = nullptr;
    int count = 0;
};

// The VM of the process, null until a connect found or created it.
JavaVM* sforceJavaVm();

// Finds the process's VM, or creates one with the options built from the texts. created tells
// which; a creating thread keeps the new VM's environment. 0, or 1 after posting 1255.
int sforceFindOrCreateJvm(const char16_t* classPath, const char16_t* jvmArgs, const char16_t* signature, bool* created);

// The calling thread's Java environment: the one it keeps, the one the VM already knows it
// by, or a new attachment that ends with the thread. Null after posting the general error
// (also when there is no VM yet).
JNIEnv* sforceThreadJniEnv();
