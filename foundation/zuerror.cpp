#include "zuerror.h"

#include <cstdio>
#include <cstring>

ZU_IDENT("zuerror.cpp", "1.1", "2026-12-27");

namespace {
thread_local ZuErrorList* currentSlot = nullptr;

ZuError& staticOutOfMemory() {
    static ZuError record(ZuError::StaticKind::OutOfMemory);
    return record;
}
ZuError& staticNull() {
    static ZuError record(ZuError::StaticKind::Null);
    return record;
}

ZuError* nullOfCurrent() {
    ZuErrorList* list = currentErrorList();
    return list ? list->nullError() : &staticNull();
}
} // namespace

ZuError::ZuError(std::uint16_t number, bool warning, std::uint16_t stateIndex, std::int32_t native)
    : nativeError(native), messageNumber(number), sqlStateIndex(stateIndex), flags(warning ? std::uint32_t(Warning) : 0u) {}

ZuError::ZuError(StaticKind kind) {
    if (kind == StaticKind::OutOfMemory) {
        flags = Static | OutOfMemory | ParamsIgnored;
        messageNumber = 30190;
    } else {
        flags = Static | ParamsIgnored;
    }
}

ZuError::~ZuError() {
    for (std::uint32_t i = 0; i < params; ++i) {
        zuFree(paramTexts[i]);
    }
}

ZuError* ZuError::addParamN(const char16_t* text, std::uint32_t n) {
    // Static records are shared by every thread and never change after start-up.
    if (flags & (ParamsIgnored | Static)) {
        return this;
    }
    if (params == MaxParams) {
        return this;
    }
    auto* copy = static_cast<char16_t*>(zuMalloc((std::size_t(n) + 1) * sizeof(char16_t)));
    if (!copy) {
        return nullOfCurrent();
    }
    copyBytes(copy, text, std::size_t(n) * sizeof(char16_t));
    copy[n] = 0;
    paramTexts[params++] = copy;
    return this;
}

ZuError* ZuError::addParam(const char16_t* text) {
    static const char16_t unknown[] = u"<unknown>";
    if (!text) {
        text = unknown;
    }
    return addParamN(text, static_cast<std::uint32_t>(strLenW(text)));
}

ZuError* ZuError::addParamA(const char* text) {
    if (flags & (ParamsIgnored | Static)) {
        return this;
    }
    if (!text) {
        return addParam(nullptr);
    }
    char16_t* wide = dupWidenStrN(text, strLen(text));
    if (!wide) {
        return nullOfCurrent();
    }
    ZuError* result = addParam(wide);
    zuFree(wide);
    return result;
}

ZuError* ZuError::addNumberParam(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", value);
    return addParamA(buffer);
}

ZuError* ZuError::addSignedParam(std::int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return addParamA(buffer);
}

ZuError* ZuError::setSqlState(const char* state, std::uint16_t index) {
    if (flags & Static) {
        return this;
    }
    for (int i = 0; i < 5; ++i) {
        sqlState[i] = static_cast<unsigned char>(state[i]);
    }
    sqlState[5] = 0;
    sqlStateIndex = index;
    return this;
}

ZuErrorList::ZuErrorList(ZuObject* listOwner, bool keep) : owner(listOwner), keepAll(keep ? 1 : 0) {
    sortFlags = AppendOnly | AppendOnlyToo;
    flags = OwnsElements;
    growBy = 16;
}

ZuErrorList::~ZuErrorList() { clear(); }

void ZuErrorList::clear() {
    while (count) {
        ZuError* record = detach(count - 1);
        if (!record->isStatic()) {
            delete record;
        }
    }
    errorCount = warningCount = 0;
    oomPending = 0;
    cursor = 0;
}

ZuError* ZuErrorList::outOfMemoryError() { return &staticOutOfMemory(); }
ZuError* ZuErrorList::nullError() { return &staticNull(); }

