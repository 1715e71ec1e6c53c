#include "zudes.h"

#include <array>

ZU_IDENT("zudes.cpp", "1.1", "2026-12-27");

namespace {
// Bit positions count from 1 at the most significant bit, as the standard's tables do.
constexpr unsigned char initialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr unsigned char finalPermutation[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                                38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                                36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                                34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr unsigned char roundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                                2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr unsigned char permutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr unsigned char permutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                               26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                               51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr unsigned char leftShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char sBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                             {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                             {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                             {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                            {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                             {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                             {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                             {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                            {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                             {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                             {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                             {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                            {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                             {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                             {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                             {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                            {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                             {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                             {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                             {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                            {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                             {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                             {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                             {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                            {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                             {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                             {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                             {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                            {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                             {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                             {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                             {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

constexpr std::uint64_t permute(std::uint64_t in, int inBits, const unsigned char* table, int outBits) {
    std::uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    }
    return out;
}

// S-box lookups with the P permutation folded in: one table read per S-box and round.
constexpr std::array<std::array<std::uint32_t, 64>, 8> makeSpBoxes() {
    std::array<std::array<std::uint32_t, 64>, 8> boxes{};
    for (int box = 0; box < 8; ++box) {
        for (int input = 0; input < 64; ++input) {
            int row = ((input >> 4) & 2) | (input & 1);
            int column = (input >> 1) & 0xF;
            std::uint64_t value = std::uint64_t(sBoxes[box][row][column]) << (28 - 4 * box);
            boxes[box][input] = static_cast<std::uint32_t>(permute(value, 32, roundPermutation, 32));
        }
    }
    return boxes;
}
constexpr auto spBoxes = makeSpBoxes();

inline std::uint32_t rotateLeft(std::uint32_t v, unsigned n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

inline std::uint64_t loadBlock(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline void storeBlock(std::uint64_t v, unsigned char* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

inline void xorBlock(unsigned char* target, const unsigned char* other, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        target[i] ^= other[i];
    }
}
} // namespace

void ZuCrypto::encryptBuffer(const void* source, void* destination, std::uint32_t size) {
    runBuffer(source, destination, size, Direction::Encrypt);
}

void ZuCrypto::decryptBuffer(const void* source, void* destination, std::uint32_t size) {
    runBuffer(source, destination, size, Direction::Decrypt);
}

void ZuCrypto::runBuffer(const void* source, void* destination, std::uint32_t size, Direction direction) {
    auto* out = static_cast<unsigned char*>(destination);
    const auto* in = static_cast<const unsigned char*>(source);
    if (blockBytes == 0) {
        cryptStream(size, in, out);
        return;
    }
    std::uint64_t rounded = (std::uint64_t(size) + blockBytes - 1) / blockBytes * blockBytes;
    if (out != in) {
        copyBytes(out, in, static_cast<std::size_t>(rounded));
    }
    for (std::uint64_t offset = 0; offset < rounded; offset += blockBytes) {
        cryptBlock(out + offset, runningVector, direction);
    }
}

DESwCBCEncryptor::DESwCBCEncryptor() {
    initialVector = initialBlock;
    runningVector = runningBlock;
    blockBytes = 8;
}

DESwCBCEncryptor::~DESwCBCEncryptor() {
    zeroBytes(schedule, sizeof schedule);
    zeroBytes(initialBlock, sizeof initialBlock);
    zeroBytes(runningBlock, sizeof runningBlock);
}

void DESwCBCEncryptor::setKey(const unsigned char* key, Direction direction) {
    std::uint64_t permuted = permute(loadBlock(key), 64, permutedChoice1, 56);
    std::uint32_t c = static_cast<std::uint32_t>(permuted >> 28) & 0x0FFFFFFFu;
    std::uint32_t d = static_cast<std::uint32_t>(permuted) & 0x0FFFFFFFu;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < leftShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
        }
        std::uint64_t subkey = permute((std::uint64_t(c) << 28) | d, 56, permutedChoice2, 48);
        std::uint32_t words[2] = {0, 0};
        for (int box = 0; box < 8; ++box) {
            std::uint32_t six = static_cast<std::uint32_t>(subkey >> (42 - 6 * box)) & 0x3F;
            words[box / 4] |= six << (24 - 8 * (box % 4));
        }
        int slot = direction == Direction::Encrypt ? round : 15 - round;
        schedule[slot][0] = words[0];
        schedule[slot][1] = words[1];
    }
    zeroBytes(&permuted, sizeof permuted);
}

void DESwCBCEncryptor::setIV(const unsigned char* vector) {
    copyBytes(initialBlock, vector, 8);
    copyBytes(runningBlock, vector, 8);
}

void DESwCBCEncryptor::desBlock(const unsigned char* in, unsigned char* out) const {
    std::uint64_t block = permute(loadBlock(in), 64, initialPermutation, 64);
    std::uint32_t left = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(block);
    for (int round = 0; round < 16; ++round) {
        std::uint32_t f = 0;
        for (int box = 0; box < 8; ++box) {
            // The expansion E gives S-box j the bits 4j to 4j+5 of R, wrapping around; a
            // rotation puts them at the top of the word.
            std::uint32_t expanded = (rotateLeft(right, unsigned(4 * box - 1)) >> 26) & 0x3F;
            std::uint32_t key = (schedule[round][box / 4] >> (24 - 8 * (box % 4))) & 0x3F;
            f |= spBoxes[box][expanded ^ key];
        }
        std::uint32_t next = left ^ f;
        left = right;
        right = next;
    }
    std::uint64_t preOutput = (std::uint64_t(right) << 32) | left;
    storeBlock(permute(preOutput, 64, finalPermutation, 64), out);
}

void DESwCBCEncryptor::cryptBlock(unsigned char* block, unsigned char* chain, Direction direction) {
    if (direction == Direction::Encrypt) {
        xorBlock(block, chain, 8);
        desBlock(block, block);
        copyBytes(chain, block, 8);
    } else {
        unsigned char cipherText[8];
        copyBytes(cipherText, block, 8);
        desBlock(block, block);
        xorBlock(block, chain, 8);
        copyBytes(chain, cipherText, 8);
    }
}

void DESwCBCEncryptor::cryptStream(std::uint32_t, const unsigned char*, unsigned char*) {
    // DES is a block cipher: the buffer operations never reach the stream form.
}
