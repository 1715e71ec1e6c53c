#include "sforcejvm.h"

#include "baseerr.h"
#include "sforcediag.h"
#include "zuobject.h"
#include "zustate.h"
#include "zustring.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <string.h>
#include <sys/syscall.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unistd.h>

ZU_IDENT("sforcejvm.cpp", "1.1", "2027-01-20");

namespace {

std::atomic<JavaVM*> processVm{nullptr};

// Detaches the thread at its end when the driver attached it. The process's main thread is
// left alone: its end is the process's end, and the VM may be busy with its own exit then.
struct ThreadAttachment {
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        if (vm) {
            vm->DetachCurrentThread();
            setThreadJniEnv(nullptr);
        }
    }
};
thread_local ThreadAttachment attachment;

bool isMainThread() { return syscall(SYS_gettid) == getpid(); }

void detachAtThreadEnd(JavaVM* vm) {
    if (!isMainThread()) {
        attachment.vm = vm;
    }
}

// The Java VM lives in libjvm, which the driver only links: were the driver unloaded (a
// Driver Manager that closes drivers it no longer needs), libjvm would go with it while the
// VM's threads still run its code. Once a VM exists the library stays for the process.
void keepJvmLibrary() {
    static std::atomic<bool> pinned{false};
    if (pinned.exchange(true)) {
        return;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&JNI_CreateJavaVM), &info) && info.dli_fname) {
        // The handle is never closed: that is the point.
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// n UTF-16 units as a new NUL-terminated UTF-8 text; null after the out-of-memory handler.
char* utf8Of(const char16_t* text, std::size_t n, const char* prefix) {
    std::size_t prefixBytes = prefix ? std::strlen(prefix) : 0;
    std::size_t size = prefixBytes + n * 3 + 1;
    auto* out = static_cast<char*>(zuMalloc(size));
    if (!out) {
        return nullptr;
    }
    if (prefixBytes) {
        std::memcpy(out, prefix, prefixBytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t produced = 0;
    u_strToUTF8WithSub(out + prefixBytes, std::int32_t(size - prefixBytes), &produced,
                       reinterpret_cast<const UChar*>(text), std::int32_t(n), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        produced = 0;
    }
    out[prefixBytes + std::size_t(produced)] = 0;
    return out;
}

bool isSpace(char16_t unit) { return u_isWhitespace(unit); }

int postJvmCallFailed(jint result, const char16_t* function) {
    postErrorMessage(ZuSqlStateIndex::SHY000, SforceMessage::JvmCallFailed)->addSignedParam(result)->addParam(function);
    return 1;
}

} // namespace

SforceJvmOptions::~SforceJvmOptions() {
    for (int i = 0; i < count; ++i) {
        zuFree(options[i].optionString);
    }
    zuFree(options);
}

int SforceJvmOptions::build(const char16_t* classPath, const char16_t* jvmArgs, const char16_t* signature) {
    int words = 0;
    for (const char16_t* p = jvmArgs; p && *p;) {
        while (*p && isSpace(*p)) {
            ++p;
        }
        if (*p) {
            ++words;
        }
        while (*p && !isSpace(*p)) {
            ++p;
        }
    }
    int capacity = words + 2;
    options = static_cast<JavaVMOption*>(zuMalloc(sizeof(JavaVMOption) * std::size_t(capacity)));
    if (!options) {
        return 1;
    }
    auto add = [this](const char16_t* text, std::size_t n, const char* prefix) {
        char* option = utf8Of(text, n, prefix);
        if (!option) {
            return 1;
        }
        options[count].optionString = option;
        options[count].extraInfo = nullptr;
        ++count;
        return 0;
    };
    if (classPath && *classPath && add(classPath, strLenW(classPath), "-Djava.class.path=")) {
        return 1;
    }
    for (const char16_t* p = jvmArgs; p && *p;) {
        while (*p && isSpace(*p)) {
            ++p;
        }
        const char16_t* start = p;
        while (*p && !isSpace(*p)) {
            ++p;
        }
        if (p > start && add(start, std::size_t(p - start), nullptr)) {
            return 1;
        }
    }
    if (signature && add(signature, strLenW(signature), "-Dpelmar.ODBCoptions=")) {
        return 1;
    }
    return 0;
}

JavaVM* sforceJavaVm() { return processVm.load(std::memory_order_acquire); }

int sforceFindOrCreateJvm(const char16_t* classPath, const char16_t* jvmArgs, const char16_t* signature,
                          bool* created) {
    *created = false;
    if (sforceJavaVm()) {
        return 0;
    }
    ZuGuardedLock& guard = initGuardedLock();
    ZuLock lock(guard.lock);
    if (sforceJavaVm()) {
        return 0;
    }
    JavaVM* vm = nullptr;
    jsize found = 0;
    jint rc = JNI_GetCreatedJavaVMs(&vm, 1, &found);
    if (rc != JNI_OK) {
        return postJvmCallFailed(rc, u"JNI_GetCreatedJavaVMs");
    }
    if (found == 1 && vm) {
        keepJvmLibrary();
        processVm.store(vm, std::memory_order_release);
        return 0;
    }
    SforceJvmOptions options;
    if (options.build(classPath, jvmArgs, signature)) {
        return 1;
    }
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_2;
    args.nOptions = options.count;
    args.options = options.options;
    args.ignoreUnrecognized = JNI_TRUE;
    void* env = nullptr;
    // Calls out into the Java runtime under the JVM lock (and the connection's handle lock).
    rc = JNI_CreateJavaVM(&vm, &env, &args);
    if (rc != JNI_OK) {
        return postJvmCallFailed(rc, u"JNI_CreateJavaVM");
    }
    keepJvmLibrary();
    setThreadJniEnv(env);
    detachAtThreadEnd(vm);
    processVm.store(vm, std::memory_order_release);
    *created = true;
    return 0;
}

JNIEnv* sforceThreadJniEnv() {
    if (auto* kept = static_cast<JNIEnv*>(getThreadJniEnv())) {
        return kept;
    }
    JavaVM* vm = sforceJavaVm();
    if (!vm) {
        postSforceFailure(" no Java VM");
        return nullptr;
    }
    void* env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK && env) {
        // Attached by someone else, who decides when it is detached: not kept, so that no
        // stale environment outlives that.
        return static_cast<JNIEnv*>(env);
    }
    if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK || !env) {
        postSforceFailure(" AttachCurrentThread");
        return nullptr;
    }
    setThreadJniEnv(env);
    detachAtThreadEnd(vm);
    return static_cast<JNIEnv*>(env);
}
