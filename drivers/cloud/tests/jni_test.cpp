// The Java bridge against a real VM: the proxies' calls, the caches, Java exceptions turned
// into diagnostics, and the local references a long-lived attached thread must not pile up.
#include "jnivm.h"

#include "Exception.h"
#include "JniCommunicator.h"
#include "SQLException.h"
#include "StackTraceElement.h"
#include "System.h"
#include "baseerr.h"
#include "zuobject.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {
const std::u16string Component = u"[DOZO Dazev Ovoze]";

// The stack trace of a Raiser method called straight from native code: one frame.
std::regex oneFrame(const std::string& text, const std::string& method) {
    return std::regex(std::regex_replace(text, std::regex(R"([\[\]\\.*()])"), R"(\$&)") +
                      "\\\\r\\\\ncloudtest\\.Raiser\\." + method + " at line [0-9]+");
}

std::u16string wide(JNIEnv* env, java_lang_String* s) {
    char16_t* units = javaStringToWideChars(env, s);
    std::u16string out = units ? units : u"<null>";
    zuFree(units);
    return out;
}
} // namespace

TEST_F(JniTest, SqlExceptionChainPostsOneRecordPerNextExceptionInOrder) {
    raise("chain");
    checkJavaException(env, SforceJavaComponent);
    EXPECT_FALSE(env->ExceptionCheck());
    struct Expected {
        const char* text;
        const char* state;
        std::int32_t native;
    } expected[] = {{"[DOZO Dazev Ovoze]first", "42S02", 208},
                    {"[DOZO Dazev Ovoze]second \\u03a9\\u00fc", "23000", 2627},
                    {"[DOZO Dazev Ovoze]third", "HY008", -7}};
    ASSERT_EQ(list.count, 3u) << "causes are not part of the chain";
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ZuError* record = list.at(i);
        EXPECT_TRUE(std::regex_match(narrow(textOf(i)), oneFrame(expected[i].text, "chain"))) << narrow(textOf(i));
        EXPECT_EQ(stateOf(i), expected[i].state);
        EXPECT_EQ(record->nativeError, expected[i].native);
        EXPECT_FALSE(record->isWarning());
        EXPECT_TRUE(record->flags & BaseError::NoServerPart);
    }
    EXPECT_EQ(list.errorCount, 3u);
}

// Java lets a chain of next exceptions come back to an exception already in it, and grow
// without end: each exception is posted once, the first ones up to the limit. A walk that never
// ends fails the case instead of hanging it.
TEST_F(JniTest, ACyclicOrLongChainPostsEachExceptionOnceUpToTheLimit) {
    std::vector<std::string> firstOfHundred;
    for (std::uint32_t i = 0; i < SforceMaxExceptionRecords; ++i) {
        firstOfHundred.push_back(std::to_string(i));
    }
    struct Case {
        const char* method;
        std::vector<std::string> texts;
        std::int32_t firstNative; // each next one's is one more
    } cases[] = {
        {"cycle", {"A", "B"}, 1},
        {"selfNext", {"self"}, 3},
        {"hundred", firstOfHundred, 0},
    };
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!changed.wait_for(held, std::chrono::seconds(20), [&] { return finished; })) {
            std::fprintf(stderr, "the walk of an exception chain did not end\n");
            std::_Exit(1);
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        list.clear();
        raise(c.method);
        checkJavaException(env, nullptr);
        EXPECT_FALSE(env->ExceptionCheck());
        ASSERT_EQ(list.count, c.texts.size());
        for (std::uint32_t i = 0; i < list.count; ++i) {
            EXPECT_EQ(narrow(textOf(i)), c.texts[i]) << i;
            EXPECT_EQ(list.at(i)->nativeError, c.firstNative + std::int32_t(i)) << i;
            EXPECT_EQ(stateOf(i), "42000") << i;
        }
    }
    {
        std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    changed.notify_all();
    watchdog.join();
}

