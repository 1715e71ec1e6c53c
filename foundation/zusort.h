// In-place sort of fixed-size records by a list of keys, without recursion and without
// allocating while it runs. Not stable.
#pragma once

#include "zuobject.h"

#include <cstdint>

class ZuSort : public ZuObject {
public:
    using KeyCompare = int (*)(std::uint32_t argument, const void* first, const void* second);

    enum : std::uint16_t {
        KeyDescending = 1u << 0,
        KeyLocaleText = 1u << 1, // NUL-bounded text compared in the user's collation
        KeyFunction = 1u << 2, // the key row's compare function decides
        KeyObjectCompare = 1u << 3, // the key is a ZuObject pointer; its compare decides
    };
    enum : std::uint32_t { OwnsBlocks = 1u << 0, OwnsBuffer = 1u << 1, Sorted = 1u << 2, HasKeys = 1u << 3 };

    static constexpr std::uint32_t MaxKeys = 64;
    static constexpr std::uint32_t PendingRanges = 200;

    explicit ZuSort(std::uint16_t recordSize);
    ~ZuSort() override;

    int addKey(std::uint16_t keyFlags, std::uint32_t offset, std::uint16_t length, KeyCompare function = nullptr,
               std::uint32_t argument = 0);
    void useBlock(std::uint32_t records, void* block);
    int sort();
    std::int16_t compareRecords(const void* first, const void* second) const;

    struct Key {
        std::uint16_t flags;
        std::uint32_t offset;
        std::uint16_t length;
        KeyCompare function;
        std::uint32_t argument;
    };

    std::uint32_t recordCount = 0;
    std::uint32_t readCursor = 0;
    std::uint32_t recordsTotal = 0;
    std::uint32_t keyCount = 0;
    std::uint32_t firstKey = 0;
    Key keys[MaxKeys] = {};
    std::uint16_t recordSize;
    std::uint16_t blockCount = 0;
    std::uint32_t recordsPerBlock;
    std::uint32_t flags = 0;
    void* buffer = nullptr;
    void** blocks = nullptr;

private:
    unsigned char* record(std::uint32_t i) const {
        return static_cast<unsigned char*>(blocks[i / recordsPerBlock]) + std::size_t(i % recordsPerBlock) * recordSize;
    }
    int cmp(std::uint32_t a, std::uint32_t b) const { return compareRecords(record(a), record(b)); }
    void swap(std::uint32_t a, std::uint32_t b);
    void order(std::uint32_t a, std::uint32_t b) {
        if (cmp(a, b) > 0) {
            swap(a, b);
        }
    }
    void* singleBlock = nullptr;
};
