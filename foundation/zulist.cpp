#include "zulist.h"

ZU_IDENT("zulist.cpp", "1.1", "2026-12-27");

void ZuList::append(ZuNode* node) {
    if (!tail) {
        node->next = node;
    } else {
        node->next = tail->next;
        tail->next = node;
    }
    tail = node;
    ++count;
}

void ZuList::remove(ZuNode* node) {
    if (!tail) {
        return;
    }
    ZuNode* previous = tail;
    while (previous->next != node) {
        previous = previous->next;
        if (previous == tail) {
            return; // not a member
        }
    }
    if (previous == node) {
        tail = nullptr;
    } else {
        previous->next = node->next;
        if (tail == node) {
            tail = previous;
        }
    }
    node->next = nullptr;
    if (cursor == node) {
        cursor = nullptr;
    }
    --count;
}

ZuNode* ZuList::nodeAt(std::uint32_t index) {
    if (index >= count) {
        return nullptr;
    }
    ZuNode* node = tail->next;
    while (index--) {
        node = node->next;
    }
    cursor = node;
    return node;
}

void ZuDList::append(ZuDNode* node) {
    if (!tail) {
        node->next = node->previous = node;
    } else {
        node->next = tail->next;
        node->previous = tail;
        tail->next->previous = node;
        tail->next = node;
    }
    tail = node;
    ++count;
}

void ZuDList::remove(ZuDNode* node) {
    if (!node->next) {
        return; // not linked
    }
    if (node->next == node) {
        tail = nullptr;
    } else {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        if (tail == node) {
            tail = node->previous;
        }
    }
    if (cursor == node) {
        cursor = nullptr;
    }
    node->next = node->previous = nullptr;
    --count;
}

void ZuDList::deleteAll() {
    while (tail) {
        ZuDNode* node = tail->next;
        remove(node);
        delete node;
    }
}