ZuError* ZuErrorList::newError(std::uint16_t number, bool warning, std::uint16_t stateIndex, std::int32_t native) {
    return new ZuError(number, warning, stateIndex, native);
}

int ZuErrorList::add(ZuError* record) {
    if (ZuSortedArray::add(record)) {
        return 1;
    }
    record->owner = this;
    if (record->isWarning()) {
        ++warningCount;
    } else {
        ++errorCount;
    }
    return 0;
}

ZuError* ZuErrorList::addToCurrent(ZuError* record) {
    if (!keepAll && errorCount != 0) {
        delete record;
        return nullError();
    }
    if (!record) {
        return nullError();
    }
    add(record);
    return record;
}

ZuError* ZuErrorList::detach(std::uint32_t index) {
    auto* record = static_cast<ZuError*>(detachAt(index));
    record->owner = nullptr;
    if (record->isWarning()) {
        --warningCount;
    } else {
        --errorCount;
    }
    cursor = 0;
    return record;
}

ZuError* ZuErrorList::removeFirst() {
    if (oomPending) {
        oomPending = 0;
        --errorCount;
        return outOfMemoryError();
    }
    return count ? detach(0) : nullptr;
}

ZuError* ZuErrorList::removeLast() {
    if (oomPending) {
        oomPending = 0;
        --errorCount;
        return outOfMemoryError();
    }
    return count ? detach(count - 1) : nullptr;
}

ZuError* ZuErrorList::last() {
    if (oomPending) {
        return outOfMemoryError();
    }
    return count ? static_cast<ZuError*>(ZuArray::at(count - 1)) : nullptr;
}

void ZuErrorList::deleteLast() {
    ZuError* record = removeLast();
    if (record && !record->isStatic()) {
        delete record;
    }
}

ZuError* ZuErrorList::first() {
    cursor = 0;
    return next();
}

ZuError* ZuErrorList::next() {
    if (cursor >= count) {
        return nullptr;
    }
    return static_cast<ZuError*>(ZuArray::at(cursor++));
}

ZuError* ZuErrorList::at(std::uint32_t index) {
    if (index >= count) {
        return nullptr;
    }
    cursor = index + 1;
    return static_cast<ZuError*>(ZuArray::at(index));
}

int ZuErrorList::contentKind() const {
    if (errorCount && warningCount) {
        return 1;
    }
    if (errorCount) {
        return 2;
    }
    return warningCount ? 3 : 0;
}

void ZuErrorList::pushCurrent() {
    previousList = currentSlot;
    currentSlot = this;
    installedSlot = &currentSlot;
}

void ZuErrorList::popCurrent() {
    if (installedSlot) {
        *installedSlot = previousList;
        installedSlot = nullptr;
    }
}

ZuErrorList* currentErrorList() { return currentSlot; }

ZuErrorList* popCurrentErrorList() {
    ZuErrorList* list = currentSlot;
    if (list) {
        currentSlot = list->previousList;
    }
    return list;
}

ZuError* currentError() {
    ZuErrorList* list = currentSlot;
    return list ? list->last() : nullptr;
}

namespace {
ZuError* post(std::uint16_t number, bool warning) {
    ZuErrorList* list = currentSlot;
    if (!list) {
        return &staticNull();
    }
    return list->addToCurrent(list->newError(number, warning, 0, 0));
}
} // namespace

ZuError* postMessageError(std::uint16_t number) { return post(number, false); }
ZuError* postMessageWarning(std::uint16_t number) { return post(number, true); }

void recordOutOfMemory() noexcept {
    ZuErrorList* list = currentSlot;
    if (!list) {
        return;
    }
    if (!list->keepAll && list->errorCount != 0 && !list->oomPending) {
        ZuError* last = list->removeLast();
        if (last && !last->isStatic()) {
            delete last;
        }
    }
    if (!list->oomPending) {
        ++list->errorCount;
        list->oomPending = 1;
    }
}