TEST_F(JniTest, EachExceptionKindPostsItsTextStateAndNativeCode) {
    struct Case {
        const char* method;
        const char16_t* component;
        std::u16string text;
        const char* state;
        std::int32_t native;
        bool noServerPart;
    } cases[] = {
        {"bare", SforceJavaComponent,
         Component + u"null*\r\ncloudtest.Native.call at line -2\r\ncloudtest.Raiser.bare at line 42", "HY000", 0,
         true},
        {"longState", SforceJavaComponent, Component + u"long state", "42S02", 5, true},
        {"shortState", SforceJavaComponent, Component + u"short state", "4200", 6, true},
        {"plain", SforceJavaComponent, Component + u"java.lang.IllegalArgumentException: bad value", "HY000", 0, false},
        {"undescribed", SforceJavaComponent, Component + u"null*", "HY000", 0, false},
        {"plain", nullptr, u"java.lang.IllegalArgumentException: bad value", "HY000", 0, false},
        {"longState", nullptr, u"long state", "42S02", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        list.clear();
        raise(c.method);
        checkJavaException(env, c.component);
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(narrow(textOf(0)), narrow(c.text));
        EXPECT_EQ(stateOf(0), c.state);
        EXPECT_EQ(list.at(0)->nativeError, c.native);
        EXPECT_EQ(bool(list.at(0)->flags & BaseError::NoServerPart), c.noServerPart);
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

TEST_F(JniTest, NoPendingExceptionPostsTheDriversMessage) {
    checkJavaException(env, SforceJavaComponent);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, SforceNoJavaExceptionMessage);
    EXPECT_EQ(stateOf(0), "HY000");
    EXPECT_FALSE(list.at(0)->isWarning());
}

TEST_F(JniTest, StringProxiesCarryTextBothWays) {
    const char16_t text[] = u"a\u00e9\u03a9\U0001F600z";
    const std::uint32_t n = sizeof text / sizeof text[0] - 1;
    java_lang_String* s = java_lang_String::fromWide(env, text, n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length(env), jint(n));
    EXPECT_EQ(s->charAt(env, 2), jchar(u'\u03a9'));
    std::uint32_t length = 0;
    char16_t* copy = javaStringToWideChars(env, s, &length);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(length, n);
    EXPECT_EQ(std::u16string(copy), std::u16string(text));
    zuFree(copy);

    java_lang_String* same = java_lang_String::fromWide(env, text, n);
    java_lang_String* ascii = java_lang_String::fromNarrow(env, "plain text");
    java_lang_String* empty = java_lang_String::fromWide(env, u"", 0);
    ASSERT_NE(same, nullptr);
    ASSERT_NE(ascii, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(s->compareTo(env, same), 0);
    EXPECT_NE(s->compareTo(env, ascii), 0);
    EXPECT_NE(s->compareTo(env, nullptr), 0) << "a comparison that cannot be made is never equal";
    EXPECT_EQ(wide(env, ascii), u"plain text");
    EXPECT_EQ(wide(env, empty), u"");
    EXPECT_EQ(empty->length(env), 0);
    EXPECT_EQ(javaStringToWideChars(env, nullptr), nullptr);
    EXPECT_EQ(std::string(s->getJniClassName()), "java/lang/String");
    EXPECT_NE(s->getJClass(env), nullptr);
    for (java_lang_String* p : {s, same, ascii, empty}) {
        p->release(env);
    }
}

TEST_F(JniTest, SystemPropertyIsReadAndAnUnsetOneIsNull) {
    java_lang_String* name = java_lang_String::fromNarrow(env, "java.class.path");
    java_lang_String* unset = java_lang_String::fromNarrow(env, "zu.no.such.property");
    java_lang_String* value = java_lang_System::getProperty(env, name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(narrow(wide(env, value)), ZU_JNI_CLASS_PATH);
    EXPECT_EQ(java_lang_System::getProperty(env, unset), nullptr);
    for (java_lang_String* p : {name, unset, value}) {
        p->release(env);
    }
}

TEST_F(JniTest, ByteArrayRegionsCopyBothWaysAndRefuseOutsideTheArray) {
    const unsigned char bytes[] = {0, 1, 0x7F, 0x80, 0xFF};
    ByteArray* array = ByteArray::create(env, bytes, 5);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->length(env), 5);
    unsigned char out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(array->getRegion(env, 1, 4, out, 2), 0);
    const unsigned char expected[] = {0xAA, 0xAA, 1, 0x7F, 0x80, 0xFF, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);
    ASSERT_EQ(array->setRegion(env, 0, 2, bytes, 3), 0);
    ASSERT_EQ(array->getRegion(env, 0, 5, out, 0), 0);
    const unsigned char changed[] = {0x80, 0xFF, 0x7F, 0x80, 0xFF};
    EXPECT_EQ(std::memcmp(out, changed, 5), 0);
    EXPECT_EQ(array->getRegion(env, 3, 3, out, 0), 1);
    EXPECT_TRUE(env->ExceptionCheck()) << "the range error stays for the caller";
    EXPECT_EQ(array->setRegion(env, -1, 1, bytes, 0), 1);
    env->ExceptionClear();
    EXPECT_EQ(std::string(array->getJniClassName()), "[B");
    EXPECT_NE(array->getJClass(env), nullptr);
    array->release(env);

    CharArray* chars = CharArray::create(env, 3);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(chars->length(env), 3);
    EXPECT_EQ(std::string(chars->getJniClassName()), "[C");
    EXPECT_NE(chars->getJClass(env), nullptr);
    char16_t units[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(chars->getRegion(env, 0, 3, units, 0), 0);
    EXPECT_EQ(units[0], 0);
    chars->release(env);
    EXPECT_EQ(CharArray::create(env, -1), nullptr);
    EXPECT_TRUE(env->ExceptionCheck());
}

TEST_F(JniTest, StackTraceElementsAreReadThroughTheObjectArray) {
    raise("bare");
    jthrowable pending = env->ExceptionOccurred();
    java_lang_Exception* exception = java_lang_Exception::wrap(env, pending);
    env->DeleteLocalRef(pending);
    ASSERT_NE(exception, nullptr);
    EXPECT_FALSE(env->ExceptionCheck()) << "wrapping clears the pending exception";
    EXPECT_EQ(exception->getMessage(env), nullptr);
    ObjectArray* frames = exception->getStackTrace(env);
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->length(env), 2);
    EXPECT_EQ(frames->getJniClassName(), nullptr);
    EXPECT_EQ(frames->getJClass(env), nullptr);
    JNIObject* element = frames->getElement(env, 1);
    ASSERT_NE(element, nullptr);
    java_lang_StackTraceElement* frame = java_lang_StackTraceElement::wrap(env, element->ref);
    ASSERT_NE(frame, nullptr);
    java_lang_String* cls = frame->getClassName(env);
    java_lang_String* method = frame->getMethodName(env);
    EXPECT_EQ(wide(env, cls), u"cloudtest.Raiser");
    EXPECT_EQ(wide(env, method), u"bare");
    EXPECT_EQ(frame->getLineNumber(env), 42);
    EXPECT_EQ(frames->getElement(env, 2), nullptr);
    env->ExceptionClear();
    for (JNIObject* p : std::initializer_list<JNIObject*>{cls, method, frame, element, frames, exception}) {
        p->release(env);
    }
}

TEST_F(JniTest, MethodIdentifiersAndClassesAreLookedUpOncePerProcess) {
    java_lang_String* s = java_lang_String::fromNarrow(env, "abc");
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"String.length", [&] { EXPECT_EQ(s->length(env), 3); }},
        {"String.charAt", [&] { EXPECT_EQ(s->charAt(env, 1), jchar('b')); }},
        {"String.compareTo", [&] { EXPECT_EQ(s->compareTo(env, s), 0); }},
        {"String from UTF-16", [&] { java_lang_String::fromWide(env, u"x", 1)->release(env); }},
        {"String.getChars", [&] { zuFree(javaStringToWideChars(env, s)); }},
        {"System.getProperty", [&] { releaseProxy(env, java_lang_System::getProperty(env, s)); }},
        {"SQL exception chain",
         [&] {
             raise("chain");
             checkJavaException(env, SforceJavaComponent);
         }},
        {"throwable",
         [&] {
             raise("plain");
             checkJavaException(env, SforceJavaComponent);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        std::uint32_t first = jniLookupCount();
        c.call();
        c.call();
        EXPECT_EQ(jniLookupCount(), first) << "later calls use the caches";
    }
    s->release(env);

    // Fresh caches: the first use looks up the class and the method, later ones nothing.
    JniClassCache cls{"java/lang/Integer"};
    JniMethodCache method{"valueOf", "(I)Ljava/lang/Integer;", true};
    std::uint32_t before = jniLookupCount();
    jmethodID id = cachedJavaMethod(env, cls, method);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(jniLookupCount(), before + 2);
    EXPECT_EQ(cachedJavaMethod(env, cls, method), id);
    EXPECT_EQ(cachedJavaClass(env, cls), cls.cls.load());
    EXPECT_EQ(jniLookupCount(), before + 2);
}

TEST_F(JniTest, AMissingClassOrMethodCachesNothingAndLeavesItsErrorToReport) {
    // The engine's jar is not on this process's class path.
    java_lang_String* db = java_lang_String::fromNarrow(env, "db");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        list.clear();
        std::uint32_t before = jniLookupCount();
        EXPECT_EQ(com_pelmar_cloud_sql_JniCommunicator::create(env, db, nullptr), nullptr);
        EXPECT_EQ(jniLookupCount(), before + 1) << "a failed class lookup is tried again";
        ASSERT_TRUE(env->ExceptionCheck());
        checkJavaException(env, SforceJavaComponent);
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(
            narrow(textOf(0)).rfind(
                "[DOZO Dazev Ovoze]java.lang.NoClassDefFoundError: com/pelmar/sforcecloud/sql/JniCommunicator", 0),
            0u)
            << narrow(textOf(0));
        EXPECT_EQ(stateOf(0), "HY000");
        EXPECT_EQ(list.at(0)->nativeError, 0);
    }

    JniClassCache stringClass{"java/lang/String"};
    list.clear();
    EXPECT_EQ(lookupJavaMethod(env, stringClass, "noSuchMethod", "()V", false), nullptr);
    ASSERT_TRUE(env->ExceptionCheck());
    checkJavaException(env, nullptr);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(narrow(textOf(0)).rfind("java.lang.NoSuchMethodError: ", 0), 0u) << narrow(textOf(0));
    EXPECT_NE(stringClass.cls.load(), nullptr) << "the class itself was found";

    JniClassCache missing{"cloudtest/NoSuchClass"};
    EXPECT_EQ(cachedJavaClass(env, missing), nullptr);
    EXPECT_EQ(missing.cls.load(), nullptr);
    env->ExceptionClear();
    db->release(env);
}

// Checked JNI warns on the thread's output when more local references are alive than the
// thread planned for. An application thread stays in native code for good, so every proxy
// operation must delete the local references it takes.
class LocalRefTest : public JniTest {
protected:
    std::string run(const std::function<void()>& work) {
        ::testing::internal::CaptureStdout();
        work();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(LocalRefTest, TheWarningShowsALeak) {
    jobject leaked[64];
    std::string output = run([&] {
        for (jobject& ref : leaked) {
            ref = env->NewStringUTF("leak");
        }
        env->ExceptionCheck();
    });
    for (jobject ref : leaked) {
        env->DeleteLocalRef(ref);
    }
    EXPECT_NE(output.find("JNI local refs"), std::string::npos) << output;
}

TEST_F(LocalRefTest, ManyProxyCallsLeaveNoLocalReferences) {
    std::string output = run([&] {
        for (int i = 0; i < 200; ++i) {
            java_lang_String* s = java_lang_String::fromWide(env, u"text", 4);
            java_lang_String* n = java_lang_String::fromNarrow(env, "java.version");
            java_lang_String* v = java_lang_System::getProperty(env, n);
            s->length(env);
            s->charAt(env, 0);
            s->compareTo(env, n);
            zuFree(javaStringToWideChars(env, v));
            ByteArray* bytes = ByteArray::create(env, "abc", 3);
            char out[3];
            bytes->getRegion(env, 0, 3, out, 0);
            bytes->setRegion(env, 0, 3, out, 0);
            bytes->length(env);
            for (const char* method : {"chain", "bare", "plain", "hundred"}) {
                raise(method);
                checkJavaException(env, SforceJavaComponent);
            }
            raise("bare");
            jthrowable pending = env->ExceptionOccurred();
            java_lang_Exception* e = java_lang_Exception::wrap(env, pending);
            env->DeleteLocalRef(pending);
            ObjectArray* frames = e->getStackTrace(env);
            JNIObject* element = frames->getElement(env, 0);
            for (JNIObject* p : std::initializer_list<JNIObject*>{s, n, v, bytes, element, frames, e}) {
                p->release(env);
            }
            list.clear();
        }
        env->ExceptionCheck();
    });
    EXPECT_EQ(output.find("JNI local refs"), std::string::npos) << output;
}
