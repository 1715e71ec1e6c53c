// Growable pointer arrays. None of them locks: each is used under the lock of its owner.
// Indexes passed in are trusted (callers pass valid positions).
#pragma once

#include "zuobject.h"

#include <cstddef>
#include <cstdint>

class ZuArray : public ZuObject {
public:
    enum : std::uint32_t {
        OwnsElements = 1u << 0, // delete the elements when the array is destroyed
        DeleteWholeCapacity = 1u << 1, // deleteAll walks every slot of the capacity
        OwnsBlock = 1u << 2, // the block of slots is ours to free
    };

    ZuArray() = default;
    ~ZuArray() override;

    int allocate(std::uint32_t n);
    int grow(std::uint32_t extra, bool keepContents);
    int resize(std::uint32_t n);
    int insertAt(ZuObject* element, std::uint32_t index);
    int append(ZuObject* element) { return insertAt(element, count); }
    ZuObject* detachAt(std::uint32_t index);
    void removeAt(std::uint32_t index);
    void deleteAll();

    ZuObject* at(std::uint32_t index) const { return static_cast<ZuObject*>(data[index]); }
    void setAt(std::uint32_t index, ZuObject* element) { data[index] = element; }
    std::uint32_t size() const { return count; }

    void** data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    std::uint32_t growBy = 16;
    std::uint32_t flags = 0;

protected:
    int insertSlotAt(void* slot, std::uint32_t index);
    void releaseBlock();
};

// Slots hold raw memory blocks; with OwnsElements they are released with free.
class ZuArrayPVoid : public ZuArray {
public:
    ~ZuArrayPVoid() override;
    int insertBlockAt(void* block, std::uint32_t index) { return insertSlotAt(block, index); }
    int appendBlock(void* block) { return insertSlotAt(block, count); }
    void* blockAt(std::uint32_t index) const { return data[index]; }
    void freeAll();
};

// Slots hold unsigned size values instead of pointers; never owning.
class ZuArrayZUSIZE_T : public ZuArray {
public:
    ~ZuArrayZUSIZE_T() override;
    int insertValueAt(std::size_t value, std::uint32_t index) {
        return insertSlotAt(reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)), index);
    }
    int appendValue(std::size_t value) { return insertValueAt(value, count); }
    std::size_t valueAt(std::uint32_t index) const { return reinterpret_cast<std::uintptr_t>(data[index]); }
};

// Slots hold signed size values; never owning.
class ZuArrayZUSSIZE_T : public ZuArray {
public:
    ~ZuArrayZUSSIZE_T() override;
    int insertValueAt(std::ptrdiff_t value, std::uint32_t index) {
        return insertSlotAt(reinterpret_cast<void*>(static_cast<std::intptr_t>(value)), index);
    }
    int appendValue(std::ptrdiff_t value) { return insertValueAt(value, count); }
    std::ptrdiff_t valueAt(std::uint32_t index) const { return reinterpret_cast<std::intptr_t>(data[index]); }
};

// An array kept in the order of its elements' compare. Equal elements keep their insertion
// order. While sortFlags bit 0 or 1 is set, add appends without ordering, so an owner can
// collect first and sort later.
class ZuSortedArray : public ZuArray {
public:
    enum : std::uint32_t { AppendOnly = 1u << 0, AppendOnlyToo = 1u << 1 };

    ZuSortedArray() = default;
    ~ZuSortedArray() override;

    int add(ZuObject* element);
    int sort();
    void removeDuplicates();

    std::uint32_t sortFlags = 0;
};
