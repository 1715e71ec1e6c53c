#include "sforcejvm.h"

#include "baseerr.h"
#include "sforcediag.h"
#include "zuobject.h"
#include "zustate.h"
#include "zustring.h"

#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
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

// ---- a VM that cannot start must not end its host
//
// A VM that fails while it starts leaves the process through its exit or abort hook; the
// hooks bring the creating thread back to the driver instead, which reports the failure with
// what the VM printed. Such a VM is never usable, and the runtime starts no second one in the
// process: later connects say so.
thread_local sigjmp_buf* creatingVm = nullptr;
thread_local jint vmExitCode = 0;
// What the VM printed while it started, the end kept; written only under the JVM lock.
char vmOutput[512];
std::size_t vmOutputLength = 0;
std::atomic<bool> capturingVmOutput{false};
std::atomic<bool> vmStartFailed{false};

extern "C" void JNICALL onVmExit(jint code) {
    if (creatingVm) {
        vmExitCode = code;
        siglongjmp(*creatingVm, 1);
    }
}

extern "C" void JNICALL onVmAbort() {
    if (creatingVm) {
        vmExitCode = -1;
        siglongjmp(*creatingVm, 1);
    }
}

extern "C" jint JNICALL onVmPrint(FILE* stream, const char* format, va_list args) {
    if (capturingVmOutput.load()) {
        va_list copy;
        va_copy(copy, args);
        char line[256];
        int n = std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        for (int i = 0; i < n && i < int(sizeof line) - 1; ++i) {
            if (vmOutputLength == sizeof vmOutput - 1) {
                std::memmove(vmOutput, vmOutput + 1, sizeof vmOutput - 2);
                --vmOutputLength;
            }
            vmOutput[vmOutputLength++] = line[i] == '\n' || line[i] == '\r' ? ' ' : line[i];
        }
        vmOutput[vmOutputLength] = 0;
    }
    return std::vfprintf(stream, format, args);
}

int postVmStartFailedEarlier() {
    postSforceFailure(" The Java VM of this process failed to start earlier, and a process starts one VM only:"
                      " start the application again with other JVMArgs.");
    return 1;
}

// A size option's bytes (digits with an optional k, m, g or t); -1 when it is not one.
long long sizeOf(const char* text) {
    if (!*text) {
        return -1;
    }
    long long value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (1ll << 50)) {
            return -1;
        }
        value = value * 10 + (*p - '0');
    }
    if (p == text) {
        return -1;
    }
    switch (*p) {
    case 0:
        return value;
    case 'k':
    case 'K':
        value <<= 10;
        break;
    case 'm':
    case 'M':
        value <<= 20;
        break;
    case 'g':
    case 'G':
        value <<= 30;
        break;
    case 't':
    case 'T':
        value <<= 40;
        break;
    default:
        return -1;
    }
    return p[1] ? -1 : value;
}

// The heap sizes below which no VM of ours starts: refused before the VM is tried, so that
// the process can still start one with better options.
constexpr long long SmallestHeap = 8ll << 20;

int refuseFatalOptions(const SforceJvmOptions& options) {
    for (int i = 0; i < options.count; ++i) {
        const char* option = options.options[i].optionString;
        const char* size = std::strncmp(option, "-Xmx", 4) == 0 || std::strncmp(option, "-Xms", 4) == 0 ? option + 4
                           : std::strncmp(option, "-XX:MaxHeapSize=", 16) == 0                           ? option + 16
                                                                                                          : nullptr;
        if (!size) {
            continue;
        }
        long long bytes = sizeOf(size);
        if (bytes >= 0 && bytes < SmallestHeap) {
            postSforceFailure(" The Java VM cannot start with the JVMArgs option ")
                ->appendTextA(option)
                ->appendTextA(": a heap needs at least 8m.");
            return 1;
        }
    }
    return 0;
}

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
    // The class path, the signature and the exit, abort and output hooks.
    int capacity = words + 5;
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
    struct Hook {
        const char* name;
        void* function;
    } hooks[] = {{"exit", reinterpret_cast<void*>(&onVmExit)},
                 {"abort", reinterpret_cast<void*>(&onVmAbort)},
                 {"vfprintf", reinterpret_cast<void*>(&onVmPrint)}};
    for (const Hook& hook : hooks) {
        std::size_t n = std::strlen(hook.name) + 1;
        auto* name = static_cast<char*>(zuMalloc(n));
        if (!name) {
            return 1;
        }
        std::memcpy(name, hook.name, n);
        options[count].optionString = name;
        options[count].extraInfo = hook.function;
        ++count;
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
    if (vmStartFailed.load()) {
        return postVmStartFailedEarlier();
    }
    SforceJvmOptions options;
    if (options.build(classPath, jvmArgs, signature) || refuseFatalOptions(options)) {
        return 1;
    }
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_2;
    args.nOptions = options.count;
    args.options = options.options;
    args.ignoreUnrecognized = JNI_TRUE;
    void* env = nullptr;
    sigjmp_buf back;
    vmOutputLength = 0;
    vmOutput[0] = 0;
    capturingVmOutput.store(true);
    if (sigsetjmp(back, 0) != 0) {
        // The VM gave up while it started and tried to end the process.
        creatingVm = nullptr;
        capturingVmOutput.store(false);
        vmStartFailed.store(true);
        postSforceFailureNumber(" The Java VM could not start and stopped with code ", vmExitCode)
            ->appendTextA(vmOutputLength ? ": " : ".")
            ->appendTextA(vmOutput);
        return 1;
    }
    creatingVm = &back;
    // Calls out into the Java runtime under the JVM lock (and the connection's handle lock).
    rc = JNI_CreateJavaVM(&vm, &env, &args);
    creatingVm = nullptr;
    capturingVmOutput.store(false);
    if (rc == JNI_EEXIST) {
        // No VM is found, yet the runtime says it has one: one that failed to start, maybe
        // under an earlier load of this library.
        vmStartFailed.store(true);
        return postVmStartFailedEarlier();
    }
    if (rc != JNI_OK) {
        vmStartFailed.store(true);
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
