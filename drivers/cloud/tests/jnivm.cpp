#include "jnivm.h"

#include "zuresour.h"
#include "zustate.h"

#include <dlfcn.h>

namespace {
JavaVM* vm = nullptr;
JNIEnv* mainEnv = nullptr;
void* resources = nullptr;

int loadFromDriverResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

class VmProcess : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(zuAttachProcessState(), 0);
        resources = dlopen(ZU_CLOUD_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromDriverResources);

        std::string classPath = std::string("-Djava.class.path=") + ZU_JNI_CLASS_PATH;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xcheck:jni"), nullptr},
                                  {const_cast<char*>("-Xmx128m"), nullptr},
                                  {const_cast<char*>("-XX:TieredStopAtLevel=1"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_2;
        args.nOptions = sizeof options / sizeof options[0];
        args.options = options;
        args.ignoreUnrecognized = JNI_TRUE;
        void* created = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&vm, &created, &args), JNI_OK);
        mainEnv = static_cast<JNIEnv*>(created);
        setThreadJniEnv(mainEnv);
    }
};

[[maybe_unused]] ::testing::Environment* const process = ::testing::AddGlobalTestEnvironment(new VmProcess);
} // namespace

JNIEnv* testJniEnv() { return mainEnv; }

void JniTest::SetUp() {
    env = testJniEnv();
    ASSERT_NE(env, nullptr);
    list.pushCurrent();
}

void JniTest::TearDown() {
    env->ExceptionClear();
    list.popCurrent();
}

void JniTest::raise(const char* method) {
    jclass raiser = env->FindClass("cloudtest/Raiser");
    ASSERT_NE(raiser, nullptr);
    jmethodID id = env->GetStaticMethodID(raiser, method, "()V");
    ASSERT_NE(id, nullptr) << method;
    env->CallStaticVoidMethod(raiser, id);
    env->DeleteLocalRef(raiser);
    ASSERT_TRUE(env->ExceptionCheck()) << method << " raised nothing";
}

std::u16string JniTest::textOf(std::uint32_t i) {
    ZuError* record = list.at(i);
    return record ? std::u16string(record->getText()) : std::u16string(u"<no record>");
}

std::string JniTest::stateOf(std::uint32_t i) {
    ZuError* record = list.at(i);
    if (!record) {
        return "<no record>";
    }
    char16_t state[6];
    record->effectiveSqlState(state);
    return narrow(state);
}

std::u16string u16(const char* ascii) {
    std::u16string out;
    while (*ascii) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*ascii++));
    }
    return out;
}

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit == u'\r') {
            out += "\\r";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(unit));
            out += hex;
        }
    }
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
// The VM and the JDK's native libraries keep what they allocate for the life of the process
// (often referenced only from the Java heap, which the leak checker cannot read), and a
// process cannot unload the VM: those blocks are not leaks of ours.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:libjava.so\nleak:libzip.so\nleak:libz.so.1\nleak:libnio.so\nleak:libnet.so\n";
}
#endif
