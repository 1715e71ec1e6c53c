// Block ciphers of the foundation: the abstract ZuCrypto and DES (FIPS 46) in CBC mode.
//
// The only user is ZuMemoryBuffer, which keeps secrets encrypted while they sit in memory.
// Nothing encrypted here is ever written anywhere, so the cipher only has to be correct and
// to forget its key when told to (set the zero key and the zero vector).
#pragma once

#include "zuobject.h"

#include <cstdint>

class ZuCrypto : public ZuObject {
public:
    enum class Direction : std::int32_t { Encrypt = 0, Decrypt = 1 };

    // Builds the key schedule; for Decrypt it is built in reverse round order.
    virtual void setKey(const unsigned char* key, Direction direction) = 0;
    // Sets both the initial and the running vector.
    virtual void setIV(const unsigned char* vector) = 0;
    // One chained step on a block in place. The direction picks the chaining form (XOR
    // before encrypting, or after decrypting); the block cipher itself runs with the
    // schedule of the last setKey. The chaining block is updated to the ciphertext block.
    virtual void cryptBlock(unsigned char* block, unsigned char* chain, Direction direction) = 0;
    // Used by the buffer operations instead of cryptBlock when the block size is 0.
    virtual void cryptStream(std::uint32_t count, const unsigned char* source, unsigned char* destination) = 0;

    // Whole-buffer CBC over the running vector. The size is rounded up to whole blocks, so
    // both buffers must hold the rounded size. Source and destination may be the same.
    void encryptBuffer(const void* source, void* destination, std::uint32_t size);
    void decryptBuffer(const void* source, void* destination, std::uint32_t size);

    std::uint16_t blockSize() const { return blockBytes; }

protected:
    unsigned char* initialVector = nullptr;
    unsigned char* runningVector = nullptr;
    std::uint32_t flag = 1;
    std::uint16_t blockBytes = 0;

private:
    void runBuffer(const void* source, void* destination, std::uint32_t size, Direction direction);
};

class DESwCBCEncryptor : public ZuCrypto {
public:
    DESwCBCEncryptor();
    ~DESwCBCEncryptor() override;

    void setKey(const unsigned char* key, Direction direction) override;
    void setIV(const unsigned char* vector) override;
    void cryptBlock(unsigned char* block, unsigned char* chain, Direction direction) override;
    void cryptStream(std::uint32_t count, const unsigned char* source, unsigned char* destination) override;

    // Plain DES on one 8-byte block with the current schedule (no chaining).
    void desBlock(const unsigned char* in, unsigned char* out) const;

private:
    unsigned char initialBlock[8] = {};
    unsigned char runningBlock[8] = {};
    // Per round: S-box inputs 1-4 and 5-8, six bits in each byte.
    std::uint32_t schedule[16][2] = {};
};
