#include "zumembuf.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
const unsigned char keyA[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char keyB[8] = {8, 7, 6, 5, 4, 3, 2, 1};

std::u16string plainText(const ZuMemoryBuffer& b) { return std::u16string(b.data, b.length); }

struct Released {
    std::size_t size;
    bool allZero;
};
std::vector<Released>* releasedLog = nullptr;

void recordRelease(const void* block, std::size_t size) {
    if (!releasedLog) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(block);
    bool zero = true;
    for (std::size_t i = 0; i < size; ++i) {
        zero = zero && bytes[i] == 0;
    }
    releasedLog->push_back({size, zero});
}

class MemoryBufferTest : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        releasedLog = &released;
        zutest::zuSetWipeObserver(recordRelease);
    }
    void TearDown() override {
        zutest::zuSetWipeObserver(nullptr);
        zutest::zuSetProtectionFacility(nullptr);
        releasedLog = nullptr;
        CurrentListTest::TearDown();
    }
    void expectStateError(std::uint32_t which) {
        ASSERT_EQ(list.count, 1u);
        ZuError* e = list.at(0);
        EXPECT_EQ(e->messageNumber, 2809);
        EXPECT_FALSE(e->isWarning());
        EXPECT_EQ(std::u16string(e->param(0)), std::u16string(1, char16_t(u'0' + which)));
        EXPECT_EQ(std::u16string(e->sqlState), u"HY000");
    }
    std::vector<Released> released;
};

struct SizeCase {
    std::u16string text;
    std::uint32_t storedSize;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.text.size() << " units"; }

class MemoryBufferSizes : public MemoryBufferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MemoryBufferSizes, RoundTripAndStoredSize) {
    const SizeCase& c = GetParam();
    ZuMemoryBuffer secret;
    ASSERT_EQ(secret.setProtected(c.text.c_str(), ZuMemoryBuffer::NullTerminated, keyA), 0);
    EXPECT_EQ(secret.state, ZuMemoryBuffer::Protected);
    EXPECT_EQ(secret.length, c.text.size());
    EXPECT_EQ(secret.storedSize, c.storedSize);
    if (c.text.empty()) {
        EXPECT_EQ(secret.data, nullptr);
    } else {
        ASSERT_NE(secret.data, nullptr);
        EXPECT_NE(std::memcmp(secret.data, c.text.data(), c.text.size() * 2), 0);
    }

    ZuMemoryBuffer plain;
    ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0);
    EXPECT_EQ(plain.state, ZuMemoryBuffer::Plain);
    EXPECT_EQ(plainText(plain), c.text);
    ASSERT_NE(plain.data, nullptr);
    EXPECT_EQ(plain.data[plain.length], 0);
    EXPECT_EQ(list.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MemoryBufferSizes,
                         ::testing::Values(SizeCase{u"", 0}, SizeCase{u"a", 16}, SizeCase{u"1234567", 16},
                                           SizeCase{u"12345678", 16}, SizeCase{u"123456789", 32},
                                           SizeCase{u"p\U0001F600ss w\u00F6rd, l\u00E4nger als 16", 64}),
                         [](const auto& info) { return "Units" + std::to_string(info.param.text.size()); });

TEST_F(MemoryBufferTest, KnownProtectedBytes) {
    ZuMemoryBuffer secret;
    ASSERT_EQ(secret.setProtected(u"secret", ZuMemoryBuffer::NullTerminated, keyA), 0);
    const unsigned char expected[16] = {0x41, 0xfd, 0x19, 0x95, 0x69, 0xe3, 0xd0, 0x1c,
                                        0x5f, 0x12, 0x46, 0xae, 0x91, 0xdb, 0x93, 0x6d};
    ASSERT_EQ(secret.storedSize, 16u);
    EXPECT_EQ(std::memcmp(secret.data, expected, 16), 0);
}

TEST_F(MemoryBufferTest, ExplicitLengthTakesOnlyThatMuch) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"password", 4, keyA), 0);
    EXPECT_EQ(secret.length, 4u);
    ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0);
    EXPECT_EQ(plainText(plain), u"pass");
}

