// The request and reply buffers: byte order, growth, text conversion, reads past the end, and
// the assembly of server-mode replies from the socket.
#include "fixture.h"
#include "hsqlbytearrayinputstream.h"
#include "hsqlbytearrayoutputstream.h"
#include "zusock.h"

#include <cstring>
#include <deque>
#include <functional>

namespace {

Bytes written(const HsqlByteArrayOutputStream& out) { return Bytes(out.data, out.data + out.count); }

class OutputStreamTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        ASSERT_EQ(out.init(), 0);
    }
    HsqlByteArrayOutputStream out;
};

TEST_F(OutputStreamTest, WritesBigEndianWordsAndUtf8) {
    struct Case {
        const char* what;
        std::function<int(HsqlByteArrayOutputStream&)> write;
        const char* bytes;
    } cases[] = {
        {"byte", [](auto& o) { return o.writeByte(0xAB); }, "AB"},
        {"short", [](auto& o) { return o.writeShort(0x1234); }, "1234"},
        {"int -3", [](auto& o) { return o.writeInt(static_cast<std::uint32_t>(-3)); }, "FFFFFFFD"},
        {"long", [](auto& o) { return o.writeLong(0x0102030405060708ull); }, "0102030405060708"},
        {"long halves", [](auto& o) { return o.writeLong(0x05060708u, 0x01020304u); }, "0102030405060708"},
        {"double 1.5", [](auto& o) { return o.writeDouble(1.5); }, "3FF8000000000000"},
        {"bytes at an offset", [](auto& o) { return o.write("xyz", 1, 2); }, "797A"},
        // One, two, three and four UTF-8 bytes; -3 counts to the terminator.
        {"text", [](auto& o) { return o.writeUtf8(u"a\u00e9\u20ac\U0001F600", -3); }, "61 C3A9 E282AC F09F9880"},
        {"counted text", [](auto& o) { return o.writeUtf8(u"abc", 2); }, "6162"},
        {"empty text", [](auto& o) { return o.writeUtf8(u"", -3); }, ""},
    };
    for (const Case& c : cases) {
        out.reset();
        EXPECT_EQ(c.write(out), 0) << c.what;
        EXPECT_EQ(hexOf(written(out)), hexOf(hexBytes(c.bytes))) << c.what;
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(OutputStreamTest, GrowsByDoublingAndKeepsWhatWasWritten) {
    HsqlByteArrayOutputStream small;
    ASSERT_EQ(small.init(10), 0);
    EXPECT_EQ(small.capacity, 128u);
    for (std::uint32_t i = 0; i < 75; ++i) {
        ASSERT_EQ(small.writeInt(i), 0);
    }
    EXPECT_EQ(small.count, 300u);
    EXPECT_EQ(small.capacity, 512u);
    EXPECT_EQ(small.data[296 + 3], 74);
    EXPECT_EQ(small.data[3], 0);
    // A text reserves three bytes a unit before it converts, so it never runs out of room.
    std::u16string text(1000, u'\u20ac');
    ASSERT_EQ(small.writeUtf8(text.c_str(), static_cast<std::ptrdiff_t>(text.size())), 0);
    EXPECT_EQ(small.count, 3300u);
    EXPECT_EQ(small.capacity, 4096u);
}

TEST_F(OutputStreamTest, GrowthFailureKeepsTheBufferAndReportsOutOfMemory) {
    std::uint32_t capacity = out.capacity;
    ASSERT_EQ(out.write(std::string(capacity, 'x').data(), 0, capacity), 0);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(out.writeInt(7), 1);
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(out.count, capacity);
    EXPECT_EQ(out.capacity, capacity);
    EXPECT_EQ(out.data[capacity - 1], 'x');
    EXPECT_EQ(list.oomPending, 1);
}

TEST_F(OutputStreamTest, ARequestBeyondTheLengthWordFailsAsOutOfMemory) {
    // Doubling past 2^31 would wrap the frame's signed length: refused before allocating.
    zutest::zuFailAllocationAfter(-1);
    EXPECT_EQ(out.ensureRoom(0x80000000u), 1);
    EXPECT_EQ(zutest::zuAllocationsSeen(), 0);
    EXPECT_EQ(list.oomPending, 1);
    EXPECT_EQ(out.capacity, HsqlByteArrayOutputStream::InitialCapacity);
}

TEST_F(OutputStreamTest, AnUnpairedSurrogateFailsTheConversion) {
    const char16_t text[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(out.writeUtf8(text, -3), 1);
    EXPECT_EQ(textOf(), u"General error UTF16 to UTF8 failed; 4");
    EXPECT_EQ(stateOf(), "HY000");
    EXPECT_EQ(out.count, 0u);
}

class InputStreamTest : public ListTest {
protected:
    void attach(const char* hex) {
        bytes = hexBytes(hex);
        copy = std::make_unique<ExactCopy>(bytes, bytes.size());
        in.attach(copy->block.get(), copy->size);
    }
    void expectEof(const char* what) {
        EXPECT_EQ(textOf(), u"General error EOF") << what;
        EXPECT_EQ(stateOf(), "HY000") << what;
        EXPECT_FALSE(record()->isWarning()) << what;
        EXPECT_EQ(in.position, in.count) << what;
    }
    Bytes bytes;
    std::unique_ptr<ExactCopy> copy;
    HsqlByteArrayInputStream in;
};

TEST_F(InputStreamTest, ReadsWordsMostSignificantByteFirst) {
    attach("AB 00 02 FFFE 0102030405060708 FFFFFFFD 0A0B0C");
    std::uint8_t byte;
    std::uint32_t flag, word;
    std::uint16_t half;
    std::uint64_t wide;
    unsigned char three[3];
    ASSERT_EQ(in.readByte(&byte), 0);
    EXPECT_EQ(byte, 0xAB);
    ASSERT_EQ(in.readBoolean(&flag), 0);
    EXPECT_EQ(flag, 0u);
    ASSERT_EQ(in.readBoolean(&flag), 0);
    EXPECT_EQ(flag, 1u);
    ASSERT_EQ(in.readShort(&half), 0);
    EXPECT_EQ(half, 0xFFFE);
    ASSERT_EQ(in.readLong(&wide), 0);
    EXPECT_EQ(wide, 0x0102030405060708ull);
    ASSERT_EQ(in.readInt(&word), 0);
    EXPECT_EQ(static_cast<std::int32_t>(word), -3);
    ASSERT_EQ(in.readFully(three, 3), 0);
    EXPECT_EQ(three[2], 0x0C);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(InputStreamTest, EveryFixedReadPastTheEndFailsWholeWithEof) {
    struct Case {
        const char* what;
        const char* bytes;
        std::function<int(HsqlByteArrayInputStream&)> read;
    } cases[] = {
        {"byte", "",
         [](auto& s) {
             std::uint8_t v;
             return s.readByte(&v);
         }},
        {"boolean", "",
         [](auto& s) {
             std::uint32_t v;
             return s.readBoolean(&v);
         }},
        {"short", "01",
         [](auto& s) {
             std::uint16_t v;
             return s.readShort(&v);
         }},
        {"int", "010203",
         [](auto& s) {
             std::uint32_t v;
             return s.readInt(&v);
         }},
        {"long", "01020304050607",
         [](auto& s) {
             std::uint64_t v;
             return s.readLong(&v);
         }},
        {"fully", "0102",
         [](auto& s) {
             unsigned char v[3];
             return s.readFully(v, 3);
         }},
    };
    for (const Case& c : cases) {
        list.clear();
        attach(c.bytes);
        EXPECT_EQ(c.read(in), 1) << c.what;
        expectEof(c.what);
    }
    // Nothing is left to skip after a failed read.
    EXPECT_EQ(in.skipBytes(10), 0u);
}

TEST_F(InputStreamTest, SkipsNoMoreThanIsLeft) {
    attach("0102030405");
    EXPECT_EQ(in.skipBytes(2), 2u);
    EXPECT_EQ(in.skipBytes(10), 3u);
    EXPECT_EQ(in.position, 5u);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(InputStreamTest, StringsConvertToTerminatedUtf16Blocks) {
    attach("00000000 00000006 61C3A9E282AC");
    char16_t* text = nullptr;
    std::uint32_t units = 99;
    ASSERT_EQ(in.readUtf8String(&text, &units), 0);
    EXPECT_EQ(units, 0u);
    EXPECT_EQ(std::u16string(text), u"");
    zuFree(text);
    ASSERT_EQ(in.readUtf8String(&text, &units), 0);
    EXPECT_EQ(units, 3u);
    EXPECT_EQ(std::u16string(text), u"a\u00e9\u20ac");
    zuFree(text);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(InputStreamTest, AStringLongerThanTheReplyFailsWithoutAllocating) {
    // What posting the end-of-data record alone costs.
    attach("000000");
    std::uint32_t word;
    zutest::zuFailAllocationAfter(-1);
    EXPECT_EQ(in.readInt(&word), 1);
    long posting = zutest::zuAllocationsSeen();
    list.clear();
    attach("00000010 616263");
    char16_t* text = nullptr;
    zutest::zuFailAllocationAfter(-1);
    EXPECT_EQ(in.readUtf8String(&text, nullptr), 1);
    EXPECT_LE(zutest::zuAllocationsSeen(), posting);
    EXPECT_EQ(text, nullptr);
    expectEof("string");
}

TEST_F(InputStreamTest, AStringCutToTheCallersBufferWarnsAndIsConsumedWhole) {
    attach("00000006 616263646566 00000001 7A");
    char16_t buffer[4] = {};
    std::uint32_t units = 0;
    ASSERT_EQ(in.readUtf8String(buffer, 4, &units), 0);
    EXPECT_EQ(units, 4u);
    EXPECT_EQ(std::u16string(buffer, 4), u"abcd");
    EXPECT_TRUE(record()->isWarning());
    EXPECT_EQ(stateOf(), "01004");
    char16_t* next = nullptr;
    ASSERT_EQ(in.readUtf8String(&next, &units), 0);
    EXPECT_EQ(std::u16string(next), u"z");
    zuFree(next);
}

TEST_F(InputStreamTest, TextThatIsNotUtf8FailsTheConversion) {
    attach("00000002 61FF");
    char16_t* text = nullptr;
    EXPECT_EQ(in.readUtf8String(&text, nullptr), 1);
    zuFree(text);
    EXPECT_EQ(textOf(), u"General error UTF8 to UTF16 failed; 4");
}

// A transport that hands out a reply in pieces of chosen sizes, then answers as a closed
// peer does (success with nothing), or with the codes it is given.
class ScriptedReader : public HsqlReplyReader {
public:
    int receive(void* buffer, std::size_t maximum, std::size_t* received) override {
        ++calls;
        *received = 0;
        if (calls > 100) {
            return ZuSock::Failure; // a loop that never ends would stop here
        }
        if (!codes.empty()) {
            auto [code, post] = codes.front();
            codes.pop_front();
            if (post) {
                postMessageError(2810)->setSqlState(ZuSqlStateIndex::S08S01);
            }
            if (code != ZuSock::Success) {
                return code;
            }
        }
        std::size_t n = std::min({maximum, data.size() - sent, pieces.empty() ? data.size() : pieces.front()});
        if (!pieces.empty()) {
            pieces.pop_front();
        }
        std::memcpy(buffer, data.data() + sent, n);
        sent += n;
        *received = n;
        largestAsk = std::max(largestAsk, maximum);
        return ZuSock::Success;
    }
    bool closing() const override { return isClosing; }

    Bytes data;
    std::size_t sent = 0;
    std::deque<std::size_t> pieces;
    std::deque<std::pair<int, bool>> codes;
    int calls = 0;
    std::size_t largestAsk = 0;
    bool isClosing = false;
};

Bytes replyOfLength(std::uint32_t length) {
    Bytes b(length);
    b[0] = static_cast<unsigned char>(length >> 24);
    b[1] = static_cast<unsigned char>(length >> 16);
    b[2] = static_cast<unsigned char>(length >> 8);
    b[3] = static_cast<unsigned char>(length);
    for (std::uint32_t i = 4; i < length; ++i) {
        b[i] = static_cast<unsigned char>(i);
    }
    return b;
}

class SocketFillTest : public ListTest {
protected:
    HsqlByteArrayInputStream in;
    ScriptedReader reader;
};

TEST_F(SocketFillTest, AReplyInSmallPiecesIsAssembledWhole) {
    ASSERT_EQ(in.init(), 0);
    reader.data = replyOfLength(40);
    reader.pieces = {1, 2, 3, 5, 7, 11};
    ASSERT_EQ(in.fillFromSocket(reader), 0);
    EXPECT_EQ(in.count, 40u);
    EXPECT_EQ(in.position, 4u);
    EXPECT_EQ(Bytes(in.data, in.data + in.count), reader.data);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(SocketFillTest, AReplyLargerThanTheBufferGrowsItToExactlyItsLength) {
    ASSERT_EQ(in.init(10), 0);
    EXPECT_EQ(in.capacity, 128u);
    reader.data = replyOfLength(1000);
    reader.pieces = {2, 100};
    ASSERT_EQ(in.fillFromSocket(reader), 0);
    EXPECT_EQ(in.capacity, 1000u);
    EXPECT_EQ(in.count, 1000u);
    EXPECT_EQ(Bytes(in.data, in.data + in.count), reader.data);
    // Once the length is known, no receive asks for more than the rest of the reply.
    EXPECT_LE(reader.largestAsk, 1000u - 102u);
}

TEST_F(SocketFillTest, ALengthWordIsNotAllocatedBeforeItsBytesArrive) {
    ASSERT_EQ(in.init(), 0);
    // Nearly a gigabyte announced, a few bytes sent, then the peer stops.
    reader.data = replyOfLength(64);
    reader.data[0] = 0x3F;
    reader.data[1] = 0xFF;
    reader.data[2] = 0xFF;
    reader.data[3] = 0x00;
    reader.codes = {{ZuSock::Success, false}, {ZuSock::TimedOut, false}};
    EXPECT_EQ(in.fillFromSocket(reader), 1);
    EXPECT_LE(in.capacity, HsqlByteArrayInputStream::InitialCapacity);
    EXPECT_EQ(stateOf(), "HYT00");
}

TEST_F(SocketFillTest, ALengthWordNoFrameCanHaveIsRefused) {
    struct Case {
        const char* lengthWord;
        std::uint32_t cap;
        const char* text;
    } cases[] = {
        {"00000000", HsqlByteArrayInputStream::DefaultMaxReplyLength, "0"},
        {"0000000F", HsqlByteArrayInputStream::DefaultMaxReplyLength, "15"},
        {"FFFFFFFF", HsqlByteArrayInputStream::DefaultMaxReplyLength, "-1"},
        {"7FFFFFFF", HsqlByteArrayInputStream::DefaultMaxReplyLength, "2147483647"},
        {"000003E9", 1000, "1001"},
    };
    for (const Case& c : cases) {
        list.clear();
        ScriptedReader one;
        one.data = hexBytes(std::string(c.lengthWord) + " 00000003 00000000 00000000");
        HsqlByteArrayInputStream stream;
        stream.maxReplyLength = c.cap;
        EXPECT_EQ(stream.fillFromSocket(one), 1) << c.lengthWord;
        // Nothing was allocated for the announced length.
        EXPECT_EQ(stream.capacity, HsqlByteArrayInputStream::InitialCapacity) << c.lengthWord;
        EXPECT_EQ(textOf(), u"Communication link failure invalid reply length: " + u16(c.text)) << c.lengthWord;
        EXPECT_EQ(stateOf(), "08S01") << c.lengthWord;
    }
}

TEST_F(SocketFillTest, APeerThatClosesIsALostConnection) {
    for (std::size_t before : {0u, 2u, 20u}) {
        list.clear();
        ScriptedReader closing;
        closing.data = replyOfLength(40);
        closing.data.resize(before);
        HsqlByteArrayInputStream stream;
        EXPECT_EQ(stream.fillFromSocket(closing), 1) << before;
        EXPECT_EQ(closing.calls, before ? 2 : 1) << before;
        EXPECT_EQ(textOf(), u"Communication link failure connection lost") << before;
        EXPECT_EQ(stateOf(), "08S01") << before;
    }
}

TEST_F(SocketFillTest, ATimeOutReplacesOnlyWhatTheTransportPosted) {
    // An older warning on the list stays; the transport's own record gives way to HYT00.
    postMessageWarning(2735)->setSqlState(ZuSqlStateIndex::S01004);
    reader.codes = {{ZuSock::TimedOut, true}};
    EXPECT_EQ(in.fillFromSocket(reader), 1);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(stateOf(0), "01004");
    EXPECT_EQ(stateOf(1), "HYT00");
    EXPECT_EQ(textOf(1), u"Timeout expired");

    list.clear();
    ScriptedReader quiet;
    quiet.codes = {{ZuSock::TimedOut, false}};
    EXPECT_EQ(in.fillFromSocket(quiet), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(), "HYT00");

    // While the connection goes down a time-out is expected and adds nothing.
    list.clear();
    ScriptedReader down;
    down.isClosing = true;
    down.codes = {{ZuSock::TimedOut, false}};
    EXPECT_EQ(in.fillFromSocket(down), 1);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(SocketFillTest, ATransportFailureKeepsItsOwnRecordOrGetsOne) {
    reader.codes = {{ZuSock::ConnectionLost, true}};
    EXPECT_EQ(in.fillFromSocket(reader), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(record()->messageNumber, 2810);

    list.clear();
    ScriptedReader silent;
    silent.codes = {{ZuSock::ConnectionLost, false}};
    EXPECT_EQ(in.fillFromSocket(silent), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(stateOf(), "08S01");
}

} // namespace
