/*
 * Keeps a block of pointer-sized slots and tracks ownership of the block apart from ownership of
 * what the slots point to, with a separate flag for each. Single insertions go through
 * insertSlotAt, which enlarges a full block before shifting the tail, and removals go through
 * detachAt, which closes the gap. The derived arrays reuse that storage for raw blocks or plain
 * integers, and their destructors clear the element flag before the base destructor reads it. The
 * sorted array finds a position by binary search, then inserts the same way.
 */
#include "zuarray.h"

#include "zusort.h"

#include <cstring>

ZU_IDENT("zuarray.cpp", "1.1", "2026-12-27");

ZuArray::~ZuArray() {
    if (flags & OwnsElements) {
        deleteAll();
    }
    releaseBlock();
}

void ZuArray::releaseBlock() {
    if ((flags & OwnsBlock) && data) {
        zuFree(data);
    }
    data = nullptr;
}

// Old pointers are not carried over and count is left alone. The old block goes only after the new
// one exists, so a failure leaves the array as it was.
int ZuArray::allocate(std::uint32_t n) {
    auto* block = static_cast<void**>(zuCalloc(n ? n : 1, sizeof(void*)));
    if (!block) {
        return 1;
    }
    releaseBlock();
    data = block;
    capacity = n;
    flags |= OwnsBlock;
    return 0;
}

int ZuArray::grow(std::uint32_t extra, bool keepContents) {
    // An extra of 0 doubles the capacity, so 16 becomes 32 and 0 becomes 1. The sum is taken in 64
    // bits so that passing UINT32_MAX is detected instead of wrapping to a small capacity.
    std::uint64_t wanted = extra ? std::uint64_t(capacity) + extra : (capacity ? std::uint64_t(capacity) * 2 : 1);
    if (wanted > UINT32_MAX) {
        allocationFailed();
        return 1;
    }
    auto newCapacity = static_cast<std::uint32_t>(wanted);
    void** block;
    if (keepContents && (flags & OwnsBlock) && data) {
        // realloc keeps the slots and can often extend in place, which matters for arrays
        // that grow by a fixed step to many thousand entries.
        block = static_cast<void**>(zuRealloc(data, std::size_t(newCapacity) * sizeof(void*)));
        if (!block) {
            return 1;
        }
        // realloc leaves the added tail undefined, but deleteAll may walk the whole capacity and
        // needs null there.
        std::memset(block + capacity, 0, std::size_t(newCapacity - capacity) * sizeof(void*));
    } else {
        block = static_cast<void**>(zuCalloc(newCapacity, sizeof(void*)));
        if (!block) {
            return 1;
        }
        if (keepContents && data && capacity) {
            std::memcpy(block, data, std::size_t(capacity) * sizeof(void*));
        }
        // A borrowed block is not freed here; its owner keeps it and the array goes on with its
        // own copy.
        releaseBlock();
    }
    data = block;
    capacity = newCapacity;
    flags |= OwnsBlock;
    return 0;
}

// Sets count as well as capacity to n. Slots cut off by a smaller n are dropped without deleting
// their elements.
int ZuArray::resize(std::uint32_t n) {
    if (n == 0) {
        releaseBlock();
        capacity = count = 0;
        return 0;
    }
    void** block;
    if ((flags & OwnsBlock) && data) {
        block = static_cast<void**>(zuRealloc(data, std::size_t(n) * sizeof(void*)));
    } else {
        block = static_cast<void**>(zuMalloc(std::size_t(n) * sizeof(void*)));
        if (block && data) {
            std::memcpy(block, data, std::size_t(n < count ? n : count) * sizeof(void*));
        }
    }
    if (!block) {
        return 1;
    }
    data = block;
    flags |= OwnsBlock;
    capacity = count = n;
    return 0;
}

int ZuArray::insertSlotAt(void* slot, std::uint32_t index) {
    if (count == capacity && grow(growBy, true)) {
        return 1;
    }
    if (index < count) {
        std::memmove(data + index + 1, data + index, std::size_t(count - index) * sizeof(void*));
    }
    data[index] = slot;
    ++count;
    return 0;
}

