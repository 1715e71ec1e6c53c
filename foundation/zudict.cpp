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