TEST_F(MemoryBufferTest, NullTextIsEmpty) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(nullptr, 5, keyA), 0);
    EXPECT_EQ(secret.data, nullptr);
    EXPECT_EQ(secret.length, 0u);
    ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0);
    EXPECT_EQ(plain.length, 0u);
    ASSERT_NE(plain.data, nullptr);
    EXPECT_EQ(plain.data[0], 0);
}

TEST_F(MemoryBufferTest, WrongKeyDoesNotGiveTheText) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"hunter22", ZuMemoryBuffer::NullTerminated, keyA), 0);
    ASSERT_EQ(plain.unprotectFrom(secret, keyB), 0);
    EXPECT_NE(plainText(plain), u"hunter22");
    EXPECT_EQ(plain.data[plain.length], 0);
}

TEST_F(MemoryBufferTest, CipherForgetsTheKey) {
    ZuMemoryBuffer secret;
    ASSERT_EQ(secret.setProtected(u"hunter22", ZuMemoryBuffer::NullTerminated, keyA), 0);
    // After use the cipher holds the zero key: its schedule encrypts like a fresh zero key.
    DESwCBCEncryptor zero;
    const unsigned char zeroKey[8] = {};
    zero.setKey(zeroKey, ZuCrypto::Direction::Decrypt);
    const unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char a[8], b[8];
    secret.cipher.desBlock(block, a);
    zero.desBlock(block, b);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

TEST_F(MemoryBufferTest, CopyProtectedStaysProtected) {
    ZuMemoryBuffer secret, copy, plain;
    ASSERT_EQ(secret.setProtected(u"copy me please", ZuMemoryBuffer::NullTerminated, keyA), 0);
    ASSERT_EQ(copy.copyProtected(secret), 0);
    EXPECT_EQ(copy.state, ZuMemoryBuffer::Protected);
    EXPECT_EQ(copy.length, secret.length);
    EXPECT_EQ(copy.storedSize, secret.storedSize);
    EXPECT_NE(copy.data, secret.data);
    EXPECT_EQ(std::memcmp(copy.data, secret.data, secret.storedSize), 0);
    ASSERT_EQ(plain.unprotectFrom(copy, keyA), 0);
    EXPECT_EQ(plainText(plain), u"copy me please");
    // Copying over a plain buffer wipes its text and makes it protected again.
    ASSERT_EQ(plain.copyProtected(secret), 0);
    EXPECT_EQ(plain.state, ZuMemoryBuffer::Protected);
    ASSERT_FALSE(released.empty());
    EXPECT_TRUE(released.back().allZero);
}

TEST_F(MemoryBufferTest, UnprotectIntoItself) {
    ZuMemoryBuffer secret;
    ASSERT_EQ(secret.setProtected(u"self", ZuMemoryBuffer::NullTerminated, keyA), 0);
    ASSERT_EQ(secret.unprotectFrom(secret, keyA), 0);
    EXPECT_EQ(secret.state, ZuMemoryBuffer::Plain);
    EXPECT_EQ(plainText(secret), u"self");
    ASSERT_EQ(secret.copyProtected(secret), 1);
    expectStateError(ZuMemoryBuffer::NotProtected);
}

TEST_F(MemoryBufferTest, AllocatePlain) {
    ZuMemoryBuffer buffer;
    ASSERT_EQ(buffer.allocatePlain(3), 0);
    EXPECT_EQ(buffer.state, ZuMemoryBuffer::Plain);
    EXPECT_EQ(buffer.length, 3u);
    EXPECT_EQ(buffer.data[3], 0);
    ASSERT_EQ(buffer.allocatePlain(0), 0);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.data[0], 0);
}

