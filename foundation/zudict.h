// Key-value associations and the ordered dictionaries built from them. Dictionaries keep
// insertion order and look keys up linearly: they hold a handful of options each.
#pragma once

#include "zuarray.h"
#include "zustring.h"
#include "zutext.h"

class ZuAssociation : public ZuObject {
public:
    virtual int keyTest(const void*) const { return 0; }
    virtual int keyEquals(const ZuSubString&) const { return 0; }
    virtual int keyEqualsW(const ZuSubStringW&) const { return 0; }
    virtual int equals(const ZuAssociation& other) const = 0;
    virtual int keyEqualsNoCase(const ZuSubString&) const { return 0; }
    virtual int keyEqualsNoCaseW(const ZuSubStringW&) const { return 0; }
    virtual int equalsNoCase(const ZuAssociation&) const { return 0; }
    virtual const void* keyPointer() const { return nullptr; }
    virtual const void* valuePointer() const { return nullptr; }
    virtual const ZuSubString* key() const { return nullptr; }
    virtual const ZuSubStringW* keyW() const { return nullptr; }
    virtual ZuObject* value() const { return nullptr; }
    // Returns the new value; the old one is not deleted.
    virtual ZuObject* setValue(ZuObject*) { return nullptr; }
    virtual void setKey(ZuObject*) {}
    virtual std::uint32_t hash() const = 0;
    virtual void deleteKeyAndValue() = 0;
};

class ZuSubPtrKeyW : public ZuAssociation {
public:
    ZuSubPtrKeyW(ZuSubStringW* k, ZuObject* v) : keyView(k), valueObject(v) {}
    int keyEqualsW(const ZuSubStringW& k) const override { return keyView->equals(k); }
    int keyEqualsNoCaseW(const ZuSubStringW& k) const override {
        return keyView->length == k.length && equalNoCaseNW(keyView->data, k.data, k.length);
    }
    int equals(const ZuAssociation& other) const override { return other.keyEqualsW(*keyView); }
    int equalsNoCase(const ZuAssociation& other) const override { return other.keyEqualsNoCaseW(*keyView); }
    const ZuSubStringW* keyW() const override { return keyView; }
    ZuObject* value() const override { return valueObject; }
    ZuObject* setValue(ZuObject* v) override { return valueObject = v; }
    std::uint32_t hash() const override { return keyView->hash(); }
    void deleteKeyAndValue() override;
    bool matches(const ZuSubStringW& k, bool noCase) const { return noCase ? keyEqualsNoCaseW(k) : keyEqualsW(k); }

    ZuSubStringW* keyView;
    ZuObject* valueObject;
};

class ZuSubPtrKey : public ZuAssociation {
public:
    ZuSubPtrKey(ZuSubString* k, ZuObject* v) : keyView(k), valueObject(v) {}
    int keyEquals(const ZuSubString& k) const override { return keyView->equals(k); }
    int keyEqualsNoCase(const ZuSubString& k) const override {
        return keyView->length == k.length && equalNoCaseN(keyView->data, k.data, k.length);
    }
    int equals(const ZuAssociation& other) const override { return other.keyEquals(*keyView); }
    int equalsNoCase(const ZuAssociation& other) const override { return other.keyEqualsNoCase(*keyView); }
    const ZuSubString* key() const override { return keyView; }
    ZuObject* value() const override { return valueObject; }
    ZuObject* setValue(ZuObject* v) override { return valueObject = v; }
    std::uint32_t hash() const override { return keyView->hash(); }
    void deleteKeyAndValue() override;
    bool matches(const ZuSubString& k, bool noCase) const { return noCase ? keyEqualsNoCase(k) : keyEquals(k); }

    ZuSubString* keyView;
    ZuObject* valueObject;
};

// The dictionaries take ownership of keys and values only through removeAt and removeAll;
// their destructors delete the associations but neither keys nor values. Both widths share
// one body; the association type brings its key view and its key tests.
template <typename View, typename Association> class ZuSeqDictionaryOf : public ZuArray {
public:
    ~ZuSeqDictionaryOf() override {
        while (count) {
            delete detachAt(count - 1);
        }
    }
    int add(View* key, ZuObject* value) {
        auto* entry = new Association(key, value);
        if (!entry) {
            return 1;
        }
        if (append(entry)) {
            delete entry;
            return 1;
        }
        return 0;
    }
    // The index of the first association with that key, or count when absent.
    std::uint32_t indexOf(const View& key) const {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (association(i)->matches(key, noCase != 0)) {
                return i;
            }
        }
        return count;
    }
    int contains(const View& key) const { return indexOf(key) < count; }
    ZuObject* valueAt(std::uint32_t index) const { return association(index)->valueObject; }
    const View* keyAt(std::uint32_t index) const { return association(index)->keyView; }
    // Replaces the value of a present key; the old value is not deleted.
    void setValue(const View& key, ZuObject* value) {
        std::uint32_t i = indexOf(key);
        if (i < count) {
            association(i)->setValue(value);
        }
    }
    void removeAt(std::uint32_t index) {
        auto* entry = static_cast<Association*>(detachAt(index));
        entry->deleteKeyAndValue();
        delete entry;
    }
    void removeAll() {
        while (count) {
            removeAt(count - 1);
        }
    }
    Association* association(std::uint32_t index) const { return static_cast<Association*>(at(index)); }

    std::uint32_t noCase = 0;
};

class ZuSeqDictionaryW : public ZuSeqDictionaryOf<ZuSubStringW, ZuSubPtrKeyW> {};
class ZuSeqDictionary : public ZuSeqDictionaryOf<ZuSubString, ZuSubPtrKey> {};
