// Intrusive lists: a node is in at most one list. ZuList is circular and singly linked
// (tail->next is the head); ZuDList is circular and doubly linked.
#pragma once

#include "zuobject.h"

#include <cstdint>

class ZuNode : public ZuObject {
public:
    ZuNode* next = nullptr;
};

class ZuList : public ZuObject {
public:
    void append(ZuNode* node);
    void remove(ZuNode* node);
    ZuNode* nodeAt(std::uint32_t index);
    ZuNode* head() const { return tail ? tail->next : nullptr; }

    ZuNode* tail = nullptr;
    std::uint32_t count = 0;
    ZuNode* cursor = nullptr;
};

class ZuDNode : public ZuObject {
public:
    ZuDNode* next = nullptr;
    ZuDNode* previous = nullptr;
};

class ZuDList : public ZuObject {
public:
    void append(ZuDNode* node);
    void remove(ZuDNode* node);
    void deleteAll();
    ZuDNode* head() const { return tail ? tail->next : nullptr; }

    ZuDNode* tail = nullptr;
    std::uint32_t count = 0;
    ZuDNode* cursor = nullptr;
};
