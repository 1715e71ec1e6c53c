#include "sforcediag.h"

#include <cstdio>

ZU_IDENT("sforcediag.cpp", "1.1", "2027-01-04");

ZuError* postSforceError(ZuSqlStateIndex state, const char* text) {
    ZuError* record = postMessageError(zuSqlStateTextMessage(state))->setSqlState(state);
    return text ? record->appendTextA(text) : record;
}

ZuError* postSforceErrorNumber(ZuSqlStateIndex state, const char* text, long long number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", number);
    return postSforceError(state, text)->appendTextA(digits);
}

ZuError* postSforceTruncation() {
    return postMessageWarning(zuSqlStateTextMessage(ZuSqlStateIndex::S01004))->setSqlState(ZuSqlStateIndex::S01004);
}
