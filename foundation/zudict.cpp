#include "zudict.h"

ZU_IDENT("zudict.cpp", "1.1", "2026-12-27");

void ZuSubPtrKeyW::deleteKeyAndValue() {
    delete keyView;
    delete valueObject;
    keyView = nullptr;
    valueObject = nullptr;
}

void ZuSubPtrKey::deleteKeyAndValue() {
    delete keyView;
    delete valueObject;
    keyView = nullptr;
    valueObject = nullptr;
}

namespace {
// Deletes the associations from the last to the first, leaving keys and values alone.
void dropAssociations(ZuArray& array) {
    while (array.count) {
        delete array.detachAt(array.count - 1);
    }
}
} // namespace

ZuSeqDictionaryW::~ZuSeqDictionaryW() { dropAssociations(*this); }

int ZuSeqDictionaryW::add(ZuSubStringW* key, ZuObject* value) {
    auto* association = new ZuSubPtrKeyW(key, value);
    if (!association) {
        return 1;
    }
    if (append(association)) {
        delete association;
        return 1;
    }
    return 0;
}

std::uint32_t ZuSeqDictionaryW::indexOf(const ZuSubStringW& key) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (noCase ? association(i)->keyEqualsNoCaseW(key) : association(i)->keyEqualsW(key)) {
            return i;
        }
    }
    return count;
}

void ZuSeqDictionaryW::setValue(const ZuSubStringW& key, ZuObject* value) {
    std::uint32_t i = indexOf(key);
    if (i < count) {
        association(i)->setValue(value);
    }
}

void ZuSeqDictionaryW::removeAt(std::uint32_t index) {
    auto* a = static_cast<ZuSubPtrKeyW*>(detachAt(index));
    a->deleteKeyAndValue();
    delete a;
}

void ZuSeqDictionaryW::removeAll() {
    while (count) {
        removeAt(count - 1);
    }
}

ZuSeqDictionary::~ZuSeqDictionary() { dropAssociations(*this); }

int ZuSeqDictionary::add(ZuSubString* key, ZuObject* value) {
    auto* association = new ZuSubPtrKey(key, value);
    if (!association) {
        return 1;
    }
    if (append(association)) {
        delete association;
        return 1;
    }
    return 0;
}

std::uint32_t ZuSeqDictionary::indexOf(const ZuSubString& key) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (noCase ? association(i)->keyEqualsNoCase(key) : association(i)->keyEquals(key)) {
            return i;
        }
    }
    return count;
}

void ZuSeqDictionary::setValue(const ZuSubString& key, ZuObject* value) {
    std::uint32_t i = indexOf(key);
    if (i < count) {
        association(i)->setValue(value);
    }
}

void ZuSeqDictionary::removeAt(std::uint32_t index) {
    auto* a = static_cast<ZuSubPtrKey*>(detachAt(index));
    a->deleteKeyAndValue();
    delete a;
}

void ZuSeqDictionary::removeAll() {
    while (count) {
        removeAt(count - 1);
    }
}