TEST_F(MemoryBufferTest, EveryReleaseIsWipedFirst) {
    {
        ZuMemoryBuffer secret, plain;
        ASSERT_EQ(secret.setProtected(u"123456789", ZuMemoryBuffer::NullTerminated, keyA), 0);
        ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0);
        ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0); // replaces the first plain copy
        ASSERT_EQ(secret.setProtected(u"x", ZuMemoryBuffer::NullTerminated, keyA), 0); // replaces 32 bytes
        plain.clear();
        EXPECT_EQ(plain.data, nullptr);
        EXPECT_EQ(plain.length, 0u);
    }
    // First plain copy, old protected text, cleared copy, then the destructor's release.
    ASSERT_EQ(released.size(), 4u);
    EXPECT_EQ(released[0].size, 32u);
    EXPECT_EQ(released[1].size, 32u);
    EXPECT_EQ(released[2].size, 32u);
    EXPECT_EQ(released[3].size, 16u);
    for (const Released& r : released) {
        EXPECT_TRUE(r.allZero);
    }
}

struct StateCase {
    const char* name;
    int (*call)(ZuMemoryBuffer& target, ZuMemoryBuffer& source);
    bool sourcePlain; // else: the target is plain
};

const StateCase stateCases[] = {
    {"setProtectedOnPlain", [](ZuMemoryBuffer& t, ZuMemoryBuffer&) { return t.setProtected(u"x", -3, keyA); }, false},
    {"unprotectFromPlain", [](ZuMemoryBuffer& t, ZuMemoryBuffer& s) { return t.unprotectFrom(s, keyA); }, true},
    {"copyFromPlain", [](ZuMemoryBuffer& t, ZuMemoryBuffer& s) { return t.copyProtected(s); }, true},
};

class MemoryBufferStates : public MemoryBufferTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MemoryBufferStates, PlainWhereProtectedIsNeededChangesNothing) {
    const StateCase& c = GetParam();
    ZuMemoryBuffer target, source;
    ZuMemoryBuffer& plainOne = c.sourcePlain ? source : target;
    ASSERT_EQ(plainOne.allocatePlain(2), 0);
    plainOne.data[0] = u'o';
    plainOne.data[1] = u'k';
    EXPECT_EQ(c.call(target, source), 1);
    expectStateError(ZuMemoryBuffer::NotProtected);
    EXPECT_EQ(plainText(plainOne), u"ok");
    EXPECT_EQ(plainOne.state, ZuMemoryBuffer::Plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryBufferStates, ::testing::ValuesIn(stateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryBufferTest, ProtectedSourceWithoutData) {
    ZuMemoryBuffer broken, target;
    broken.storedSize = 16;
    broken.length = 3;
    EXPECT_EQ(target.unprotectFrom(broken, keyA), 1);
    expectStateError(ZuMemoryBuffer::SourceWithoutData);
    list.clear();
    EXPECT_EQ(target.copyProtected(broken), 1);
    expectStateError(ZuMemoryBuffer::ReprotectFailed);
    broken.storedSize = 0;
    broken.length = 0;
}

struct OomCase {
    const char* name;
    int (*call)(ZuMemoryBuffer& target, ZuMemoryBuffer& source);
};

const OomCase oomCases[] = {
    {"setProtected", [](ZuMemoryBuffer& t, ZuMemoryBuffer&) { return t.setProtected(u"pw", -3, keyA); }},
    {"unprotectFrom", [](ZuMemoryBuffer& t, ZuMemoryBuffer& s) { return t.unprotectFrom(s, keyA); }},
    {"copyProtected", [](ZuMemoryBuffer& t, ZuMemoryBuffer& s) { return t.copyProtected(s); }},
    {"allocatePlain", [](ZuMemoryBuffer& t, ZuMemoryBuffer&) { return t.allocatePlain(5); }},
};

class MemoryBufferOom : public MemoryBufferTest, public ::testing::WithParamInterface<OomCase> {};

TEST_P(MemoryBufferOom, FailsEmptyWithOneOutOfMemory) {
    ZuMemoryBuffer target, source;
    ASSERT_EQ(source.setProtected(u"source", -3, keyA), 0);
    ASSERT_EQ(target.setProtected(u"old content", -3, keyA), 0);
    released.clear();
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(GetParam().call(target, source), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
    EXPECT_EQ(target.data, nullptr);
    EXPECT_EQ(target.length, 0u);
    // The old content was wiped on the way out.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(released[0].allZero);
    // The source is untouched and still readable.
    ZuMemoryBuffer check;
    ASSERT_EQ(check.unprotectFrom(source, keyA), 0);
    EXPECT_EQ(plainText(check), u"source");
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryBufferOom, ::testing::ValuesIn(oomCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryBufferTest, LengthTooLargeIsOutOfMemory) {
    ZuMemoryBuffer secret;
    EXPECT_EQ(secret.setProtected(u"x", -7, keyA), 1);
    expectSingleOutOfMemory();
    EXPECT_EQ(secret.data, nullptr);
}

// A stand-in facility: XOR with a constant, with switches that make it fail.
int facilityProtectFails = 0;
int facilityUnprotectFails = 0;
int facilityProtectCalls = 0;
int xorBuffer(void* buffer, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
        static_cast<unsigned char*>(buffer)[i] ^= 0x5A;
    }
    return 1;
}
const ZuProtectionFacility testFacility = {
    [](void* b, std::uint32_t size, std::uint32_t) {
        ++facilityProtectCalls;
        return (size % 16 == 0 && facilityProtectFails-- <= 0) ? xorBuffer(b, size) : 0;
    },
    [](void* b, std::uint32_t size, std::uint32_t) {
        return (size % 16 == 0 && facilityUnprotectFails-- <= 0) ? xorBuffer(b, size) : 0;
    },
};

class MemoryBufferFacility : public MemoryBufferTest {
protected:
    void SetUp() override {
        MemoryBufferTest::SetUp();
        facilityProtectFails = facilityUnprotectFails = facilityProtectCalls = 0;
        zutest::zuSetProtectionFacility(&testFacility);
    }
};

TEST_F(MemoryBufferFacility, RoundTripUsesTheFacility) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"facility", -3, keyA), 0);
    EXPECT_EQ(secret.data[0], char16_t(u'f' ^ 0x5A5A));
    ASSERT_EQ(plain.unprotectFrom(secret, keyA), 0);
    EXPECT_EQ(plainText(plain), u"facility");
    EXPECT_EQ(secret.data[0], char16_t(u'f' ^ 0x5A5A)); // protected again
    EXPECT_EQ(facilityProtectCalls, 2);
}

