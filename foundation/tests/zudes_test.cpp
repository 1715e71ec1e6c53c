/*
 * Checks a DES encryptor against known answers, first on single blocks and then on chained
 * buffers. Tables hold keys and data as hex text, which is turned into bytes for the cipher and
 * back into text for comparison. A direction is chosen with setKey and a chain is started with
 * setIV, and each buffer call moves the running vector on, so an independent run needs setIV
 * again.
 */
#include "zudes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Takes two digits at a time, so "3A" gives one byte of 58. A single digit left at the end is
// dropped, and std::stoi throws if a pair does not start with a hex digit.
std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes the high half of each byte first and uses capitals; the expected strings are compared as
// text, so the tables must be in capitals too.
std::string toHex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

struct EcbCase {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The key and the block: no two vectors share both.
std::string ecbName(const EcbCase& c) { return std::string("Key") + c.key + "_Plain" + c.plain; }

// googletest calls this to print a parameter; without it the struct would be shown as raw bytes,
// which here are just pointers.
void PrintTo(const EcbCase& c, std::ostream* os) { *os << ecbName(c); }

// Single-block vectors from the NBS validation sets and FIPS 81.
const EcbCase ecbCases[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"1111111111111111", "0123456789ABCDEF", "8A5AE1F81AB8F2DD"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

class DesEcb : public ::testing::TestWithParam<EcbCase> {};

TEST_P(DesEcb, KnownAnswerBothDirections) {
    const EcbCase& c = GetParam();
    auto key = fromHex(c.key);
    auto plain = fromHex(c.plain);
    unsigned char out[8];
    DESwCBCEncryptor des;
    des.setKey(key.data(), ZuCrypto::Direction::Encrypt);
    des.desBlock(plain.data(), out);
    EXPECT_EQ(toHex(out, 8), c.cipher);

    // desBlock takes no direction, so the key has to be set again before the object can decrypt.
    des.setKey(key.data(), ZuCrypto::Direction::Decrypt);
    unsigned char back[8];
    des.desBlock(out, back);
    EXPECT_EQ(toHex(back, 8), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DesEcb, ::testing::ValuesIn(ecbCases),
                         [](const auto& info) { return ecbName(info.param); });

// DES uses only the upper seven bits of each key byte. Here 0x13 becomes 0x12 and 0x34 becomes
// 0x35, and so on, yet the result must equal the first row of ecbCases.
TEST(DesParity, ParityBitsAreIgnored) {
    // 133457799BBCDFF1 with every low (parity) bit flipped names the same key.
    auto key = fromHex("123556789ABDDEF0");
    auto plain = fromHex("0123456789ABCDEF");
    unsigned char out[8];
    DESwCBCEncryptor des;
    des.setKey(key.data(), ZuCrypto::Direction::Encrypt);
    des.desBlock(plain.data(), out);
    EXPECT_EQ(toHex(out, 8), "85E813540F0AB405");
}

struct CbcCase {
    const char* name;
    const char* key;
    const char* vector;
    // A std::string because the text may contain zero bytes, at which a plain C string would end.
    // Its length must be a multiple of 8, since the test sizes its output buffers by it: here 24
    // and 16.
    std::string plain;
    const char* cipher;
};

void PrintTo(const CbcCase& c, std::ostream* os) { *os << c.name; }

const CbcCase cbcCases[] = {
    // FIPS 81 CBC example.
    {"Fips81", "0123456789ABCDEF", "1234567890ABCDEF", "Now is the time for all ",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    // The buffer form: UTF-16LE "secret" zero padded to 16 bytes, the key as its own vector.
    {"Utf16BufferKeyAsVector", "0102030405060708", "0102030405060708", std::string("s\0e\0c\0r\0e\0t\0\0\0\0\0", 16),
     "41FD199569E3D01C5F1246AE91DB936D"},
};

class DesCbc : public ::testing::TestWithParam<CbcCase> {};

// Runs both directions with separate buffers and in place. In-place decryption is the delicate
// one: each plain block needs the previous cipher block, which has by then been overwritten, so
// the cipher must keep a copy.
TEST_P(DesCbc, CopyAndInPlaceAgree) {
    const CbcCase& c = GetParam();
    auto key = fromHex(c.key);
    auto vector = fromHex(c.vector);
    std::vector<unsigned char> plain(c.plain.begin(), c.plain.end());
    auto n = static_cast<std::uint32_t>(plain.size());

    DESwCBCEncryptor des;
    des.setIV(vector.data());
    des.setKey(key.data(), ZuCrypto::Direction::Encrypt);
    std::vector<unsigned char> copied(plain.size());
    des.encryptBuffer(plain.data(), copied.data(), n);
    EXPECT_EQ(toHex(copied.data(), n), c.cipher);

    // Without this the second run would chain on from the last cipher block of the first. The key
    // stays set because the direction does not change.
    des.setIV(vector.data());
    std::vector<unsigned char> inPlace = plain;
    des.encryptBuffer(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(inPlace, copied);

    des.setIV(vector.data());
    des.setKey(key.data(), ZuCrypto::Direction::Decrypt);
    des.decryptBuffer(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(inPlace, plain);

    des.setIV(vector.data());
    std::vector<unsigned char> decrypted(plain.size());
    des.decryptBuffer(copied.data(), decrypted.data(), n);
    EXPECT_EQ(decrypted, plain);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DesCbc, ::testing::ValuesIn(cbcCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesCbcChain, RunningVectorEndsOnLastCipherBlockAndContinuesTheChain) {
    auto key = fromHex("0123456789ABCDEF");
    auto vector = fromHex("1234567890ABCDEF");
    std::string text = "Now is the time for all ";
    std::vector<unsigned char> whole(text.begin(), text.end());
    DESwCBCEncryptor des;
    des.setIV(vector.data());
    des.setKey(key.data(), ZuCrypto::Direction::Encrypt);
    // Two calls chain exactly as one call over the whole text.
    des.encryptBuffer(whole.data(), whole.data(), 8);
    // No setIV in between: the first call leaves its cipher block E5C7CDDE872BF27C as the running
    // vector, and the 16 bytes continue from there.
    des.encryptBuffer(whole.data() + 8, whole.data() + 8, 16);
    EXPECT_EQ(toHex(whole.data(), 24), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
}

TEST(DesCbcChain, PartialBlockIsRoundedUp) {
    auto key = fromHex("0123456789ABCDEF");
    auto vector = fromHex("1234567890ABCDEF");
    // Eleven characters in a 16-byte array. A length of 11 is processed as two whole blocks, so
    // the caller must own memory up to the next multiple of 8; the remaining five bytes are zero.
    unsigned char buffer[16] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't', 'h', 'e', ' '};
    DESwCBCEncryptor des;
    EXPECT_EQ(des.blockSize(), 8);
    des.setIV(vector.data());
    des.setKey(key.data(), ZuCrypto::Direction::Encrypt);
    des.encryptBuffer(buffer, buffer, 11);
    // Only the first block can match the published example, whose text also starts with "Now is
    // t"; the second block has zeros where that text goes on.
    EXPECT_EQ(toHex(buffer, 8), "E5C7CDDE872BF27C");
    des.setIV(vector.data());
    des.setKey(key.data(), ZuCrypto::Direction::Decrypt);
    des.decryptBuffer(buffer, buffer, 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 11), "Now is the ");
    // The padding must come back as zeros, which shows that the second block was decrypted in
    // full.
    for (int i = 11; i < 16; ++i) {
        EXPECT_EQ(buffer[i], 0) << i;
    }
}
} // namespace
