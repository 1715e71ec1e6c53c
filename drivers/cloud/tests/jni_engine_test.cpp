// The communicator proxy against the stand-in engine in this process: a connect request
// built by the codec goes through execute and its acknowledgement is read back.
#include "jnivm.h"

#include "Exception.h"
#include "JniCommunicator.h"
#include "hsqlbytearrayinputstream.h"
#include "hsqlbytearrayoutputstream.h"
#include "result.h"
#include "zuobject.h"
#include "zustring.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
// A text the request owns, as the connection gives it one.
char16_t* dup(const char16_t* text) {
    std::size_t n = strLenW(text) + 1;
    auto* copy = static_cast<char16_t*>(zuMalloc(n * sizeof(char16_t)));
    std::memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}

// The reply frame's bytes, or empty when there was none.
std::vector<unsigned char> bytesOf(JNIEnv* env, ByteArray* reply) {
    std::vector<unsigned char> out;
    if (reply) {
        out.resize(std::size_t(reply->length(env)));
        EXPECT_EQ(reply->getRegion(env, 0, jint(out.size()), out.data(), 0), 0);
    }
    return out;
}

class EngineTest : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        java_lang_String* db = java_lang_String::fromNarrow(env, "jnitest");
        ASSERT_NE(db, nullptr);
        communicator = com_pelmar_cloud_sql_JniCommunicator::create(env, db, nullptr);
        db->release(env);
        ASSERT_NE(communicator, nullptr);
        ASSERT_FALSE(env->ExceptionCheck());
    }
    void TearDown() override {
        releaseProxy(env, communicator);
        JniTest::TearDown();
    }

    // A connect request as the driver writes it, with `extra` spare bytes after the frame.
    ByteArray* connectRequest(jint extra) {
        Result request(HsqlMode::Connect);
        request.argument = 6;
        request.text1 = dup(u"password=abc;");
        request.text2 = dup(u"cloudschema=SFORCE;cloudcreatedb=NotExist;clouduser=ABC;cloudadapter=Salesforce;"
                            u"cloudconnectionstring=\"userid=abc;loginhost=localhost;\";database=jnitest;");
        request.text3 = dup(u"jnitest");
        HsqlByteArrayOutputStream out;
        EXPECT_EQ(out.init(), 0);
        EXPECT_EQ(request.write(out), 0);
        ByteArray* array = ByteArray::create(env, nullptr, jint(out.count) + extra);
        EXPECT_NE(array, nullptr);
        if (array) {
            EXPECT_EQ(array->setRegion(env, 0, jint(out.count), out.data, 0), 0);
        }
        return array;
    }

    com_pelmar_cloud_sql_JniCommunicator* communicator = nullptr;
};
} // namespace

TEST_F(EngineTest, ARequestFrameComesBackAsItsReplyFrame) {
    EXPECT_EQ(std::string(communicator->getJniClassName()), "com/pelmar/sforcecloud/sql/JniCommunicator");
    EXPECT_NE(communicator->getJClass(env), nullptr);
    for (jint extra : {0, 37}) {
        SCOPED_TRACE(extra);
        ByteArray* request = connectRequest(extra);
        ASSERT_NE(request, nullptr);
        ByteArray* reply = communicator->execute(env, request);
        ASSERT_FALSE(env->ExceptionCheck());
        ASSERT_NE(reply, nullptr);
        std::vector<unsigned char> bytes = bytesOf(env, reply);
        ASSERT_GE(bytes.size(), 16u);
        std::uint32_t frameLength = std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        EXPECT_EQ(frameLength, bytes.size());
        HsqlByteArrayInputStream in;
        in.attach(bytes.data() + 4, std::uint32_t(bytes.size() - 4));
        Result ack;
        ASSERT_EQ(ack.process(in), 0);
        EXPECT_EQ(ack.mode, HsqlMode::ConnectAck) << (ack.text1 ? narrow(ack.text1) : std::string());
        EXPECT_NE(ack.sessionId1 | ack.sessionId2, 0);
        reply->release(env);
        request->release(env);
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(EngineTest, TheEnginesExceptionIsPostedWithItsStateAndTrace) {
    EXPECT_EQ(communicator->execute(env, nullptr), nullptr);
    ASSERT_TRUE(env->ExceptionCheck());
    checkJavaException(env, SforceJavaComponent);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(narrow(textOf(0)).rfind("[DOZO Dazev Ovoze]no request\\r\\ncom.pelmar.sforcecloud.sql.JniCommunicator."
                                      "execute at line ",
                                      0),
              0u)
        << narrow(textOf(0));
    EXPECT_EQ(stateOf(0), "08S01");
    EXPECT_EQ(list.at(0)->nativeError, 0);
}