TEST_F(MemoryBufferFacility, ProtectFailure) {
    ZuMemoryBuffer secret;
    facilityProtectFails = 1;
    EXPECT_EQ(secret.setProtected(u"facility", -3, keyA), 1);
    expectStateError(ZuMemoryBuffer::FacilityFailed);
    EXPECT_EQ(secret.data, nullptr);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(released[0].allZero);
}

TEST_F(MemoryBufferFacility, UnprotectFailureLeavesSourceProtected) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"facility", -3, keyA), 0);
    facilityUnprotectFails = 1;
    EXPECT_EQ(plain.unprotectFrom(secret, keyA), 1);
    expectStateError(ZuMemoryBuffer::FacilityFailed);
    EXPECT_EQ(plain.data, nullptr);
    EXPECT_EQ(secret.data[0], char16_t(u'f' ^ 0x5A5A));
}

TEST_F(MemoryBufferFacility, ReprotectFailureWipesTheExposedSource) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"facility", -3, keyA), 0);
    facilityProtectFails = 1;
    EXPECT_EQ(plain.unprotectFrom(secret, keyA), 1);
    expectStateError(ZuMemoryBuffer::ReprotectFailed);
    EXPECT_EQ(plain.data, nullptr);
    EXPECT_EQ(secret.data, nullptr);
    EXPECT_EQ(secret.state, ZuMemoryBuffer::Protected);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_TRUE(released[0].allZero);
    EXPECT_TRUE(released[1].allZero);
}

TEST_F(MemoryBufferFacility, OutOfMemoryAfterUnprotectReprotects) {
    ZuMemoryBuffer secret, plain;
    ASSERT_EQ(secret.setProtected(u"facility", -3, keyA), 0);
    zutest::zuFailAllocationAfter(0);
    EXPECT_EQ(plain.unprotectFrom(secret, keyA), 1);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
    EXPECT_EQ(secret.data[0], char16_t(u'f' ^ 0x5A5A));
}
} // namespace
