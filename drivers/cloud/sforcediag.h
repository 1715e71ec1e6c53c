// How the cloud driver's engine code posts its own failures: the general-error state with a
// short English text of the step that failed, so that a support log names the step.
#pragma once

#include "zuerror.h"
#include "zusqlstate.h"

// An error under the state's standard text, with text appended (null for none).
ZuError* postSforceError(ZuSqlStateIndex state, const char* text);
// The same with a number in decimal after the text.
ZuError* postSforceErrorNumber(ZuSqlStateIndex state, const char* text, long long number);
// A failed step of the driver: HY000 with the step's text.
inline ZuError* postSforceFailure(const char* text) { return postSforceError(ZuSqlStateIndex::SHY000, text); }
inline ZuError* postSforceFailureNumber(const char* text, long long number) {
    return postSforceErrorNumber(ZuSqlStateIndex::SHY000, text, number);
}
// A value was cut to fit its storage: warning 01004.
ZuError* postSforceTruncation();