int ZuArray::insertAt(ZuObject* element, std::uint32_t index) { return insertSlotAt(element, index); }

ZuObject* ZuArray::detachAt(std::uint32_t index) {
    auto* element = static_cast<ZuObject*>(data[index]);
    --count;
    if (index < count) {
        std::memmove(data + index, data + index + 1, std::size_t(count - index) * sizeof(void*));
    }
    // The slot still holds a stale or duplicate pointer, which a deleteAll over the whole capacity
    // would delete again.
    data[count] = nullptr;
    return element;
}

void ZuArray::removeAt(std::uint32_t index) { delete detachAt(index); }

void ZuArray::deleteAll() {
    std::uint32_t n = (flags & DeleteWholeCapacity) ? capacity : count;
    for (std::uint32_t i = 0; data && i < n; ++i) {
        delete static_cast<ZuObject*>(data[i]);
        data[i] = nullptr;
    }
    count = 0;
}

ZuArrayPVoid::~ZuArrayPVoid() {
    if (flags & OwnsElements) {
        freeAll();
        // The base destructor runs next; with the flag cleared it skips deleteAll and only
        // releases the slot block.
        flags &= ~OwnsElements;
    }
}

void ZuArrayPVoid::freeAll() {
    std::uint32_t n = (flags & DeleteWholeCapacity) ? capacity : count;
    for (std::uint32_t i = 0; data && i < n; ++i) {
        zuFree(data[i]);
        data[i] = nullptr;
    }
    count = 0;
}

// Size slots are values, not objects: the base destructor must never delete them.
ZuArrayZUSIZE_T::~ZuArrayZUSIZE_T() { flags &= ~OwnsElements; }
ZuArrayZUSSIZE_T::~ZuArrayZUSSIZE_T() { flags &= ~OwnsElements; }

ZuSortedArray::~ZuSortedArray() = default;

int ZuSortedArray::add(ZuObject* element) {
    if (count == 0 || (sortFlags & (AppendOnly | AppendOnlyToo))) {
        return insertAt(element, count);
    }
    auto cmp = [element](const ZuObject* other) {
        return static_cast<std::int16_t>(zuCompareSign(element->compare(other)));
    };
    if (cmp(at(0)) < 0) {
        return insertAt(element, 0);
    }
    std::int64_t lo = 0, hi = std::int64_t(count) - 1, mid = 0;
    int result = 0;
    bool found = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        result = cmp(at(std::uint32_t(mid)));
        if (result > 0) {
            lo = mid + 1;
        } else if (result < 0) {
            hi = mid - 1;
        } else {
            found = true;
            break;
        }
    }
    std::uint32_t index;
    if (found) {
        index = std::uint32_t(mid);
        while (index + 1 < count && cmp(at(index + 1)) == 0) {
            ++index;
        }
        ++index;
    } else {
        // The last probe was a neighbour of the gap. Adding 25 to 10, 20, 30, 40 probes 20, then
        // 30, and stops with mid 2 and a negative result, so 25 goes in at index 2.
        index = std::uint32_t(result < 1 ? mid : mid + 1);
    }
    return insertAt(element, index);
}

int ZuSortedArray::sort() {
    if (count < 2) {
        return 0;
    }
    ZuSort sorter(sizeof(void*));
    if (sorter.addKey(ZuSort::KeyObjectCompare, 0, sizeof(void*))) {
        return 1;
    }
    sorter.useBlock(count, data);
    return sorter.sort();
}

// Only neighbours are compared, so equal elements must already be adjacent. The first of a run
// survives and later ones are deleted, whatever OwnsElements says. After a removal i stays put
// because the next element has moved into it: 5, 5, 5, 7 loses index 1 twice.
void ZuSortedArray::removeDuplicates() {
    std::uint32_t i = 1;
    while (i < count) {
        if (at(i)->compare(at(i - 1)) == 0) {
            removeAt(i);
        } else {
            ++i;
        }
    }
}
