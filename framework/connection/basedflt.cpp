#include "basedflt.h"

ZU_IDENT("basedflt.cpp", "1.1", "2027-01-11");

namespace {
constexpr std::uint32_t EntryBytes = sizeof(std::uint32_t);
} // namespace

void clearRowIdList(BaseRowIdList& list) {
    delete list.file;
    list.file = nullptr;
    zuFree(list.entries);
    list.entries = nullptr;
    list.count = 0;
    list.overflow = 0;
}

int resetRowIdList(BaseRowIdList& list) {
    clearRowIdList(list);
    if (!list.useFile) {
        list.entries = static_cast<std::uint32_t*>(zuMalloc(std::size_t(list.capacity) * EntryBytes));
        return list.entries || list.capacity == 0 ? 0 : 1;
    }
    list.file = new BlkTmpFile(std::size_t(list.capacity) * EntryBytes);
    if (!list.file) {
        return 1;
    }
    if (list.file->allocate(0)) {
        delete list.file;
        list.file = nullptr;
        return 1;
    }
    return 0;
}

int appendRowId(BaseRowIdList& list, std::uint32_t id, std::uint32_t position) {
    if (position == 0) {
        if (list.file) {
            if (list.file->append(&id, EntryBytes)) {
                return 1;
            }
        } else if (list.entries && list.count < list.capacity) {
            list.entries[list.count] = id;
        } else {
            list.overflow = 1;
        }
        ++list.count;
        return 0;
    }
    // Only entries the list holds are overwritten, in either form.
    if (position > list.count) {
        return 0;
    }
    if (list.file) {
        return list.file->writeAt(std::uint64_t(position - 1) * EntryBytes, &id, EntryBytes) ? 1 : 0;
    }
    if (list.entries && position <= list.capacity) {
        list.entries[position - 1] = id;
    }
    return 0;
}

int rowIdAt(BaseRowIdList& list, std::uint32_t position, std::uint32_t* id) {
    if (position == 0 || position > list.count) {
        return 1;
    }
    if (list.file) {
        return list.file->readAt(std::uint64_t(position - 1) * EntryBytes, id, EntryBytes) ? 1 : 0;
    }
    if (!list.entries || position > list.capacity) {
        return 1;
    }
    *id = list.entries[position - 1];
    return 0;
}
