#include "zusort.h"

#include "zuerror.h"

#include <cstring>

ZU_IDENT("zusort.cpp", "1.1", "2026-12-27");

namespace {
// Text keys are NUL-terminated within their field; the shorter text sorts first on a tie.
int compareTextKeys(const unsigned char* a, const unsigned char* b, std::size_t length) {
    std::size_t na = strnlen(reinterpret_cast<const char*>(a), length);
    std::size_t nb = strnlen(reinterpret_cast<const char*>(b), length);
    int r = compareBytes(a, b, na < nb ? na : nb);
    return r ? r : zuCompareSign((long long)na - (long long)nb);
}
} // namespace

ZuSort::ZuSort(std::uint16_t size) : recordSize(size), recordsPerBlock(size ? 65536u / size : 0) {}

ZuSort::~ZuSort() {
    if ((flags & OwnsBlocks) && blocks) {
        for (std::uint16_t i = 0; i < blockCount; ++i) {
            zuFree(blocks[i]);
        }
    }
    if (blocks != &singleBlock) {
        zuFree(blocks);
    }
    if (flags & OwnsBuffer) {
        zuFree(buffer);
    }
}

int ZuSort::addKey(std::uint16_t keyFlags, std::uint32_t offset, std::uint16_t length, KeyCompare function,
                   std::uint32_t argument) {
    if (keyCount >= MaxKeys) {
        postMessageError(2710);
        return 1;
    }
    keys[keyCount++] = Key{keyFlags, offset, length, function, argument};
    flags |= HasKeys;
    return 0;
}

void ZuSort::useBlock(std::uint32_t records, void* block) {
    singleBlock = block;
    blocks = &singleBlock;
    blockCount = 1;
    recordsPerBlock = records ? records : 1;
    recordCount = recordsTotal = records;
    flags &= ~(OwnsBlocks | Sorted);
}

std::int16_t ZuSort::compareRecords(const void* first, const void* second) const {
    const auto* a = static_cast<const unsigned char*>(first);
    const auto* b = static_cast<const unsigned char*>(second);
    for (std::uint32_t k = firstKey; k < keyCount; ++k) {
        const Key& key = keys[k];
        const unsigned char* ka = a + key.offset;
        const unsigned char* kb = b + key.offset;
        long long r;
        if (key.flags & KeyObjectCompare) {
            const ZuObject* oa;
            const ZuObject* ob;
            std::memcpy(&oa, ka, sizeof oa);
            std::memcpy(&ob, kb, sizeof ob);
            r = oa->compare(ob);
        } else if ((key.flags & KeyFunction) && key.function) {
            r = key.function(key.argument, ka, kb);
        } else if (key.flags & KeyLocaleText) {
            r = compareTextKeys(ka, kb, key.length);
        } else {
            r = compareBytes(ka, kb, key.length);
        }
        if (r) {
            int sign = zuCompareSign(r);
            return static_cast<std::int16_t>((key.flags & KeyDescending) ? -sign : sign);
        }
    }
    return 0;
}

void ZuSort::swap(std::uint32_t a, std::uint32_t b) {
    if (recordSize == sizeof(void*)) {
        void* pa;
        void* pb;
        std::memcpy(&pa, record(a), sizeof pa);
        std::memcpy(&pb, record(b), sizeof pb);
        std::memcpy(record(a), &pb, sizeof pb);
        std::memcpy(record(b), &pa, sizeof pa);
    } else {
        swapBytes(record(a), record(b), recordSize);
    }
}

// Quicksort over an explicit stack of pending ranges. The larger part of each partition is
// the one pushed and the smaller one is worked on at once, so the stack never holds more
// than log2(count) ranges and 200 entries are always enough. Every scan is bounded by the
// range itself, so a compare that is not a strict weak order can misplace records but never
// read or write outside the range.
int ZuSort::sort() {
    if (flags & Sorted) {
        return 0;
    }
    if (recordCount < 2 || !blocks) {
        flags |= Sorted;
        readCursor = 0;
        return 0;
    }
    struct Range {
        std::uint32_t lo, hi;
    };
    Range pending[PendingRanges];
    std::uint32_t depth = 0;
    std::uint32_t lo = 0, hi = recordCount - 1;
    for (;;) {
        std::uint32_t n = hi - lo;
        bool done = true;
        if (n == 1) {
            order(lo, hi);
        } else if (n == 2) {
            order(lo, lo + 1);
            order(lo + 1, hi);
            order(lo, lo + 1);
        } else if (n == 3) {
            order(lo, lo + 1);
            order(lo + 2, hi);
            order(lo, lo + 2);
            order(lo + 1, hi);
            order(lo + 1, lo + 2);
        } else if (n >= 4) {
            std::uint32_t mid = lo + n / 2;
            if (n < 151) {
                order(lo, mid);
                order(mid, hi);
                order(lo, mid);
            } else {
                std::uint32_t s[5] = {lo, lo + n / 4, mid, mid + n / 4, hi};
                static const int net[9][2] = {{0, 1}, {3, 4}, {2, 4}, {2, 3}, {0, 3}, {0, 2}, {1, 4}, {1, 3}, {1, 2}};
                for (const auto& step : net) {
                    order(s[step[0]], s[step[1]]);
                }
            }
            // The median goes to lo and stays there while the rest is partitioned.
            swap(lo, mid);
            std::uint32_t i = lo + 1, j = hi;
            for (;;) {
                while (i <= j && cmp(i, lo) < 0) {
                    ++i;
                }
                while (i <= j && cmp(j, lo) > 0) {
                    --j;
                }
                if (i >= j) {
                    break;
                }
                swap(i, j);
                ++i;
                --j;
            }
            swap(lo, j);
            std::uint32_t leftCount = j - lo, rightCount = hi - j;
            if (leftCount > 1 && rightCount > 1) {
                if (depth == PendingRanges) {
                    postMessageError(2709);
                    return 1;
                }
                if (leftCount > rightCount) {
                    pending[depth++] = Range{lo, j - 1};
                    lo = j + 1;
                } else {
                    pending[depth++] = Range{j + 1, hi};
                    hi = j - 1;
                }
                done = false;
            } else if (leftCount > 1) {
                hi = j - 1;
                done = false;
            } else if (rightCount > 1) {
                lo = j + 1;
                done = false;
            }
        }
        if (done) {
            if (depth == 0) {
                break;
            }
            --depth;
            lo = pending[depth].lo;
            hi = pending[depth].hi;
        }
    }
    flags |= Sorted;
    readCursor = 0;
    return 0;
}
